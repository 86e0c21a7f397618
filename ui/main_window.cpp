#include "ui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextDocument>
#include <QThread>

#include <algorithm>

namespace vx {

namespace {

constexpr const char* kWindowQml = "qrc:/Vexillo/MainWindow.qml";
constexpr const char* kWindowIcon = ":/Vexillo/images/icon.png";

bool on_ui_thread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::optional<UiError> add_font(const QString& resource, const QString& family)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return UiError{"cannot read the embedded font " + resource.toStdString()};
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(family))
        return UiError{"cannot register the embedded font " + family.toStdString()};
    return std::nullopt;
}

// The positions that `text` takes in a document, which holds a carriage return and line feed
// pair as one line break.
qsizetype document_length(QStringView text)
{
    qsizetype pairs = 0;
    for (qsizetype i = text.indexOf(u"\r\n"); i >= 0; i = text.indexOf(u"\r\n", i + 2))
        ++pairs;
    return text.size() - pairs;
}

// Where the view's next piece of `text` before `end` (0, or just after a line feed) begins: at
// most MainWindow::console_view_step characters before it, at a line's start, or the whole line
// before `end` when that alone is longer.
qsizetype view_chunk_start(QStringView text, qsizetype end)
{
    const qsizetype earliest = end - MainWindow::console_view_step;
    if (earliest <= 0)
        return 0;
    const qsizetype line_feed = text.indexOf(u'\n', earliest - 1);
    if (line_feed >= 0 && line_feed + 1 < end)
        return line_feed + 1;
    return end >= 2 ? text.lastIndexOf(u'\n', end - 2) + 1 : 0;
}

} // namespace

std::optional<UiError> register_embedded_fonts()
{
    static std::optional<UiError> result = [] {
        if (auto error = add_font(":/Vexillo/fonts/VXHelvetica.ttf", "VXHelvetica"))
            return error;
        if (auto error = add_font(":/Vexillo/fonts/VXMonaco.ttf", "VXMonaco"))
            return error;
        // The window asks for "Helvetica" and "Monaco"; where those are not installed the
        // embedded families stand in, as the family lists "Helvetica, VXHelvetica" and
        // "Monaco, VXMonaco" would.
        QFont::insertSubstitution("Helvetica", "VXHelvetica");
        QFont::insertSubstitution("Monaco", "VXMonaco");
        return std::optional<UiError>{};
    }();
    return result;
}

MainWindow::MainWindow() = default;

QPalette MainWindow::widget_palette() const
{
    // The roles the window's QML sets, read from its palette, so the colours stay in one place.
    static constexpr std::pair<const char*, QPalette::ColorRole> kRoles[] = {
        {"window", QPalette::Window},
        {"windowText", QPalette::WindowText},
        {"base", QPalette::Base},
        {"alternateBase", QPalette::AlternateBase},
        {"text", QPalette::Text},
        {"button", QPalette::Button},
        {"buttonText", QPalette::ButtonText},
        {"brightText", QPalette::BrightText},
        {"highlight", QPalette::Highlight},
        {"highlightedText", QPalette::HighlightedText},
        {"link", QPalette::Link},
        {"linkVisited", QPalette::LinkVisited},
        {"light", QPalette::Light},
        {"midlight", QPalette::Midlight},
        {"mid", QPalette::Mid},
        {"dark", QPalette::Dark},
        {"shadow", QPalette::Shadow},
        {"placeholderText", QPalette::PlaceholderText},
        {"toolTipBase", QPalette::ToolTipBase},
        {"toolTipText", QPalette::ToolTipText},
    };
    QPalette palette;
    const QObject* colours = m_window ? m_window->property("palette").value<QObject*>() : nullptr;
    if (!colours)
        return palette;
    for (const auto& [name, role] : kRoles) {
        const QColor colour = colours->property(name).value<QColor>();
        if (!colour.isValid())
            continue;
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    }
    // Disabled texts stand back on the window's own background.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, QPalette::PlaceholderText));
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, QPalette::Window));
    return palette;
}

