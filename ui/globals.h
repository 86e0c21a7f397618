#pragma once

#include "launch/hinted_row.h"
#include "ui/hinted_item.h"
#include "ui/property_macros.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace vx {

QVariantList to_variant_list(const std::vector<HintedRow>& rows);
std::vector<HintedRow> to_rows(const QVariantList& list);

// A list property of HintedItem rows, with UTF-8 row accessors.
#define VX_LIST_PROPERTY(name)                                                     \
    VX_PROPERTY(QVariantList, name)                                                \
public:                                                                            \
    std::vector<HintedRow> name##_rows() const { return to_rows(m_##name); }      \
    void set_##name##_rows(const std::vector<HintedRow>& rows)                     \
    {                                                                              \
        set_##name(to_variant_list(rows));                                         \
    }                                                                              \
                                                                                   \
private:

// Launch options and the Start page's choice lists.
class UIMAMEOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    VX_PROPERTY(bool, console_input)
    VX_STRING_PROPERTY(custom_options)
    VX_PROPERTY(bool, debug_mode)
    VX_PROPERTY(bool, disable_mouse_input)
    VX_PROPERTY(bool, disable_sound)
    VX_PROPERTY(bool, low_latency)
    VX_LIST_PROPERTY(approms)
    VX_LIST_PROPERTY(bitb_endpoints)
    VX_LIST_PROPERTY(bootroms)
    VX_LIST_PROPERTY(boxes)
    VX_LIST_PROPERTY(ssid_manufactures)
    VX_LIST_PROPERTY(ssids)
    VX_STRING_PROPERTY(selected_approm)
    VX_STRING_PROPERTY(selected_bitb_endpoint)
    VX_STRING_PROPERTY(selected_bootrom)
    VX_PROPERTY(int, selected_bootrom_index)
    VX_STRING_PROPERTY(selected_box)
    VX_STRING_PROPERTY(selected_ssid)
    VX_STRING_PROPERTY(selected_ssid_manufacture)
    VX_PROPERTY(bool, skip_info_screen)
    VX_STRING_PROPERTY(loaded_ssid)
    VX_PROPERTY(bool, verbose_mode)
    VX_PROPERTY(bool, windowed_mode)

    VX_CALLBACK(choose_approm_clicked)
    VX_CALLBACK(choose_bootrom_clicked)
    VX_CALLBACK(generate_ssid_clicked)
    VX_CALLBACK(save_requested)
    VX_CALLBACK(option_selected)
    VX_CALLBACK(start_mame_clicked)

public:
    // Every property at its type's default; set_initial_values() gives the startup values.
    // No default constructor: QML must build the singleton through create().
    explicit UIMAMEOptions(QObject* parent) : QObject(parent) {}
    void set_initial_values();

    static UIMAMEOptions* create(QQmlEngine* qml_engine, QJSEngine* js_engine);
};

// Paths of the programs the launcher runs.
class UIPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    VX_STRING_PROPERTY(last_opened_path)
    VX_STRING_PROPERTY(mame_path)
    VX_STRING_PROPERTY(python_path)
    VX_PROPERTY(bool, pentrel_usable)
    VX_STRING_PROPERTY(pentrel_path)

    VX_CALLBACK(choose_mame_path_clicked)
    VX_CALLBACK(choose_python_path_clicked)
    VX_CALLBACK(choose_pentrel_path_clicked)

public:
    // No default constructor: QML must build the singleton through create().
    explicit UIPaths(QObject* parent) : QObject(parent) {}
    void set_initial_values();

    void set_link_clicked_handler(std::function<void(const std::string& url)> handler)
    {
        m_link_clicked_handler = std::move(handler);
    }
    Q_INVOKABLE void link_clicked(const QString& url);
    Q_SIGNAL void link_clicked_invoked(const QString& url);

    static UIPaths* create(QQmlEngine* qml_engine, QJSEngine* js_engine);

private:
    std::function<void(const std::string&)> m_link_clicked_handler;
};

// State of the About page's sound button.
class UIAbout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    VX_PROPERTY(bool, sound_playing)

    VX_CALLBACK(play_sound_clicked)

public:
    // No default constructor: QML must build the singleton through create().
    explicit UIAbout(QObject* parent) : QObject(parent) {}
    void set_initial_values();

    static UIAbout* create(QQmlEngine* qml_engine, QJSEngine* js_engine);
};

// Makes the singletons of `engine` resolve to these instances (owned by the caller, which
// must outlive the engine's use of them). Engines without this get fresh instances.
void attach_globals(QQmlEngine& engine, UIMAMEOptions& options, UIPaths& paths, UIAbout& about);

} // namespace vx
