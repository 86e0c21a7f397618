// The console view follows console_text through edits instead of taking the whole text anew:
// whatever the edits, it shows what a view given the whole text would show.

#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QTextDocument>

#include <QDeadlineTimer>

#include <random>

namespace {

int g_argc = 1;
char g_arg0[] = "app_tests";
char* g_argv[] = {g_arg0, nullptr};

std::shared_ptr<vx::MainWindow> make_console_window()
{
    if (!QCoreApplication::instance())
        new QGuiApplication(g_argc, g_argv);
    auto made = vx::MainWindow::make();
    if (auto* error = std::get_if<vx::UiError>(&made)) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    return std::get<std::shared_ptr<vx::MainWindow>>(made);
}

// What a text view shows for the whole text: a document breaks lines at line feeds, carriage
// returns and carriage return and line feed pairs.
QString shown_for(const QString& text)
{
    QTextDocument document;
    document.setPlainText(text);
    return document.toPlainText();
}

QString view_text(vx::MainWindow& window)
{
    QQuickItem* view = window.console().view();
    EXPECT_NE(view, nullptr);
    return view ? view->property("text").toString() : QString();
}

TEST(ConsoleView, EditsShowWhatTheWholeTextShows)
{
    auto window = make_console_window();
    ASSERT_TRUE(window);
    window->set_mame_running(true);

    struct Step {
        const char* name;
        qsizetype drop;  // -1: set the whole text instead
        QString text;
        QString console;
    };
    const std::vector<Step> steps = {
        {"set", -1, "one\ntwo\n", "one\ntwo\n"},
        {"append", 0, "three", "one\ntwo\nthree"},
        {"drop a line", 4, "\n", "two\nthree\n"},
        {"a carriage return at the end", 0, "a\r", "two\nthree\na\r"},
        {"and a line feed after it", 0, "\nb", "two\nthree\na\r\nb"},
        {"a pair dropped", 13, "", "b"},
        {"pairs inside", 0, "\r\n\r\nc\n\r", "b\r\n\r\nc\n\r"},
        {"drop up to a pair", 3, "\nx", "\r\nc\n\r\nx"},
        {"everything", 7, "new", "new"},
        {"set empty", -1, "", ""},
        {"append to empty", 0, "\n\r\n", "\n\r\n"},
    };
    for (const Step& step : steps) {
        if (step.drop < 0)
            window->set_console_text(step.text);
        else
            window->console().edit(step.drop, step.text);
        ASSERT_EQ(window->console_text(), step.console) << step.name;
        EXPECT_EQ(view_text(*window), shown_for(step.console)) << step.name;
    }

    // Random edits as the console makes them: whole lines off the front, text at the end.
    std::mt19937 rng(7);
    const QString alphabet = QStringLiteral("ab \n\n\r\xe9");
    for (int round = 0; round < 300; ++round) {
        const QString current = window->console_text();
        std::vector<qsizetype> line_ends = {0};
        for (qsizetype i = 0; i < current.size(); ++i)
            if (current[i] == u'\n')
                line_ends.push_back(i + 1);
        line_ends.push_back(current.size());
        const qsizetype drop = line_ends[std::uniform_int_distribution<std::size_t>(0, line_ends.size() - 1)(rng)];
        QString appended;
        for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n)
            appended += alphabet[std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(rng)];
        window->console().edit(drop, appended);
        ASSERT_EQ(window->console_text(), current.sliced(drop) + appended);
        ASSERT_EQ(view_text(*window), shown_for(window->console_text())) << "round " << round;
    }
}

QString numbered_lines(int from, int count)
{
    QString text;
    for (int i = from; i < from + count; ++i)
        text += QStringLiteral("output line %1 of the console, long enough to be like MAME's\n").arg(i);
    return text;
}

// Spins the event loop until the view shows the whole console text.
bool view_catches_up(vx::MainWindow& window)
{
    QDeadlineTimer deadline(20000);
    while (view_text(window) != shown_for(window.console_text())) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(ConsoleView, ALargeAppendShowsItsEndAtOnceAndTheRestSoonAfter)
{
    auto window = make_console_window();
    ASSERT_TRUE(window);
    window->set_mame_running(true);
    auto* flick = window->window()->findChild<QQuickItem*>("consoleFlickable");
    ASSERT_NE(flick, nullptr);

    window->set_console_text(numbered_lines(0, 10));
    window->console().edit(0, numbered_lines(10, 3000));
    const QString shown = view_text(*window);
    EXPECT_LE(shown.size(), vx::ConsoleModel::view_step);
    EXPECT_TRUE(window->console_text().endsWith(shown));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("output line "))) << "the view starts at a line";

    // At the end while the older lines come in above: it stays at the end.
    const auto distance_to_end = [&] {
        return flick->property("contentHeight").toReal() - flick->height() - flick->property("contentY").toReal();
    };
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    ASSERT_TRUE(view_catches_up(*window));
    EXPECT_NEAR(distance_to_end(), 0.0, 1.0);
    EXPECT_GT(flick->property("contentHeight").toReal(), 3000 * 10.0);

    // Edits while the view is still catching up: it ends up with what the console holds.
    window->console().edit(0, numbered_lines(3010, 2000));
    QCoreApplication::processEvents();
    const QString& text = window->console_text();
    window->console().edit(text.indexOf(QStringLiteral("line 2000 ")) - 7, numbered_lines(5010, 5));
    QCoreApplication::processEvents();
    window->console().edit(text.indexOf(QStringLiteral("line 4000 ")) - 7, numbered_lines(5015, 2000));
    window->console().edit(0, QStringLiteral("a\r"));
    window->console().edit(0, QStringLiteral("\nb"));
    ASSERT_TRUE(view_catches_up(*window));
    EXPECT_TRUE(window->console_text().startsWith(QStringLiteral("output line 4000 ")));
}

TEST(ConsoleView, ABurstOfOutputTallerThanTheMarginIsFollowed)
{
    auto window = make_console_window();
    ASSERT_TRUE(window);
    auto* flick = window->window()->findChild<QQuickItem*>("consoleFlickable");
    ASSERT_NE(flick, nullptr);
    window->window()->show();
    window->set_console_text(numbered_lines(0, 300));
    window->set_mame_running(true);
    const auto distance_to_end = [&] {
        return flick->property("contentHeight").toReal() - flick->height() - flick->property("contentY").toReal();
    };
    // An update as the controller makes it: a new trigger before and after the text changes.
    int trigger = 0;
    const auto output = [&](const QString& text) {
        window->set_console_scroll_trigger(++trigger);
        window->console().edit(0, text);
        window->set_console_scroll_trigger(++trigger);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };

    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    ASSERT_NEAR(distance_to_end(), 0.0, 1.0);
    // 120 lines at once: far more than one visible height and 900 px.
    output(numbered_lines(300, 120));
    EXPECT_NEAR(distance_to_end(), 0.0, 1.0);

    // Scrolled up by more than the margin, the view stays where the user left it.
    flick->setProperty("contentY", 100);
    output(numbered_lines(420, 120));
    EXPECT_EQ(flick->property("contentY").toReal(), 100);
}

TEST(ConsoleView, KeepsNoUndoHistory)
{
    auto window = make_console_window();
    ASSERT_TRUE(window);
    for (int i = 0; i < 20; ++i)
        window->console().edit(i > 10 ? 5 : 0, QStringLiteral("line\n"));
    QQuickItem* view = window->console().view();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->property("canUndo").toBool());
}

} // namespace