MainWindow::~MainWindow()
{
    // QML objects first: they still read the globals and this object while they go; the
    // globals go with the engine.
    delete m_window.data();
    m_engine.reset();
}

std::variant<std::shared_ptr<MainWindow>, UiError> MainWindow::make()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !on_ui_thread())
        return UiError{"the UI backend is not initialised: create the application object on "
                       "this thread first"};

    // Before anything lays out text.
    if (auto error = register_embedded_fonts())
        return *error;

    std::shared_ptr<MainWindow> self(new MainWindow);

    // One style everywhere, also for QML that imports QtQuick.Controls without naming it.
    QQuickStyle::setStyle("Basic");
    self->m_engine = std::make_unique<QQmlEngine>();
    self->m_engine->addImportPath("qrc:/");

    // Loading the window's QML imports module Vexillo, which registers its types.
    QQmlComponent component(self->m_engine.get(), QUrl(kWindowQml));
    if (component.isError())
        return UiError{"cannot load the window: " + component.errorString().toStdString()};

    // The window's globals are the ones its QML sees: the engine's singletons.
    self->m_options = engine_global<UIMAMEOptions>(*self->m_engine, "UIMAMEOptions");
    self->m_paths = engine_global<UIPaths>(*self->m_engine, "UIPaths");
    self->m_about = engine_global<UIAbout>(*self->m_engine, "UIAbout");
    if (!self->m_options || !self->m_paths || !self->m_about)
        return UiError{"cannot find the UI globals of module Vexillo"};

    QObject* root = component.createWithInitialProperties(
        {{"backend", QVariant::fromValue<QObject*>(self.get())}});
    self->m_window = qobject_cast<QQuickWindow*>(root);
    if (!self->m_window) {
        delete root;
        return UiError{"cannot create the window: " + component.errorString().toStdString()};
    }
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    self->m_console_view = self->m_window->findChild<QQuickItem*>("consoleView");
    if (self->m_console_view) {
        // The console is edited for ever: an undo history would keep every line it ever showed.
        if (auto* document = self->m_console_view->property("textDocument").value<QQuickTextDocument*>())
            document->textDocument()->setUndoRedoEnabled(false);
        self->keep_console_view_to_its_viewport();
    }
    self->m_window->setIcon(QIcon(kWindowIcon));
    self->m_window->installEventFilter(self.get());
    return self;
}

std::optional<UiError> MainWindow::run()
{
    if (!m_window)
        return UiError{"the window is gone"};
    QEventLoop loop;
    const auto hidden = connect(m_window, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible)
            loop.quit();
    });
    m_window->show();
    if (m_window->isVisible())
        loop.exec();
    disconnect(hidden);
    if (m_window)
        m_window->hide();
    return std::nullopt;
}

void MainWindow::set_console_text(const QString& text)
{
    if (m_console_text == text)
        return;
    m_console_text = text;
    m_console_view_from = 0;
    emit console_text_replaced();
    keep_console_view_to_its_viewport();
    emit console_textChanged();
}

void MainWindow::keep_console_view_to_its_viewport()
{
    // Taking a small text anew, the view stops keeping to its viewport: this says it again.
    if (m_console_view)
        m_console_view->setFlag(QQuickItem::ItemObservesViewport, true);
}

void MainWindow::edit_console_text(qsizetype drop, const QString& appended)
{
    drop = std::clamp<qsizetype>(drop, 0, m_console_text.size());
    if (drop == 0 && appended.isEmpty())
        return;
    const QStringView old(m_console_text);
    // What the view loses at its start: the dropped lines that it shows.
    int removed = 0;
    if (drop > m_console_view_from) {
        removed = static_cast<int>(document_length(old.sliced(m_console_view_from, drop - m_console_view_from)));
        m_console_view_from = 0;
    } else {
        m_console_view_from -= drop;
    }
    // A carriage return at the end and a line feed at the start of the new text make one line
    // break in a document that holds them together.
    const QStringView kept = old.sliced(drop);
    const bool joins = !kept.isEmpty() && kept.back() == u'\r' && appended.startsWith(u'\n');
    m_console_text.remove(0, drop);
    m_console_text.append(appended);

    if (appended.size() <= console_view_step) {
        emit console_view_edited(removed, QString(), joins ? appended.sliced(1) : appended);
    } else {
        // Too much to lay out at once: the view starts again from the last lines.
        m_console_view_from = view_chunk_start(m_console_text, m_console_text.size());
        emit console_view_edited(-1, QString(), m_console_text.sliced(m_console_view_from));
    }
    keep_console_view_to_its_viewport();
    if (m_console_view_from > 0)
        extend_console_view_later();
    emit console_textChanged();
}

