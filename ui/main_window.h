#pragma once

#include "ui/console_model.h"
#include "ui/globals.h"
#include "ui/property_helpers.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class QQmlEngine;

namespace vx {

// An error of the UI platform (no application object, a window that cannot be built, ...).
struct UiError {
    std::string message;
};

// How a close request is answered.
enum class CloseResponse { HideWindow, KeepWindowShown };

// The program's window: the QML window, its three globals and the properties the controller
// drives. Lives on the UI thread; other threads hold only std::weak_ptr handles and reach it
// by posting. MainWindow.qml knows it as its `backend`, of QML type MainWindowBackend (the QML
// file itself is the type MainWindow).
class MainWindow : public QObject, public std::enable_shared_from_this<MainWindow> {
    Q_OBJECT
    QML_NAMED_ELEMENT(MainWindowBackend)
    QML_UNCREATABLE("The window is made by MainWindow::make.")

    // MAME's console; the three console properties below are its own.
    Q_PROPERTY(vx::ConsoleModel* console_model READ console_model CONSTANT)
    Q_PROPERTY(
        QString console_text READ console_text WRITE set_console_text NOTIFY console_textChanged)
    Q_PROPERTY(
        bool mame_running READ mame_running WRITE set_mame_running NOTIFY mame_runningChanged)
    Q_PROPERTY(int mame_pid READ mame_pid WRITE set_mame_pid NOTIFY mame_pidChanged)
    Q_PROPERTY(int busy_count READ busy_count WRITE set_busy_count NOTIFY busy_countChanged)
    Q_PROPERTY(QString busy_text READ busy_text WRITE set_busy_text NOTIFY busy_textChanged)
    Q_PROPERTY(QString error_message READ error_message WRITE set_error_message NOTIFY
                   error_messageChanged)
    Q_PROPERTY(
        bool mame_unusable READ mame_unusable WRITE set_mame_unusable NOTIFY mame_unusableChanged)
    Q_PROPERTY(int console_scroll_trigger READ console_scroll_trigger WRITE
                   set_console_scroll_trigger NOTIFY console_scroll_triggerChanged)
    Q_PROPERTY(bool console_force_scroll READ console_force_scroll WRITE set_console_force_scroll
                   NOTIFY console_force_scrollChanged)

public:
    // Builds the window (not yet shown). Needs the QGuiApplication (or QApplication) that the
    // program created on this thread.
    static std::variant<std::shared_ptr<MainWindow>, UiError> make();
    // Why make() would fail at once on this thread (no application object), if it would.
    static std::optional<UiError> backend_error();
    ~MainWindow() override;

    // Shows the window and runs the event loop until the window is hidden, then hides it.
    std::optional<UiError> run();

    QQuickWindow* window() const { return m_window; }

    // The window's dark scheme as a widget palette, for the widget dialogs that open over it.
    QPalette widget_palette() const;

    ConsoleModel* console_model() { return &m_console; }
    ConsoleModel& console() { return m_console; }

    QString console_text() const { return m_console.text(); }
    void set_console_text(const QString& text) { m_console.set_text(text); }
    std::string console_text_utf8() const { return console_text().toStdString(); }
    void set_console_text_utf8(const std::string& text)
    {
        set_console_text(QString::fromStdString(text));
    }
    Q_SIGNAL void console_textChanged();

    UIMAMEOptions& mame_options() { return *m_options; }
    UIPaths& paths() { return *m_paths; }
    UIAbout& about() { return *m_about; }

    std::weak_ptr<MainWindow> weak() { return weak_from_this(); }
    // The window behind `handle`, or null when it is gone or when called off the UI thread.
    static std::shared_ptr<MainWindow> upgrade(const std::weak_ptr<MainWindow>& handle);

    bool mame_running() const { return m_mame_running; }
    void set_mame_running(bool value);
    Q_SIGNAL void mame_runningChanged();

    int mame_pid() const { return m_mame_pid; }
    void set_mame_pid(int value);
    Q_SIGNAL void mame_pidChanged();

    int busy_count() const { return m_busy_count; }
    void set_busy_count(int value);
    Q_SIGNAL void busy_countChanged();

    QString busy_text() const { return m_busy_text; }
    void set_busy_text(const QString& value);
    std::string busy_text_utf8() const { return m_busy_text.toStdString(); }
    void set_busy_text_utf8(const std::string& value);
    Q_SIGNAL void busy_textChanged();

    QString error_message() const { return m_error_message; }
    void set_error_message(const QString& value);
    std::string error_message_utf8() const { return m_error_message.toStdString(); }
    void set_error_message_utf8(const std::string& value);
    Q_SIGNAL void error_messageChanged();

    bool mame_unusable() const { return m_mame_unusable; }
    void set_mame_unusable(bool value);
    Q_SIGNAL void mame_unusableChanged();

    int console_scroll_trigger() const { return m_console.scroll_trigger(); }
    void set_console_scroll_trigger(int value) { m_console.set_scroll_trigger(value); }
    Q_SIGNAL void console_scroll_triggerChanged();

    bool console_force_scroll() const { return m_console.force_scroll(); }
    void set_console_force_scroll(bool value) { m_console.set_force_scroll(value); }
    Q_SIGNAL void console_force_scrollChanged();

    void set_stop_mame_clicked_handler(std::function<void()> handler);
    Q_INVOKABLE void stop_mame_clicked();
    void set_key_typed_handler(std::function<void(const std::string& text, bool shift)> handler);
    Q_INVOKABLE void key_typed(const QString& text, bool shift);

    // Runs on every close request of the window. Without a handler the window hides.
    void set_close_requested_handler(std::function<CloseResponse()> handler)
    {
        m_close_requested_handler = std::move(handler);
    }

protected:
    // Without engine, window or globals: only for the QML test of the window, which gives a
    // MainWindow.qml of its own this object as its backend.
    MainWindow();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ConsoleModel m_console;
    bool m_mame_running = false;
    int m_mame_pid = 0;
    int m_busy_count = 0;
    QString m_busy_text;
    QString m_error_message;
    bool m_mame_unusable = false;
    std::function<void()> m_stop_mame_clicked_handler;
    std::function<void(const std::string&, bool)> m_key_typed_handler;
    std::function<CloseResponse()> m_close_requested_handler;

    std::unique_ptr<QQmlEngine> m_engine;
    // The engine's singletons; they go with it.
    QPointer<UIAbout> m_about;
    QPointer<UIMAMEOptions> m_options;
    QPointer<UIPaths> m_paths;
    QPointer<QQuickWindow> m_window;
};

// Registers the two embedded fonts (sans-serif first) once per process and makes the
// window's font families fall back to them. Returns the error text on failure. Must run before
// any text is laid out: an item laid out with a stand-in font keeps its line metrics.
std::optional<UiError> register_embedded_fonts();
// Starts that registration on a worker, on the UI thread; register_embedded_fonts() then waits
// for it.
void start_registering_embedded_fonts();

}  // namespace vx
