/*
 * Exercises vx::MainWindow in one process that shares a single QGuiApplication, which ensure_app
 * creates only when a test first needs it. The helpers make a window, evaluate QML expressions in
 * the window's root context and find items by object name, walking either the object tree or the
 * visual item tree. The tests cover the starting values of the QML globals UIMAMEOptions, UIPaths
 * and UIAbout, the window's settings, fonts and palette, change notification, handler callbacks,
 * key forwarding, close handling and weak handles. Test order matters: the first test needs no
 * application to exist yet, and the font-layout test skips itself if an earlier test has already
 * registered the fonts.
 */
#include "ui/main_window.h"

#include "launch/dovrail_endpoints.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest/QTest>
#include <memory>
#include <thread>

// Registers the statically linked QML plugin, so that `import Vexillo` resolves in the QML that
// these tests build themselves.
Q_IMPORT_QML_PLUGIN(VexilloPlugin)

namespace {

// Kept at namespace scope because QGuiApplication holds on to argc and argv for its whole
// lifetime, so they must outlive it.
int g_argc = 1;
char g_arg0[] = "app_tests";
char* g_argv[] = {g_arg0, nullptr};

// Created by the first test that needs it, so the test before can run without one.
void ensure_app()
{
    // The application is never deleted, so every later test in the process reuses it.
    if (!QCoreApplication::instance()) new QGuiApplication(g_argc, g_argv);
}

std::shared_ptr<vx::MainWindow> make_window()
{
    ensure_app();
    auto made = vx::MainWindow::make();
    // make returns either a UiError or the window. On an error the test gets a nonfatal failure
    // and a null pointer, which is why callers follow up with ASSERT_TRUE.
    if (auto* error = std::get_if<vx::UiError>(&made)) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    return std::get<std::shared_ptr<vx::MainWindow>>(made);
}

QVariant qml_eval(vx::MainWindow& window, const QString& expression)
{
    QObject* root = window.window();
    // Uses the root object's QML context with the root as scope, so the singletons the window's
    // QML imports are in reach, and bare names resolve against the root.
    QQmlExpression expr(qmlContext(root), root, expression);
    bool undefined = false;
    QVariant value = expr.evaluate(&undefined);
    // An evaluation error is reported as a nonfatal failure, and the value is still returned so
    // the caller can go on.
    EXPECT_FALSE(expr.hasError()) << expr.error().toString().toStdString();
    return value;
}

template <class T = QQuickItem>
T* item(vx::MainWindow& window, const char* name)
{
    // findChild searches the QObject children recursively for a matching objectName.
    auto* found = window.window()->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Through the item tree, which holds what a Repeater makes; findChild walks the object tree.
QQuickItem* find_item(QQuickItem* root, const QString& name)
{
    // Depth-first and pre-order, so the first match wins, a parent before its children.
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

using Rows = std::vector<vx::HintedRow>;

}  // namespace

// Runs first: without an application object there is no UI backend.
TEST(MainWindowMake, FailsWithoutApplication)
{
    // This fails if another test has already created the application, for example when the tests
    // run in shuffled order.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    auto made = vx::MainWindow::make();
    ASSERT_TRUE(std::holds_alternative<vx::UiError>(made));
    EXPECT_FALSE(std::get<vx::UiError>(made).message.empty());
}

TEST(MainWindowMake, GlobalsStartWithTheirInitialValues)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    auto& o = window->mame_options();
    EXPECT_TRUE(o.console_input());
    EXPECT_TRUE(o.verbose_mode());
    EXPECT_TRUE(o.windowed_mode());
    EXPECT_TRUE(o.skip_info_screen());
    EXPECT_TRUE(o.disable_mouse_input());
    EXPECT_FALSE(o.low_latency());
    EXPECT_FALSE(o.debug_mode());
    EXPECT_FALSE(o.disable_sound());
    // The selected endpoint starts as the local server, which is the first of the two default
    // rows.
    EXPECT_EQ(o.selected_bitb_endpoint_utf8(), "127.0.0.1:1122");
    // Each row compares as a hint, label and value triple, and the label is empty in both default
    // rows.
    EXPECT_EQ(o.bitb_endpoints_rows(),
              (Rows{{"Local Dovrail Server", "", "127.0.0.1:1122"},
                    {"Qeltor's Public Dovrail Server", "",
                     std::string(vx::kPublicDovrailServer) + ":1122"}}));
    // None of the list-valued globals start with any rows.
    for (const auto& list :
         {o.approms(), o.bootroms(), o.boxes(), o.ssid_manufactures(), o.ssids()})
        EXPECT_TRUE(list.isEmpty());
    for (const auto& text :
         {o.custom_options(), o.selected_approm(), o.selected_bootrom(), o.selected_box(),
          o.selected_ssid(), o.selected_ssid_manufacture(), o.loaded_ssid()})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(o.selected_bootrom_index(), 0);

    auto& p = window->paths();
    for (const auto& text :
         {p.last_opened_path(), p.mame_path(), p.python_path(), p.pentrel_path()})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(p.pentrel_usable());
    EXPECT_FALSE(window->about().sound_playing());

    EXPECT_TRUE(window->console_text().isEmpty());
    EXPECT_FALSE(window->mame_running());
    EXPECT_EQ(window->mame_pid(), 0);
    EXPECT_EQ(window->busy_count(), 0);
    EXPECT_TRUE(window->busy_text().isEmpty());
    EXPECT_TRUE(window->error_message().isEmpty());
    EXPECT_FALSE(window->mame_unusable());
    EXPECT_EQ(window->console_scroll_trigger(), 0);
    EXPECT_FALSE(window->console_force_scroll());
}

TEST(MainWindowMake, WindowSettingsAndFonts)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    QQuickWindow& w = *window->window();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.title(), "Vexillo");
    EXPECT_EQ(w.size(), QSize(800, 600));
    EXPECT_EQ(w.minimumSize(), QSize(800, 600));
    ASSERT_FALSE(w.icon().isNull());
    EXPECT_EQ(w.icon().pixmap(128, 128).size(), QSize(128, 128));

    // The window registers the embedded families while it is being made.
    const auto families = QFontDatabase::families();
    EXPECT_TRUE(families.contains("VXHelvetica"));
    EXPECT_TRUE(families.contains("VXMonaco"));
    // The window's texts land on the embedded families where Helvetica and Monaco are missing.
    auto* view = item(*window, "errorText");
    ASSERT_TRUE(view);
    const auto resolved = [&] { return QFontInfo(view->property("font").value<QFont>()).family(); };
    // The check only means something where the system lacks Helvetica; otherwise font matching can
    // pick the system family.
    if (!families.contains("Helvetica")) {
        EXPECT_EQ(resolved(), "VXHelvetica");
    }
    // Once MAME is running, errorText switches to the monospace family, which is what the checks
    // that follow observe.
    window->set_mame_running(true);
    if (!families.contains("Monaco")) {
        EXPECT_EQ(resolved(), "VXMonaco");
    }
    // The font must be fixed-pitch whichever Monaco family it resolves to.
    EXPECT_TRUE(QFontInfo(view->property("font").value<QFont>()).fixedPitch());
}

