#pragma once

#include "ui/globals.h"
#include "ui/property_macros.h"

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
class QQuickItem;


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

    // Written by hand: besides its notify signal, each change reaches the console view as an
    // edit (console_view_edited), so the view changes only what changed.
    Q_PROPERTY(QString console_text READ console_text WRITE set_console_text NOTIFY console_textChanged)
    VX_PROPERTY(bool, mame_running)
    VX_PROPERTY(int, mame_pid)
    VX_PROPERTY(int, busy_count)
    VX_STRING_PROPERTY(busy_text)
    VX_STRING_PROPERTY(error_message)
    VX_PROPERTY(bool, mame_unusable)
    VX_PROPERTY(int, console_scroll_trigger)
    VX_PROPERTY(bool, console_force_scroll)

    VX_CALLBACK(stop_mame_clicked)

public:
    // Builds the window (not yet shown). Needs the QGuiApplication (or QApplication) that the
    // program created on this thread.
    static std::variant<std::shared_ptr<MainWindow>, UiError> make();
    ~MainWindow() override;

    // Shows the window and runs the event loop until the window is hidden, then hides it.
    std::optional<UiError> run();

    QQuickWindow* window() const { return m_window; }

    // The window's dark scheme as a widget palette, for the widget dialogs that open over it.
    QPalette widget_palette() const;

    const QString& console_text() const { return m_console_text; }
    void set_console_text(const QString& text);
    std::string console_text_utf8() const { return m_console_text.toStdString(); }
    void set_console_text_utf8(const std::string& text) { set_console_text(QString::fromStdString(text)); }
    // Drops the first `drop` characters of console_text, which end with a line feed (or all of
    // it), and appends `appended`.
    void edit_console_text(qsizetype drop, const QString& appended);
    Q_SIGNAL void console_textChanged();

    // The console view shows console_text in a text document, which it changes only where the
    // text changed. Laying text out is slow (tens of microseconds a line), so an edit that
    // appends more than console_view_step characters has the view show just the last of them
    // at first; the older lines come in above, console_view_step at a time, one step per turn
    // of the event loop, until the view shows the whole text. A flood of output thus never
    // holds the window up for long, and the lines that the cap drops before they could be read
    // are never laid out.
    static constexpr qsizetype console_view_step = 8192;
    // The view takes console_text anew.
    Q_SIGNAL void console_text_replaced();
    // The view removes the first `removed` positions of its document (-1: all of them), then
    // inserts `prepended` at the start and `appended` at the end. (A document holds a carriage
    // return and line feed pair as one line break; positions count that way.)
    Q_SIGNAL void console_view_edited(int removed, const QString& prepended, const QString& appended);

    UIMAMEOptions& mame_options() { return *m_options; }
    UIPaths& paths() { return *m_paths; }
    UIAbout& about() { return *m_about; }

    std::weak_ptr<MainWindow> weak() { return weak_from_this(); }
    // The window behind `handle`, or null when it is gone or when called off the UI thread.
    static std::shared_ptr<MainWindow> upgrade(const std::weak_ptr<MainWindow>& handle);

    void set_key_typed_handler(std::function<void(const std::string& text, bool shift)> handler)
    {
        m_key_typed_handler = std::move(handler);
    }
    Q_INVOKABLE void key_typed(const QString& text, bool shift);
    // Lets QML tests observe a key without a C++ handler.
    Q_SIGNAL void key_typed_invoked(const QString& text, bool shift);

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
    // Qt's text view turns only its visible part into glyphs when it was given a large text;
    // the console grows from nothing, so it is told so for good.
    void keep_console_view_to_its_viewport();
    // One step of bringing the older lines into the view.
    void extend_console_view();
    void extend_console_view_later();

    QString m_console_text;
    QPointer<QQuickItem> m_console_view;
    // The view shows console_text from here on: 0, or just after a line feed.
    qsizetype m_console_view_from = 0;
    bool m_console_view_extension_posted = false;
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

} // namespace vx
