#pragma once

#include "config/option_table.h"
#include "launch/hinted_row.h"
#include "ui/hinted_item.h"
#include "ui/property_macros.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <string>
#include <vector>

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

// One property for each saved option of the table: text options as strings, switches as flags.
#define VX_TEXT_OPTION_PROPERTY(name, fallback) VX_STRING_PROPERTY(name)
#define VX_FLAG_OPTION_PROPERTY(name, fallback, label) VX_PROPERTY(bool, name)

// Launch options and the Start page's choice lists.
class UIMAMEOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    VX_MAME_OPTIONS(VX_TEXT_OPTION_PROPERTY, VX_FLAG_OPTION_PROPERTY)
    VX_LIST_PROPERTY(approms)
    VX_LIST_PROPERTY(bitb_endpoints)
    VX_LIST_PROPERTY(bootroms)
    VX_LIST_PROPERTY(boxes)
    VX_LIST_PROPERTY(ssid_manufactures)
    VX_LIST_PROPERTY(ssids)
    VX_STRING_PROPERTY(selected_approm)
    VX_PROPERTY(int, selected_bootrom_index)
    VX_STRING_PROPERTY(selected_ssid)
    VX_STRING_PROPERTY(selected_ssid_manufacture)
    VX_STRING_PROPERTY(loaded_ssid)

    VX_CALLBACK(choose_approm_clicked)
    VX_CALLBACK(choose_bootrom_clicked)
    VX_CALLBACK(generate_ssid_clicked)
    VX_CALLBACK(save_requested)
    VX_CALLBACK(option_selected)
    VX_CALLBACK(start_mame_clicked)

    // The Start page's switches in the table's order: {option, label} for each, the option
    // naming its flag property.
    Q_PROPERTY(QVariantList switches READ switches CONSTANT)

public:
    // Made by the QML engine, one per engine, with the startup values.
    explicit UIMAMEOptions(QObject* parent = nullptr) : QObject(parent) { set_initial_values(); }
    // Back to the startup values.
    void set_initial_values();

    QVariantList switches() const;
    // Sets the flag that a row of `switches` names. (QML reads the flag by name, but writes it
    // here: Qt 6.4's compiled QML drops a store to a property picked by name.)
    Q_INVOKABLE void set_switch(const QString& option, bool on);
};

// Paths of the programs the launcher runs.
class UIPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    VX_PATH_OPTIONS(VX_TEXT_OPTION_PROPERTY)
    VX_PROPERTY(bool, pentrel_usable)

    VX_CALLBACK(choose_mame_path_clicked)
    VX_CALLBACK(choose_python_path_clicked)
    VX_CALLBACK(choose_pentrel_path_clicked)

public:
    // Made by the QML engine, one per engine, with the startup values.
    explicit UIPaths(QObject* parent = nullptr) : QObject(parent) { set_initial_values(); }
    void set_initial_values();

    void set_link_clicked_handler(std::function<void(const std::string& url)> handler)
    {
        m_link_clicked_handler = std::move(handler);
    }
    Q_INVOKABLE void link_clicked(const QString& url);
    Q_SIGNAL void link_clicked_invoked(const QString& url);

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
    // Made by the QML engine, one per engine, with the startup values.
    explicit UIAbout(QObject* parent = nullptr) : QObject(parent) { set_initial_values(); }
    void set_initial_values();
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

} // namespace vx