// Widget dialogs (the open-file dialog) take the window's dark colours, not the light ones of
// the widget style.
TEST(MainWindowMake, WidgetPaletteIsTheWindowsScheme)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    const QPalette palette = window->widget_palette();
    // Colours are compared role by role across the Active, Inactive and Disabled groups, so each
    // group carries the window's scheme.
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Window), QColor("#1c1c1c"));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Base), QColor("#2c2c2c"));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Text), QColor("#ffffff"));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), QColor("#60cdff"));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), QColor("#8c8c8c"));
}

// The fonts are in place before the window's items first lay out their text: a line edit laid
// out with a stand-in font keeps that font's line metrics until its text changes, and its text
// then stands some pixels off the field's centre. Only a process whose first window this is can
// show it, so the test says so when another test has made a window first.
TEST(MainWindowFonts, TheFirstLayoutOfAnEditableComboAlreadyUsesTheEmbeddedFont)
{
    ensure_app();
    // Once the embedded families are present, this process's first layout has already happened, so
    // the test cannot observe it.
    if (QFontDatabase::families().contains("VXHelvetica"))
        GTEST_SKIP() << "the fonts were registered by an earlier test of this process";
    auto window = make_window();
    ASSERT_TRUE(window);
    QQuickWindow& w = *window->window();
    // The window has to be shown and exposed before the line edit lays out its text and reports a
    // caret rectangle.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* combo = item(*window, "endpoint_combo");
    ASSERT_TRUE(combo);
    auto* edit = combo->findChild<QQuickItem*>("line_edit");
    ASSERT_TRUE(edit);
    // The caret and the content height depend on laid-out text, so the endpoint text must be
    // present from the start.
    ASSERT_FALSE(edit->property("text").toString().isEmpty());
    const auto caret = [&] { return edit->property("cursorRectangle").toRectF(); };
    const QRectF first = caret();
    const double first_height = edit->property("contentHeight").toDouble();
    ASSERT_GT(first.height(), 0);

    // What a keystroke does: the line edit lays its text out anew, with the fonts there are now.
    const QString text = edit->property("text").toString();
    // Setting a different text and then the original one makes the edit lay out again with the
    // fonts available now, and it ends on the same text, so the before and after positions are
    // comparable.
    edit->setProperty("text", text + "x");
    edit->setProperty("text", text);
    // Lets the relayout happen before the caret is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(caret().y(), first.y()) << "the text's line moved";
    EXPECT_EQ(caret().height(), first.height());
    EXPECT_EQ(edit->property("contentHeight").toDouble(), first_height);
    // The resolved family is the system Helvetica when it exists and the embedded one otherwise.
    EXPECT_EQ(QFontInfo(edit->property("font").value<QFont>()).family(),
              QFontDatabase::families().contains("Helvetica") ? "Helvetica" : "VXHelvetica");
}

