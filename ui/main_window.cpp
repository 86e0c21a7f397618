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
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThread>

#include <future>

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

// The first registration makes fontconfig read its configuration and list the system's fonts,
// and each font is read whole: about 20 ms, which a worker spends while the window's QML loads
// (the font database may be used from any thread).
std::shared_future<std::optional<UiError>>& font_registration()
{
    static std::shared_future<std::optional<UiError>> started = [] {
        // The window asks for "Helvetica" and "Monaco"; where those are not installed the
        // embedded families stand in, as the family lists "Helvetica, VXHelvetica" and
        // "Monaco, VXMonaco" would. Set here, as nothing has laid out text yet.
        QFont::insertSubstitution("Helvetica", "VXHelvetica");
        QFont::insertSubstitution("Monaco", "VXMonaco");
        return std::async(
                   std::launch::async,
                   []() -> std::optional<UiError> {
                       if (auto error = add_font(":/Vexillo/fonts/VXHelvetica.ttf", "VXHelvetica"))
                           return error;
                       return add_font(":/Vexillo/fonts/VXMonaco.ttf", "VXMonaco");
                   })
            .share();
    }();
    return started;
}

}  // namespace

void start_registering_embedded_fonts() { (void)font_registration(); }

std::optional<UiError> register_embedded_fonts() { return font_registration().get(); }

MainWindow::MainWindow()
{
    connect(&m_console, &ConsoleModel::textChanged, this, &MainWindow::console_textChanged);
    connect(&m_console, &ConsoleModel::scroll_triggerChanged, this,
            &MainWindow::console_scroll_triggerChanged);
    connect(&m_console, &ConsoleModel::force_scrollChanged, this,
            &MainWindow::console_force_scrollChanged);
}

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
    if (!colours) return palette;
    for (const auto& [name, role] : kRoles) {
        const QColor colour = colours->property(name).value<QColor>();
        if (!colour.isValid()) continue;
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    }
    // Disabled texts stand back on the window's own background.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role,
                         palette.color(QPalette::Active, QPalette::PlaceholderText));
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(QPalette::Disabled, role,
                         palette.color(QPalette::Active, QPalette::Window));
    return palette;
}

MainWindow::~MainWindow()
{
    // QML objects first: they still read the globals and this object while they go; the
    // globals go with the engine.
    delete m_window.data();
    m_engine.reset();
}

std::optional<UiError> MainWindow::backend_error()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !on_ui_thread())
        return UiError{
            "the UI backend is not initialised: create the application object on "
            "this thread first"};
    return std::nullopt;
}

std::variant<std::shared_ptr<MainWindow>, UiError> MainWindow::make()
{
    if (auto error = backend_error()) return *error;

    start_registering_embedded_fonts();

    std::shared_ptr<MainWindow> self(new MainWindow);

    // One style everywhere, also for QML that imports QtQuick.Controls without naming it.
    QQuickStyle::setStyle("Basic");
    self->m_engine = std::make_unique<QQmlEngine>();
    self->m_engine->addImportPath("qrc:/");

    // Loading the window's QML imports module Vexillo, which registers its types.
    QQmlComponent component(self->m_engine.get(), QUrl(kWindowQml));
    // Before anything lays out text.
    if (auto error = register_embedded_fonts()) return *error;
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
    self->m_window->setIcon(QIcon(kWindowIcon));
    self->m_window->installEventFilter(self.get());
    return self;
}

std::optional<UiError> MainWindow::run()
{
    if (!m_window) return UiError{"the window is gone"};
    QEventLoop loop;
    const auto hidden = connect(m_window, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible) loop.quit();
    });
    m_window->show();
    if (m_window->isVisible()) loop.exec();
    disconnect(hidden);
    if (m_window) m_window->hide();
    return std::nullopt;
}

std::shared_ptr<MainWindow> MainWindow::upgrade(const std::weak_ptr<MainWindow>& handle)
{
    // Only the UI thread may hold (and so possibly drop the last) strong handle.
    if (!on_ui_thread()) return nullptr;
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

void MainWindow::set_stop_mame_clicked_handler(std::function<void()> handler)
{
    m_stop_mame_clicked_handler = std::move(handler);
}

void MainWindow::stop_mame_clicked() { invoke_handler(m_stop_mame_clicked_handler); }

void MainWindow::set_key_typed_handler(
    std::function<void(const std::string& text, bool shift)> handler)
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
        if (auto handler = m_close_requested_handler) response = handler();
        // The request is answered here; the window is hidden, never destroyed, so run()
        // returns and the handle stays usable.
        event->ignore();
        if (response == CloseResponse::HideWindow && m_window) m_window->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vx
