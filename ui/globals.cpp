/*
 * Converts between the launcher's HintedRow vectors and the QVariantList of HintedItem that QML
 * binds to, and implements the setters, handler slots and QML entry points of UIMAMEOptions,
 * UIPaths and UIAbout. Every setter ends in change_and_notify with its member and change signal.
 * The _utf8 and _rows variants only convert their argument and then call the QString or
 * QVariantList setter, so all three forms notify alike. Switches are matched to QML by
 * option_name, both when listed and when written, so the two always agree on a flag's name.
 */
#include "ui/globals.h"

#include "launch/dovrail_endpoints.h"
#include "ui/window_options.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

namespace vx {

namespace {

// QString::fromStdString reads each of the three fields as UTF-8, so text that is not plain ASCII
// survives the trip to QML.
HintedItem to_item(const HintedRow& row)
{
    return HintedItem{QString::fromStdString(row.hint), QString::fromStdString(row.label),
                      QString::fromStdString(row.value)};
}

// The name by which QML reaches a switch's flag: its key in the file, which the property shares.
QString option_name(const WindowSwitch& flag)
{
    // fromLatin1 is given the size explicitly because a string_view need not end in a null
    // character.
    const std::string_view key = option_key(flag.saved);
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

// Keeps the rows' order. An empty vector gives an empty list. Each row is stored as a HintedItem
// value, which to_rows reads back by its meta type.
QVariantList to_variant_list(const std::vector<HintedRow>& rows)
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) list.append(QVariant::fromValue(to_item(row)));
    return list;
}

// The inverse of to_variant_list. Elements are taken in order. An element that is not a HintedItem
// is read as a map. A missing key, or an element that is not a map at all, gives an empty string
// in that field rather than failing.
std::vector<HintedRow> to_rows(const QVariantList& list)
{
    std::vector<HintedRow> rows;
    rows.reserve(static_cast<size_t>(list.size()));
    for (const auto& element : list) {
        // Rows written from QML may arrive as plain objects with the same three keys.
        if (element.metaType() == QMetaType::fromType<HintedItem>()) {
            const auto item = element.value<HintedItem>();
            rows.push_back(
                {item.hint.toStdString(), item.label.toStdString(), item.value.toStdString()});
        } else {
            const auto map = element.toMap();
            rows.push_back({map.value("hint").toString().toStdString(),
                            map.value("label").toString().toStdString(),
                            map.value("value").toString().toStdString()});
        }
    }
    return rows;
}

// Each saved text and switch goes back to its row's initial value through the row's setter, which
// is held as a member pointer, so it notifies like any other write. Every list starts empty except
// the endpoint list, which takes the initial modem rows. The unsaved choices are emptied, and the
// bootrom index goes back to 0.
void UIMAMEOptions::set_initial_values()
{
    // The row's initial value becomes a std::string because that is the type the row's setter
    // takes.
    for (const auto& text : kWindowTexts) (this->*text.write)(std::string(text.initial));
    for (const auto& flag : kWindowSwitches) (this->*flag.write)(flag.initial);
    set_approms({});
    set_bitb_endpoints_rows(initial_modem_endpoint_rows());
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

// The QString setters below all follow this shape: the member, the new value and the member's own
// change signal, handed to change_and_notify.
void UIMAMEOptions::set_selected_box(const QString& value)
{
    change_and_notify(*this, m_selected_box, value, &UIMAMEOptions::selected_boxChanged);
}

// The UTF-8 setters convert first and then go through the QString setter, so the comparison and
// the signal use the converted value.
void UIMAMEOptions::set_selected_box_utf8(const std::string& value)
{
    set_selected_box(QString::fromStdString(value));
}

void UIMAMEOptions::set_selected_bootrom(const QString& value)
{
    change_and_notify(*this, m_selected_bootrom, value, &UIMAMEOptions::selected_bootromChanged);
}

void UIMAMEOptions::set_selected_bootrom_utf8(const std::string& value)
{
    set_selected_bootrom(QString::fromStdString(value));
}

void UIMAMEOptions::set_selected_bitb_endpoint(const QString& value)
{
    change_and_notify(*this, m_selected_bitb_endpoint, value,
                      &UIMAMEOptions::selected_bitb_endpointChanged);
}

void UIMAMEOptions::set_selected_bitb_endpoint_utf8(const std::string& value)
{
    set_selected_bitb_endpoint(QString::fromStdString(value));
}

void UIMAMEOptions::set_custom_options(const QString& value)
{
    change_and_notify(*this, m_custom_options, value, &UIMAMEOptions::custom_optionsChanged);
}

void UIMAMEOptions::set_custom_options_utf8(const std::string& value)
{
    set_custom_options(QString::fromStdString(value));
}

void UIMAMEOptions::set_approms(const QVariantList& value)
{
    change_and_notify(*this, m_approms, value, &UIMAMEOptions::appromsChanged);
}

// A new QVariantList is built from the rows on every call, and then passed to set_approms like a
// list coming from QML.
void UIMAMEOptions::set_approms_rows(const std::vector<HintedRow>& rows)
{
    set_approms(to_variant_list(rows));
}

void UIMAMEOptions::set_bitb_endpoints(const QVariantList& value)
{
    change_and_notify(*this, m_bitb_endpoints, value, &UIMAMEOptions::bitb_endpointsChanged);
}

void UIMAMEOptions::set_bitb_endpoints_rows(const std::vector<HintedRow>& rows)
{
    set_bitb_endpoints(to_variant_list(rows));
}

void UIMAMEOptions::set_bootroms(const QVariantList& value)
{
    change_and_notify(*this, m_bootroms, value, &UIMAMEOptions::bootromsChanged);
}

void UIMAMEOptions::set_bootroms_rows(const std::vector<HintedRow>& rows)
{
    set_bootroms(to_variant_list(rows));
}

void UIMAMEOptions::set_boxes(const QVariantList& value)
{
    change_and_notify(*this, m_boxes, value, &UIMAMEOptions::boxesChanged);
}

void UIMAMEOptions::set_boxes_rows(const std::vector<HintedRow>& rows)
{
    set_boxes(to_variant_list(rows));
}

void UIMAMEOptions::set_ssid_manufactures(const QVariantList& value)
{
    change_and_notify(*this, m_ssid_manufactures, value, &UIMAMEOptions::ssid_manufacturesChanged);
}

void UIMAMEOptions::set_ssid_manufactures_rows(const std::vector<HintedRow>& rows)
{
    set_ssid_manufactures(to_variant_list(rows));
}

void UIMAMEOptions::set_ssids(const QVariantList& value)
{
    change_and_notify(*this, m_ssids, value, &UIMAMEOptions::ssidsChanged);
}

void UIMAMEOptions::set_ssids_rows(const std::vector<HintedRow>& rows)
{
    set_ssids(to_variant_list(rows));
}

void UIMAMEOptions::set_selected_approm(const QString& value)
{
    change_and_notify(*this, m_selected_approm, value, &UIMAMEOptions::selected_appromChanged);
}

void UIMAMEOptions::set_selected_approm_utf8(const std::string& value)
{
    set_selected_approm(QString::fromStdString(value));
}

// The index is stored as given, with no check against the length of the bootrom list.
void UIMAMEOptions::set_selected_bootrom_index(int value)
{
    change_and_notify(*this, m_selected_bootrom_index, value,
                      &UIMAMEOptions::selected_bootrom_indexChanged);
}

void UIMAMEOptions::set_selected_ssid(const QString& value)
{
    change_and_notify(*this, m_selected_ssid, value, &UIMAMEOptions::selected_ssidChanged);
}

void UIMAMEOptions::set_selected_ssid_utf8(const std::string& value)
{
    set_selected_ssid(QString::fromStdString(value));
}

void UIMAMEOptions::set_selected_ssid_manufacture(const QString& value)
{
    change_and_notify(*this, m_selected_ssid_manufacture, value,
                      &UIMAMEOptions::selected_ssid_manufactureChanged);
}

void UIMAMEOptions::set_selected_ssid_manufacture_utf8(const std::string& value)
{
    set_selected_ssid_manufacture(QString::fromStdString(value));
}

void UIMAMEOptions::set_loaded_ssid(const QString& value)
{
    change_and_notify(*this, m_loaded_ssid, value, &UIMAMEOptions::loaded_ssidChanged);
}

void UIMAMEOptions::set_loaded_ssid_utf8(const std::string& value)
{
    set_loaded_ssid(QString::fromStdString(value));
}

// A later call replaces the handler stored here. The function is moved in, so the caller's copy is
// left empty.
void UIMAMEOptions::set_choose_approm_clicked_handler(std::function<void()> handler)
{
    m_choose_approm_clicked_handler = std::move(handler);
}

// Called from QML. invoke_handler runs whatever handler is registered at that moment.
void UIMAMEOptions::choose_approm_clicked() { invoke_handler(m_choose_approm_clicked_handler); }

void UIMAMEOptions::set_choose_bootrom_clicked_handler(std::function<void()> handler)
{
    m_choose_bootrom_clicked_handler = std::move(handler);
}

void UIMAMEOptions::choose_bootrom_clicked() { invoke_handler(m_choose_bootrom_clicked_handler); }

void UIMAMEOptions::set_generate_ssid_clicked_handler(std::function<void()> handler)
{
    m_generate_ssid_clicked_handler = std::move(handler);
}

void UIMAMEOptions::generate_ssid_clicked() { invoke_handler(m_generate_ssid_clicked_handler); }

void UIMAMEOptions::set_save_requested_handler(std::function<void()> handler)
{
    m_save_requested_handler = std::move(handler);
}

void UIMAMEOptions::save_requested() { invoke_handler(m_save_requested_handler); }

void UIMAMEOptions::set_option_selected_handler(std::function<void()> handler)
{
    m_option_selected_handler = std::move(handler);
}

void UIMAMEOptions::option_selected() { invoke_handler(m_option_selected_handler); }

void UIMAMEOptions::set_start_mame_clicked_handler(std::function<void()> handler)
{
    m_start_mame_clicked_handler = std::move(handler);
}

void UIMAMEOptions::start_mame_clicked() { invoke_handler(m_start_mame_clicked_handler); }

// Rebuilt on each read, one map per switch, in kWindowSwitches order. That order is the order on
// the page, which is why the property can be CONSTANT.
QVariantList UIMAMEOptions::switches() const
{
    QVariantList list;
    for (const auto& flag : kWindowSwitches)
        list.append(QVariantMap{{QStringLiteral("option"), option_name(flag)},
                                {QStringLiteral("label"), QString::fromLatin1(flag.label)}});
    return list;
}

// Compares the name with each switch's option_name in turn. The first match writes the flag
// through its setter and stops. A name that matches no switch changes nothing.
void UIMAMEOptions::set_switch(const QString& option, bool on)
{
    for (const auto& flag : kWindowSwitches) {
        // The setter returns void, so returning its call just ends the loop after the write.
        if (option == option_name(flag)) return (this->*flag.write)(on);
    }
}

// Each path takes its row's initial value through its UTF-8 setter. pentrel_usable always starts
// false, whatever the paths are.
void UIPaths::set_initial_values()
{
    for (const auto& path : kWindowPaths) (this->*path.write)(std::string(path.initial));
    set_pentrel_usable(false);
}

void UIPaths::set_mame_path(const QString& value)
{
    change_and_notify(*this, m_mame_path, value, &UIPaths::mame_pathChanged);
}

void UIPaths::set_mame_path_utf8(const std::string& value)
{
    set_mame_path(QString::fromStdString(value));
}

void UIPaths::set_python_path(const QString& value)
{
    change_and_notify(*this, m_python_path, value, &UIPaths::python_pathChanged);
}

void UIPaths::set_python_path_utf8(const std::string& value)
{
    set_python_path(QString::fromStdString(value));
}

void UIPaths::set_pentrel_path(const QString& value)
{
    change_and_notify(*this, m_pentrel_path, value, &UIPaths::pentrel_pathChanged);
}

void UIPaths::set_pentrel_path_utf8(const std::string& value)
{
    set_pentrel_path(QString::fromStdString(value));
}

void UIPaths::set_last_opened_path(const QString& value)
{
    change_and_notify(*this, m_last_opened_path, value, &UIPaths::last_opened_pathChanged);
}

void UIPaths::set_last_opened_path_utf8(const std::string& value)
{
    set_last_opened_path(QString::fromStdString(value));
}

void UIPaths::set_pentrel_usable(bool value)
{
    change_and_notify(*this, m_pentrel_usable, value, &UIPaths::pentrel_usableChanged);
}

void UIPaths::set_choose_mame_path_clicked_handler(std::function<void()> handler)
{
    m_choose_mame_path_clicked_handler = std::move(handler);
}

void UIPaths::choose_mame_path_clicked() { invoke_handler(m_choose_mame_path_clicked_handler); }

void UIPaths::set_choose_python_path_clicked_handler(std::function<void()> handler)
{
    m_choose_python_path_clicked_handler = std::move(handler);
}

void UIPaths::choose_python_path_clicked() { invoke_handler(m_choose_python_path_clicked_handler); }

void UIPaths::set_choose_pentrel_path_clicked_handler(std::function<void()> handler)
{
    m_choose_pentrel_path_clicked_handler = std::move(handler);
}

void UIPaths::choose_pentrel_path_clicked()
{
    invoke_handler(m_choose_pentrel_path_clicked_handler);
}

void UIPaths::set_link_clicked_handler(std::function<void(const std::string& url)> handler)
{
    m_link_clicked_handler = std::move(handler);
}

// The URL reaches the handler as a UTF-8 std::string, so the C++ side never deals with QString.
void UIPaths::link_clicked(const QString& url)
{
    invoke_handler(m_link_clicked_handler, url.toStdString());
}

// Only the playing flag has state to reset. The sound handler is kept as it is.
void UIAbout::set_initial_values() { set_sound_playing(false); }

void UIAbout::set_sound_playing(bool value)
{
    change_and_notify(*this, m_sound_playing, value, &UIAbout::sound_playingChanged);
}

void UIAbout::set_play_sound_clicked_handler(std::function<void()> handler)
{
    m_play_sound_clicked_handler = std::move(handler);
}

void UIAbout::play_sound_clicked() { invoke_handler(m_play_sound_clicked_handler); }

// qmlTypeId finds the type by module Vexillo, version 1.0 and the given name. It returns a
// negative id while the engine has no such type registered, and the function answers null in that
// case. Otherwise singletonInstance returns the engine's instance, creating it on first use.
QObject* engine_singleton(QQmlEngine& engine, const char* name)
{
    const int type = qmlTypeId("Vexillo", 1, 0, name);
    if (type < 0) return nullptr;
    return engine.singletonInstance<QObject*>(type);
}

}  // namespace vx