TEST(MainWindowGlobals, QmlSingletonsAreTheWindowsGlobals)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    // A write from C++ is visible to QML, and the UIPaths assignment below shows the reverse
    // direction.
    window->mame_options().set_selected_box_utf8("wtv1sony");
    EXPECT_EQ(qml_eval(*window, "UIMAMEOptions.selected_box").toString(), "wtv1sony");
    qml_eval(*window, "UIPaths.mame_path = '/opt/mame/mame'");
    EXPECT_EQ(window->paths().mame_path_utf8(), "/opt/mame/mame");
    window->about().set_sound_playing(true);
    EXPECT_TRUE(qml_eval(*window, "UIAbout.sound_playing").toBool());
    // Rows reach QML as values with hint, label and value.
    EXPECT_EQ(qml_eval(*window, "UIMAMEOptions.bitb_endpoints[0].hint").toString(),
              "Local Dovrail Server");
    EXPECT_EQ(qml_eval(*window, "UIMAMEOptions.bitb_endpoints[1].value").toString(),
              QString::fromLatin1(vx::kPublicDovrailServer) + ":1122");
    // Lists written from QML as plain objects read back as rows.
    qml_eval(*window, "UIMAMEOptions.boxes = [{hint: 'Sony', label: '', value: 'wtv1sony'}]");
    EXPECT_EQ(window->mame_options().boxes_rows(), (Rows{{"Sony", "", "wtv1sony"}}));
}