void MainWindow::extend_console_view_later()
{
    if (m_console_view_extension_posted)
        return;
    m_console_view_extension_posted = true;
    QMetaObject::invokeMethod(this, &MainWindow::extend_console_view, Qt::QueuedConnection);
}

void MainWindow::extend_console_view()
{
    m_console_view_extension_posted = false;
    if (m_console_view_from <= 0)
        return;
    const qsizetype from = view_chunk_start(m_console_text, m_console_view_from);
    emit console_view_edited(0, m_console_text.sliced(from, m_console_view_from - from), QString());
    m_console_view_from = from;
    keep_console_view_to_its_viewport();
    if (m_console_view_from > 0)
        extend_console_view_later();
}

std::shared_ptr<MainWindow> MainWindow::upgrade(const std::weak_ptr<MainWindow>& handle)
{
    // Only the UI thread may hold (and so possibly drop the last) strong handle.
    if (!on_ui_thread())
        return nullptr;
    return handle.lock();
}

void MainWindow::set_mame_running(bool value)
{
    change_and_notify(*this, m_mame_running, value, &MainWindow::mame_runningChanged);
}

void MainWindow::set_mame_pid(int value)
{
    change_and_notify(*this, m_mame_pid, value, &MainWindow::mame_pidChanged);
}

void MainWindow::set_busy_count(int value)
{
    change_and_notify(*this, m_busy_count, value, &MainWindow::busy_countChanged);
}

void MainWindow::set_busy_text(const QString& value)
{
    change_and_notify(*this, m_busy_text, value, &MainWindow::busy_textChanged);
}

void MainWindow::set_busy_text_utf8(const std::string& value)
{
    set_busy_text(QString::fromStdString(value));
}

void MainWindow::set_error_message(const QString& value)
{
    change_and_notify(*this, m_error_message, value, &MainWindow::error_messageChanged);
}

void MainWindow::set_error_message_utf8(const std::string& value)
{
    set_error_message(QString::fromStdString(value));
}

void MainWindow::set_mame_unusable(bool value)
{
    change_and_notify(*this, m_mame_unusable, value, &MainWindow::mame_unusableChanged);
}

void MainWindow::set_console_scroll_trigger(int value)
{
    change_and_notify(*this, m_console_scroll_trigger, value, &MainWindow::console_scroll_triggerChanged);
}

void MainWindow::set_console_force_scroll(bool value)
{
    change_and_notify(*this, m_console_force_scroll, value, &MainWindow::console_force_scrollChanged);
}

void MainWindow::set_stop_mame_clicked_handler(std::function<void()> handler)
{
    m_stop_mame_clicked_handler = std::move(handler);
}

void MainWindow::stop_mame_clicked()
{
    invoke_handler(m_stop_mame_clicked_handler);
}

void MainWindow::set_key_typed_handler(std::function<void(const std::string& text, bool shift)> handler)
{
    m_key_typed_handler = std::move(handler);
}

void MainWindow::key_typed(const QString& text, bool shift)
{
    invoke_handler(m_key_typed_handler, text.toStdString(), shift);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == m_window) {
        auto response = CloseResponse::HideWindow;
        if (auto handler = m_close_requested_handler)
            response = handler();
        // The request is answered here; the window is hidden, never destroyed, so run()
        // returns and the handle stays usable.
        event->ignore();
        if (response == CloseResponse::HideWindow && m_window)
            m_window->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vx
