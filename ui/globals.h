#pragma once

#include "launch/hinted_row.h"
#include "ui/hinted_item.h"
#include "ui/property_helpers.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <string>
#include <vector>

class QQmlEngine;

namespace vx {

QVariantList to_variant_list(const std::vector<HintedRow>& rows);
std::vector<HintedRow> to_rows(const QVariantList& list);

// The UI globals. A property `x` notifies its changes in xChanged (the QML naming, so QML handlers
// read onXChanged whether the object is C++ or QML); setting the value it already has emits
// nothing. Strings have UTF-8 accessors (x_utf8) and lists of HintedItem rows row accessors
// (x_rows) for the plain C++ side of the program. A callback has one handler, which a new one
// replaces (set_x_handler); QML invokes it by its name, and without a handler that does nothing.
// Which property shows which saved option is in ui/window_options.h.

// The Start page's switches: the saved flags (config/option_table.h) that the window shows, each
// a bool property of UIMAMEOptions named by its key. moc has to see every property spelled out,
// so each name stands here once and its property, getter, setter, signal and member are made from
// it. The rest of a switch (its label, its values before and after a load) is its row in
// ui/window_options.h.
#define VX_WINDOW_SWITCHES(X) \
    X(verbose_mode)           \
    X(windowed_mode)          \
    X(low_latency)            \
    X(debug_mode)             \
    X(skip_info_screen)       \
    X(disable_mouse_input)    \
    X(console_input)          \
    X(disable_sound)

#define VX_SWITCH_PROPERTY(name) \
    Q_PROPERTY(bool name READ name WRITE set_##name NOTIFY name##Changed)
#define VX_SWITCH_ACCESSORS(name)                                                 \
    bool name() const { return m_##name; }                                        \
    void set_##name(bool value)                                                   \
    {                                                                             \
        change_and_notify(*this, m_##name, value, &UIMAMEOptions::name##Changed); \
    }                                                                             \
    Q_SIGNAL void name##Changed();
#define VX_SWITCH_MEMBER(name) bool m_##name = false;

// Launch options and the Start page's choice lists.
class UIMAMEOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The saved options (config/option_table.h), in the file's order.
    Q_PROPERTY(
        QString selected_box READ selected_box WRITE set_selected_box NOTIFY selected_boxChanged)
    Q_PROPERTY(QString selected_bootrom READ selected_bootrom WRITE set_selected_bootrom NOTIFY
                   selected_bootromChanged)
    Q_PROPERTY(QString selected_bitb_endpoint READ selected_bitb_endpoint WRITE
                   set_selected_bitb_endpoint NOTIFY selected_bitb_endpointChanged)
    VX_WINDOW_SWITCHES(VX_SWITCH_PROPERTY)
    Q_PROPERTY(QString custom_options READ custom_options WRITE set_custom_options NOTIFY
                   custom_optionsChanged)
    // The lists and the choices that are not saved.
    Q_PROPERTY(QVariantList approms READ approms WRITE set_approms NOTIFY appromsChanged)
    Q_PROPERTY(QVariantList bitb_endpoints READ bitb_endpoints WRITE set_bitb_endpoints NOTIFY
                   bitb_endpointsChanged)
    Q_PROPERTY(QVariantList bootroms READ bootroms WRITE set_bootroms NOTIFY bootromsChanged)
    Q_PROPERTY(QVariantList boxes READ boxes WRITE set_boxes NOTIFY boxesChanged)
    Q_PROPERTY(QVariantList ssid_manufactures READ ssid_manufactures WRITE set_ssid_manufactures
                   NOTIFY ssid_manufacturesChanged)
    Q_PROPERTY(QVariantList ssids READ ssids WRITE set_ssids NOTIFY ssidsChanged)
    Q_PROPERTY(QString selected_approm READ selected_approm WRITE set_selected_approm NOTIFY
                   selected_appromChanged)
    Q_PROPERTY(int selected_bootrom_index READ selected_bootrom_index WRITE
                   set_selected_bootrom_index NOTIFY selected_bootrom_indexChanged)
    Q_PROPERTY(QString selected_ssid READ selected_ssid WRITE set_selected_ssid NOTIFY
                   selected_ssidChanged)
    Q_PROPERTY(QString selected_ssid_manufacture READ selected_ssid_manufacture WRITE
                   set_selected_ssid_manufacture NOTIFY selected_ssid_manufactureChanged)
    Q_PROPERTY(QString loaded_ssid READ loaded_ssid WRITE set_loaded_ssid NOTIFY loaded_ssidChanged)
    // The Start page's switches in their order on the page: {option, label} for each, the option
    // naming its flag property.
    Q_PROPERTY(QVariantList switches READ switches CONSTANT)

public:
    // Made by the QML engine, one per engine, with the startup values.
    explicit UIMAMEOptions(QObject* parent = nullptr) : QObject(parent) { set_initial_values(); }
    // Back to the startup values.
    void set_initial_values();

    QString selected_box() const { return m_selected_box; }
    void set_selected_box(const QString& value);
    std::string selected_box_utf8() const { return m_selected_box.toStdString(); }
    void set_selected_box_utf8(const std::string& value);
    Q_SIGNAL void selected_boxChanged();

    QString selected_bootrom() const { return m_selected_bootrom; }
    void set_selected_bootrom(const QString& value);
    std::string selected_bootrom_utf8() const { return m_selected_bootrom.toStdString(); }
    void set_selected_bootrom_utf8(const std::string& value);
    Q_SIGNAL void selected_bootromChanged();

    QString selected_bitb_endpoint() const { return m_selected_bitb_endpoint; }
    void set_selected_bitb_endpoint(const QString& value);
    std::string selected_bitb_endpoint_utf8() const
    {
        return m_selected_bitb_endpoint.toStdString();
    }
    void set_selected_bitb_endpoint_utf8(const std::string& value);
    Q_SIGNAL void selected_bitb_endpointChanged();

    VX_WINDOW_SWITCHES(VX_SWITCH_ACCESSORS)

    QString custom_options() const { return m_custom_options; }
    void set_custom_options(const QString& value);
    std::string custom_options_utf8() const { return m_custom_options.toStdString(); }
    void set_custom_options_utf8(const std::string& value);
    Q_SIGNAL void custom_optionsChanged();

    QVariantList approms() const { return m_approms; }
    void set_approms(const QVariantList& value);
    std::vector<HintedRow> approms_rows() const { return to_rows(m_approms); }
    void set_approms_rows(const std::vector<HintedRow>& rows);
    Q_SIGNAL void appromsChanged();

    QVariantList bitb_endpoints() const { return m_bitb_endpoints; }
    void set_bitb_endpoints(const QVariantList& value);
    std::vector<HintedRow> bitb_endpoints_rows() const { return to_rows(m_bitb_endpoints); }
    void set_bitb_endpoints_rows(const std::vector<HintedRow>& rows);
    Q_SIGNAL void bitb_endpointsChanged();

    QVariantList bootroms() const { return m_bootroms; }
    void set_bootroms(const QVariantList& value);
    std::vector<HintedRow> bootroms_rows() const { return to_rows(m_bootroms); }
    void set_bootroms_rows(const std::vector<HintedRow>& rows);
    Q_SIGNAL void bootromsChanged();

    QVariantList boxes() const { return m_boxes; }
    void set_boxes(const QVariantList& value);
    std::vector<HintedRow> boxes_rows() const { return to_rows(m_boxes); }
    void set_boxes_rows(const std::vector<HintedRow>& rows);
    Q_SIGNAL void boxesChanged();

    QVariantList ssid_manufactures() const { return m_ssid_manufactures; }
    void set_ssid_manufactures(const QVariantList& value);
    std::vector<HintedRow> ssid_manufactures_rows() const { return to_rows(m_ssid_manufactures); }
    void set_ssid_manufactures_rows(const std::vector<HintedRow>& rows);
    Q_SIGNAL void ssid_manufacturesChanged();

    QVariantList ssids() const { return m_ssids; }
    void set_ssids(const QVariantList& value);
    std::vector<HintedRow> ssids_rows() const { return to_rows(m_ssids); }
    void set_ssids_rows(const std::vector<HintedRow>& rows);
    Q_SIGNAL void ssidsChanged();

    QString selected_approm() const { return m_selected_approm; }
    void set_selected_approm(const QString& value);
    std::string selected_approm_utf8() const { return m_selected_approm.toStdString(); }
    void set_selected_approm_utf8(const std::string& value);
    Q_SIGNAL void selected_appromChanged();

    int selected_bootrom_index() const { return m_selected_bootrom_index; }
    void set_selected_bootrom_index(int value);
    Q_SIGNAL void selected_bootrom_indexChanged();

    QString selected_ssid() const { return m_selected_ssid; }
    void set_selected_ssid(const QString& value);
    std::string selected_ssid_utf8() const { return m_selected_ssid.toStdString(); }
    void set_selected_ssid_utf8(const std::string& value);
    Q_SIGNAL void selected_ssidChanged();

    QString selected_ssid_manufacture() const { return m_selected_ssid_manufacture; }
    void set_selected_ssid_manufacture(const QString& value);
    std::string selected_ssid_manufacture_utf8() const
    {
        return m_selected_ssid_manufacture.toStdString();
    }
    void set_selected_ssid_manufacture_utf8(const std::string& value);
    Q_SIGNAL void selected_ssid_manufactureChanged();

    QString loaded_ssid() const { return m_loaded_ssid; }
    void set_loaded_ssid(const QString& value);
    std::string loaded_ssid_utf8() const { return m_loaded_ssid.toStdString(); }
    void set_loaded_ssid_utf8(const std::string& value);
    Q_SIGNAL void loaded_ssidChanged();

    void set_choose_approm_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void choose_approm_clicked();
    void set_choose_bootrom_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void choose_bootrom_clicked();
    void set_generate_ssid_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void generate_ssid_clicked();
    void set_save_requested_handler(std::function<void()> handler);
    Q_INVOKABLE void save_requested();
    void set_option_selected_handler(std::function<void()> handler);
    Q_INVOKABLE void option_selected();
    void set_start_mame_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void start_mame_clicked();

    QVariantList switches() const;
    // Sets the flag that a row of `switches` names. (QML reads the flag by name, but writes it
    // here: Qt 6.4's compiled QML drops a store to a property picked by name.)
    Q_INVOKABLE void set_switch(const QString& option, bool on);

private:
    QString m_selected_box;
    QString m_selected_bootrom;
    QString m_selected_bitb_endpoint;
    VX_WINDOW_SWITCHES(VX_SWITCH_MEMBER)
    QString m_custom_options;
    QVariantList m_approms;
    QVariantList m_bitb_endpoints;
    QVariantList m_bootroms;
    QVariantList m_boxes;
    QVariantList m_ssid_manufactures;
    QVariantList m_ssids;
    QString m_selected_approm;
    int m_selected_bootrom_index = 0;
    QString m_selected_ssid;
    QString m_selected_ssid_manufacture;
    QString m_loaded_ssid;
    std::function<void()> m_choose_approm_clicked_handler;
    std::function<void()> m_choose_bootrom_clicked_handler;
    std::function<void()> m_generate_ssid_clicked_handler;
    std::function<void()> m_save_requested_handler;
    std::function<void()> m_option_selected_handler;
    std::function<void()> m_start_mame_clicked_handler;
};

#undef VX_SWITCH_PROPERTY
#undef VX_SWITCH_ACCESSORS
#undef VX_SWITCH_MEMBER

// Paths of the programs the launcher runs.
class UIPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString mame_path READ mame_path WRITE set_mame_path NOTIFY mame_pathChanged)
    Q_PROPERTY(QString python_path READ python_path WRITE set_python_path NOTIFY python_pathChanged)
    Q_PROPERTY(
        QString pentrel_path READ pentrel_path WRITE set_pentrel_path NOTIFY pentrel_pathChanged)
    Q_PROPERTY(QString last_opened_path READ last_opened_path WRITE set_last_opened_path NOTIFY
                   last_opened_pathChanged)
    Q_PROPERTY(bool pentrel_usable READ pentrel_usable WRITE set_pentrel_usable NOTIFY
                   pentrel_usableChanged)

public:
    // Made by the QML engine, one per engine, with the startup values.
    explicit UIPaths(QObject* parent = nullptr) : QObject(parent) { set_initial_values(); }
    void set_initial_values();

    QString mame_path() const { return m_mame_path; }
    void set_mame_path(const QString& value);
    std::string mame_path_utf8() const { return m_mame_path.toStdString(); }
    void set_mame_path_utf8(const std::string& value);
    Q_SIGNAL void mame_pathChanged();

    QString python_path() const { return m_python_path; }
    void set_python_path(const QString& value);
    std::string python_path_utf8() const { return m_python_path.toStdString(); }
    void set_python_path_utf8(const std::string& value);
    Q_SIGNAL void python_pathChanged();

    QString pentrel_path() const { return m_pentrel_path; }
    void set_pentrel_path(const QString& value);
    std::string pentrel_path_utf8() const { return m_pentrel_path.toStdString(); }
    void set_pentrel_path_utf8(const std::string& value);
    Q_SIGNAL void pentrel_pathChanged();

    QString last_opened_path() const { return m_last_opened_path; }
    void set_last_opened_path(const QString& value);
    std::string last_opened_path_utf8() const { return m_last_opened_path.toStdString(); }
    void set_last_opened_path_utf8(const std::string& value);
    Q_SIGNAL void last_opened_pathChanged();

    bool pentrel_usable() const { return m_pentrel_usable; }
    void set_pentrel_usable(bool value);
    Q_SIGNAL void pentrel_usableChanged();

    void set_choose_mame_path_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void choose_mame_path_clicked();
    void set_choose_python_path_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void choose_python_path_clicked();
    void set_choose_pentrel_path_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void choose_pentrel_path_clicked();
    void set_link_clicked_handler(std::function<void(const std::string& url)> handler);
    Q_INVOKABLE void link_clicked(const QString& url);

private:
    QString m_mame_path;
    QString m_python_path;
    QString m_pentrel_path;
    QString m_last_opened_path;
    bool m_pentrel_usable = false;
    std::function<void()> m_choose_mame_path_clicked_handler;
    std::function<void()> m_choose_python_path_clicked_handler;
    std::function<void()> m_choose_pentrel_path_clicked_handler;
    std::function<void(const std::string&)> m_link_clicked_handler;
};

// State of the About page's sound button.
class UIAbout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(
        bool sound_playing READ sound_playing WRITE set_sound_playing NOTIFY sound_playingChanged)

public:
    // Made by the QML engine, one per engine, with the startup values.
    explicit UIAbout(QObject* parent = nullptr) : QObject(parent) { set_initial_values(); }
    void set_initial_values();

    bool sound_playing() const { return m_sound_playing; }
    void set_sound_playing(bool value);
    Q_SIGNAL void sound_playingChanged();

    void set_play_sound_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void play_sound_clicked();

private:
    bool m_sound_playing = false;
    std::function<void()> m_play_sound_clicked_handler;
};

// The engine's own instance of the singleton `name` of module Vexillo, made on first use; null
// when the engine knows no such singleton (the module's types exist once QML has imported it).
// Never an object of its own making, so a window that takes its globals from here shows what
// the controller writes, or does not start at all.
QObject* engine_singleton(QQmlEngine& engine, const char* name);

// The same, and null unless it is a `Global`.
template <class Global>
Global* engine_global(QQmlEngine& engine, const char* name)
{
    return qobject_cast<Global*>(engine_singleton(engine, name));
}

}  // namespace vx