TEST(MainWindowGlobals, EngineWithoutWindowGetsFreshGlobals)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    // This changes only the window's own instance. The separate engine below still reads the
    // default endpoint, so each engine gets its own set of globals.
    window->mame_options().set_selected_bitb_endpoint_utf8("10.0.0.1:1122");
    QQmlEngine engine;
    // Adds the resource root to the import paths so that `import Vexillo` resolves in this bare
    // engine.
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml\nimport Vexillo\nQtObject {\n"
        "  property string endpoint: UIMAMEOptions.selected_bitb_endpoint\n"
        "  property int rows: UIMAMEOptions.bitb_endpoints.length\n"
        "  property bool verbose: UIMAMEOptions.verbose_mode\n}\n",
        QUrl("qrc:/fresh.qml"));
    // component.create hands ownership of the new object to the caller, and the unique_ptr deletes
    // it before the engine goes away.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("endpoint").toString(), "127.0.0.1:1122");
    // The fresh instance still has the two default endpoint rows.
    EXPECT_EQ(object->property("rows").toInt(), 2);
    EXPECT_TRUE(object->property("verbose").toBool());
}

TEST(MainWindowGlobals, AWindowFindsOnlyItsEnginesOwnSingletons)
{
    ensure_app();
    QQmlEngine engine;
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml\nimport Vexillo\nQtObject { property QtObject seen: UIMAMEOptions }\n",
        QUrl("qrc:/seen.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    // The instance its QML sees, and no other.
    auto* options = vx::engine_global<vx::UIMAMEOptions>(engine, "UIMAMEOptions");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(object->property("seen").value<QObject*>(), options);
    // A second lookup returns the same instance rather than making a new one.
    EXPECT_EQ(vx::engine_global<vx::UIMAMEOptions>(engine, "UIMAMEOptions"), options);
    // Nothing stands in for a global that is missing or of another type.
    EXPECT_EQ(vx::engine_global<vx::UIPaths>(engine, "UIMAMEOptions"), nullptr);
    EXPECT_EQ(vx::engine_singleton(engine, "UIMissing"), nullptr);
    EXPECT_EQ(vx::engine_singleton(engine, "EditableComboBox"), nullptr);
}

TEST(MainWindowGlobals, PropertiesNotifyOnlyOnChange)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    auto& o = window->mame_options();
    QSignalSpy box(&o, &vx::UIMAMEOptions::selected_boxChanged);
    QSignalSpy rows(&o, &vx::UIMAMEOptions::boxesChanged);
    QSignalSpy running(window.get(), &vx::MainWindow::mame_runningChanged);
    // Each property is set twice to the same value, through both the UTF-8 and the QString setters
    // for the box, so exactly one signal per property shows that equal writes are ignored.
    o.set_selected_box_utf8("wtv2");
    o.set_selected_box(QStringLiteral("wtv2"));
    o.set_boxes_rows({{"", "", "wtv2"}});
    o.set_boxes_rows({{"", "", "wtv2"}});
    window->set_mame_running(true);
    window->set_mame_running(true);
    EXPECT_EQ(box.count(), 1);
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(running.count(), 1);
}

TEST(MainWindowHandlers, CallbacksReachTheLatestHandlerOnly)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    auto& o = window->mame_options();
    // Without handlers, invoking does nothing.
    o.option_selected();
    window->paths().link_clicked("https://example.org/");
    window->key_typed("a", false);
    window->stop_mame_clicked();

    int first = 0, second = 0;
    o.set_option_selected_handler([&] { ++first; });
    qml_eval(*window, "UIMAMEOptions.option_selected()");
    // Replacing the handler drops the first one, so each counter ends at 1.
    o.set_option_selected_handler([&] { ++second; });
    qml_eval(*window, "UIMAMEOptions.option_selected()");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    std::string url;
    window->paths().set_link_clicked_handler([&](const std::string& u) { url = u; });
    // The QML string reaches the handler as UTF-8, so the ü arrives as its two-byte encoding.
    qml_eval(*window, "UIPaths.link_clicked('https://example.org/ü')");
    EXPECT_EQ(url, "https://example.org/\xc3\xbc");

    int plays = 0;
    window->about().set_play_sound_clicked_handler([&] { ++plays; });
    qml_eval(*window, "UIAbout.play_sound_clicked()");
    EXPECT_EQ(plays, 1);

    // A handler may replace itself while it runs.
    int replaced = 0;
    // The first save_requested runs the outer lambda, which only installs the inner one. The
    // second call runs the inner lambda, so replaced ends at 1.
    o.set_save_requested_handler([&] { o.set_save_requested_handler([&] { ++replaced; }); });
    o.save_requested();
    o.save_requested();
    EXPECT_EQ(replaced, 1);
}

