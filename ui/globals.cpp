#include "ui/globals.h"

#include "launch/modem_endpoints.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

namespace vx {

namespace {

HintedItem to_item(const HintedRow& row)
{
    return HintedItem{QString::fromStdString(row.hint), QString::fromStdString(row.label),
                      QString::fromStdString(row.value)};
}

} // namespace

QVariantList to_variant_list(const std::vector<HintedRow>& rows)
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows)
        list.append(QVariant::fromValue(to_item(row)));
    return list;
}

std::vector<HintedRow> to_rows(const QVariantList& list)
{
    std::vector<HintedRow> rows;
    rows.reserve(static_cast<size_t>(list.size()));
    for (const auto& element : list) {
        // Rows written from QML may arrive as plain objects with the same three keys.
        if (element.metaType() == QMetaType::fromType<HintedItem>()) {
            const auto item = element.value<HintedItem>();
            rows.push_back({item.hint.toStdString(), item.label.toStdString(), item.value.toStdString()});
        } else {
            const auto map = element.toMap();
            rows.push_back({map.value("hint").toString().toStdString(),
                            map.value("label").toString().toStdString(),
                            map.value("value").toString().toStdString()});
        }
    }
    return rows;
}

// Texts start empty (the endpoint aside) and switches in their table state.
#define VX_TEXT_INITIAL(name, fallback) set_##name({});
#define VX_FLAG_INITIAL(name, fallback, label) set_##name(fallback);

void UIMAMEOptions::set_initial_values()
{
    VX_MAME_OPTIONS(VX_TEXT_INITIAL, VX_FLAG_INITIAL)
    set_selected_bitb_endpoint(QString::fromLatin1(kLocalDovrailEndpoint));
    set_approms({});
    set_bitb_endpoints_rows({
        {"Local Dovrail Server", "", kLocalDovrailEndpoint},
        {"Qeltor's Public Dovrail Server", "", public_dovrail_endpoint()},
    });
    set_bootroms({});
    set_boxes({});
    set_ssid_manufactures({});
    set_ssids({});
    set_selected_approm({});
    set_selected_bootrom_index(0);
    set_selected_ssid({});
    set_selected_ssid_manufacture({});
    set_loaded_ssid({});
}

QVariantList UIMAMEOptions::switches() const
{
    QVariantList list;
#define VX_SWITCH_ROW(name, fallback, label)                                                 \
    list.append(QVariantMap{{QStringLiteral("option"), QStringLiteral(#name)},              \
                            {QStringLiteral("label"), QStringLiteral(label)}});
    VX_MAME_OPTIONS(VX_OPTION_NONE, VX_SWITCH_ROW)
#undef VX_SWITCH_ROW
    return list;
}

void UIMAMEOptions::set_switch(const QString& option, bool on)
{
#define VX_SET_SWITCH(name, fallback, label)                                                  \
    if (option == QLatin1String(#name))                                                      \
        return set_##name(on);
    VX_MAME_OPTIONS(VX_OPTION_NONE, VX_SET_SWITCH)
#undef VX_SET_SWITCH
}

void UIPaths::set_initial_values()
{
    VX_PATH_OPTIONS(VX_TEXT_INITIAL)
    set_pentrel_usable(false);
}

void UIPaths::link_clicked(const QString& url)
{
    if (auto handler = m_link_clicked_handler)
        handler(url.toStdString());
    emit link_clicked_invoked(url);
}

void UIAbout::set_initial_values()
{
    set_sound_playing(false);
}

QObject* engine_singleton(QQmlEngine& engine, const char* name)
{
    const int type = qmlTypeId("Vexillo", 1, 0, name);
    if (type < 0)
        return nullptr;
    return engine.singletonInstance<QObject*>(type);
}

} // namespace vx