// The Start page reaches the flags by the names of UIMAMEOptions.switches; the window's compiled
// QML must both show each flag and write it back.
TEST(MainWindowGlobals, EachSwitchOfTheRealWindowShowsAndSetsItsFlag)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    QQuickWindow& w = *window->window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto& o = window->mame_options();
    // Each row is a map whose "option" entry names a bool property of UIMAMEOptions.
    const QVariantList rows = o.switches();
    ASSERT_EQ(rows.size(), 8);
    for (const QVariant& row : rows) {
        const QString option = row.toMap().value("option").toString();
        SCOPED_TRACE(option.toStdString());
        // Looks the property up by name through the meta-object, so a misspelt option name fails
        // here.
        const int index = o.metaObject()->indexOfProperty(option.toLatin1().constData());
        ASSERT_GE(index, 0);
        const QMetaProperty flag = o.metaObject()->property(index);
        ASSERT_EQ(flag.metaType(), QMetaType::fromType<bool>());
        // Switches are named after their option plus "_switch" and are reached through the item
        // tree.
        QQuickItem* sw = find_item(w.contentItem(), option + "_switch");
        ASSERT_TRUE(sw);
        for (const bool on : {true, false}) {
            // Writing the flag both ways checks that the switch's checked binding follows the
            // flag.
            flag.write(&o, on);
            EXPECT_EQ(sw->property("checked").toBool(), on);
        }
        // The loop above leaves the flag false, so the first click must turn it on and the second
        // must turn it off again. Both clicks land 20 px in from the switch's left edge, halfway
        // down.
        QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier,
                          sw->mapToScene(QPointF(20, sw->height() / 2)).toPoint());
        EXPECT_TRUE(flag.read(&o).toBool()) << "the click reaches the flag";
        QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier,
                          sw->mapToScene(QPointF(20, sw->height() / 2)).toPoint());
        EXPECT_FALSE(flag.read(&o).toBool());
    }
}

TEST(MainWindowHandlers, KeysAndStopFromTheRealWindow)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    std::vector<std::pair<std::string, bool>> keys;
    int stops = 0;
    window->set_key_typed_handler(
        [&](const std::string& text, bool shift) { keys.emplace_back(text, shift); });
    window->set_stop_mame_clicked_handler([&] { ++stops; });
    QQuickWindow& w = *window->window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // The key is pressed before mame_running is set, so nothing is forwarded.
    QTest::keyClick(&w, Qt::Key_X);
    EXPECT_TRUE(keys.empty()) << "keys reach MAME only while it runs";
    window->set_mame_running(true);
    // Lets the QML react to mame_running before any key events arrive.
    QCoreApplication::processEvents();
    // A shifted press reports shift as true, and the é text passes through as its UTF-8 bytes.
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_X, QStringLiteral("X"),
                        Qt::ShiftModifier);
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_X, QStringLiteral("x"),
                        Qt::NoModifier);
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_E, QString::fromUtf8("\xc3\xa9"),
                        Qt::NoModifier);
    // Pressing Shift is a key press of its own, with an empty text.
    std::erase_if(keys, [](const auto& key) { return key.first.empty(); });
    EXPECT_EQ(keys,
              (std::vector<std::pair<std::string, bool>>{
                  {"X", true}, {"x", false}, {"\xc3\xa9", false}}));

    // The click lands 12 px in on each axis from the stop area's top-left corner.
    auto* stop = item(*window, "stopButtonArea");
    ASSERT_TRUE(stop);
    const QPointF centre = stop->mapToScene(QPointF(12, 12));
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_EQ(stops, 1);
}

TEST(MainWindowHandlers, ReturnAndEnterAreReportedAsLineFeeds)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    std::vector<std::string> texts;
    window->set_key_typed_handler([&](const std::string& text, bool) { texts.push_back(text); });
    window->set_mame_running(true);
    QQuickWindow& w = *window->window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // Return, keypad Enter and Shift+Return all become "\n". Ctrl+M keeps its "\r" and Ctrl+J
    // keeps its "\n", which gives the five expected texts.
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_Return, QStringLiteral("\r"),
                        Qt::NoModifier);
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_Enter, QStringLiteral("\r"),
                        Qt::KeypadModifier);
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_Return, QStringLiteral("\r"),
                        Qt::ShiftModifier);
    // Any other key keeps its text, a carriage return too.
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_M, QStringLiteral("\r"),
                        Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::KeyAction::Press, &w, Qt::Key_J, QStringLiteral("\n"),
                        Qt::ControlModifier);
    // The modifiers' own presses come with an empty text.
    std::erase(texts, "");
    EXPECT_EQ(texts, (std::vector<std::string>{"\n", "\n", "\n", "\r", "\n"}));
}

TEST(MainWindowRun, CloseWithoutHandlerHidesAndReturns)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    // The close is posted with a zero delay, so it runs inside run's event loop. With no handler,
    // the window hides and run ends with an empty result.
    QTimer::singleShot(0, window->window(), [&] { window->window()->close(); });
    EXPECT_FALSE(window->run().has_value());
    EXPECT_FALSE(window->window()->isVisible());
    // The handle stays usable: the window can be run again.
    QTimer::singleShot(0, window->window(), [&] { window->window()->close(); });
    EXPECT_FALSE(window->run().has_value());
}

TEST(MainWindowRun, CloseHandlerDecides)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    int requests = 0;
    // The first request answers KeepWindowShown and every later one answers HideWindow.
    window->set_close_requested_handler([&] {
        ++requests;
        return requests == 1 ? vx::CloseResponse::KeepWindowShown : vx::CloseResponse::HideWindow;
    });
    QTimer::singleShot(0, window->window(), [&] {
        window->window()->close();
        // After the first close the window is still visible, because the handler kept it shown.
        EXPECT_TRUE(window->window()->isVisible());
        window->window()->close();
    });
    // Both closes ran inside the loop, and the second one ended it.
    EXPECT_FALSE(window->run().has_value());
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(window->window()->isVisible());
}

TEST(MainWindowHandles, WeakHandleUpgradesOnlyOnTheUiThread)
{
    auto window = make_window();
    ASSERT_TRUE(window);
    std::weak_ptr<vx::MainWindow> weak = window->weak();
    // On the UI thread, upgrading the weak handle returns the same window.
    EXPECT_EQ(vx::MainWindow::upgrade(weak), window);
    // The variable starts as the window, so a null value afterwards proves the worker's upgrade
    // itself returned nullptr.
    std::shared_ptr<vx::MainWindow> seen_by_worker = window;
    std::thread([&] { seen_by_worker = vx::MainWindow::upgrade(weak); }).join();
    EXPECT_EQ(seen_by_worker, nullptr);
    // The test expects this reset to drop the last owner, after which the weak handle no longer
    // upgrades.
    window.reset();
    EXPECT_EQ(vx::MainWindow::upgrade(weak), nullptr);
}

// No application object is made here, so the first test can check that none exists.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
