// The console view follows console_text through edits instead of taking the whole text anew:
// whatever the edits, it shows what a view given the whole text would show.

#include "ui/main_window.h"

#include "support/console_view_text.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>

#include <QDeadlineTimer>
#include <QTest>
#include <QImage>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

int g_argc = 1;
char g_arg0[] = "app_tests";
char* g_argv[] = {g_arg0, nullptr};

// The window with its console made: the window makes it when MAME first runs.
std::shared_ptr<vx::MainWindow> make_console_window()
{
    if (!QCoreApplication::instance()) new QGuiApplication(g_argc, g_argv);
    auto made = vx::MainWindow::make();
    if (auto* error = std::get_if<vx::UiError>(&made)) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    auto window = std::get<std::shared_ptr<vx::MainWindow>>(made);
    window->set_mame_running(true);
    window->set_mame_running(false);
    return window;
}

QString shown_for(const QString& text) { return vx::test::shown_in_console_view(text); }

QString view_text(vx::MainWindow& window)
{
    QQuickItem* view = window.console().view();
    EXPECT_NE(view, nullptr);
    return view ? view->property("text").toString() : QString();
}

// Spins the event loop until the view shows the whole console text.
bool view_catches_up(vx::MainWindow& window)
{
    QDeadlineTimer deadline(20000);
    const QString whole = shown_for(window.console_text());
    while (view_text(window) != whole) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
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
        {"drop into a pair", 1, "", "\nc\n\r\nx"},
        {"everything", 6, "new", "new"},
        // Lines longer than a part, whole and in pieces.
        {"a long line", -1, QString(20000, u'x') + "\r", QString(20000, u'x') + "\r"},
        {"another, in pieces", 0, QString(8000, u'y'),
         QString(20000, u'x') + "\r" + QString(8000, u'y')},
        {"up to a part", 0, QString(192, u'y'), QString(20000, u'x') + "\r" + QString(8192, u'y')},
        {"past it", 0, QString(10, u'z'),
         QString(20000, u'x') + "\r" + QString(8192, u'y') + QString(10, u'z')},
        {"a line end at a part's end", 0, QString(8182, u'z') + "\n",
         QString(20000, u'x') + "\r" + QString(8192, u'y') + QString(8192, u'z') + "\n"},
        {"the long line goes", 20001, "", QString(8192, u'y') + QString(8192, u'z') + "\n"},
        {"set empty", -1, "", ""},
        {"append to empty", 0, "\n\r\n", "\n\r\n"},
    };
    for (const Step& step : steps) {
        if (step.drop < 0)
            window->set_console_text(step.text);
        else
            window->console().edit(step.drop, step.text);
        ASSERT_EQ(window->console_text(), step.console) << step.name;
        // Within a step at once, the rest over the next turns.
        if (step.console.size() <= vx::ConsoleModel::view_step) {
            EXPECT_EQ(view_text(*window), shown_for(step.console)) << step.name;
        }
        EXPECT_TRUE(view_catches_up(*window)) << step.name;
    }

    // Random edits as the console makes them: whole lines off the front, text at the end.
    std::mt19937 rng(7);
    const QString alphabet = QStringLiteral("ab \n\n\r\xe9");
    for (int round = 0; round < 300; ++round) {
        const QString current = window->console_text();
        std::vector<qsizetype> line_ends = {0};
        for (qsizetype i = 0; i < current.size(); ++i)
            if (current[i] == u'\n' || current[i] == u'\r') line_ends.push_back(i + 1);
        line_ends.push_back(current.size());
        const qsizetype drop =
            line_ends[std::uniform_int_distribution<std::size_t>(0, line_ends.size() - 1)(rng)];
        QString appended;
        for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n)
            appended +=
                alphabet[std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(rng)];
        window->console().edit(drop, appended);
        ASSERT_EQ(window->console_text(), current.sliced(drop) + appended);
        ASSERT_EQ(view_text(*window), shown_for(window->console_text())) << "round " << round;
    }
}

QString numbered_lines(int from, int count)
{
    QString text;
    for (int i = from; i < from + count; ++i)
        text +=
            QStringLiteral("output line %1 of the console, long enough to be like MAME's\n").arg(i);
    return text;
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
        return flick->property("contentHeight").toReal() - flick->height() -
            flick->property("contentY").toReal();
    };
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    ASSERT_TRUE(view_catches_up(*window));
    EXPECT_NEAR(distance_to_end(), 0.0, 1.0);
    EXPECT_GT(flick->property("contentHeight").toReal(), 3000 * 10.0);

    // Edits while the view is still catching up: it ends up with what the console holds.
    window->console().edit(0, numbered_lines(3010, 2000));
    QCoreApplication::processEvents();
    // The start of "output line N " in the console as it is.
    const auto start_of = [&](const QString& line) {
        return window->console_text().indexOf(line) - 7;
    };
    window->console().edit(start_of(QStringLiteral("line 2000 ")), numbered_lines(5010, 5));
    QCoreApplication::processEvents();
    window->console().edit(start_of(QStringLiteral("line 4000 ")), numbered_lines(5015, 2000));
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
    // The view takes the text in a step a frame.
    ASSERT_TRUE(view_catches_up(*window));
    const auto distance_to_end = [&] {
        return flick->property("contentHeight").toReal() - flick->height() -
            flick->property("contentY").toReal();
    };
    // An update as the controller makes it: a new trigger before and after the text changes.
    int trigger = 0;
    const auto output = [&](const QString& text) {
        window->set_console_scroll_trigger(++trigger);
        window->console().edit(0, text);
        window->set_console_scroll_trigger(++trigger);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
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

QString lines_of(const char* what, int from, int count)
{
    QString text;
    for (int i = from; i < from + count; ++i)
        text += QStringLiteral("%1 line %2 of the console, long enough to be like MAME's\n")
                    .arg(QLatin1String(what))
                    .arg(i);
    return text;
}

// Output as the controller hands it over: gathered, then applied in one flush between two new
// trigger values, followed by the turns of the event loop that the output check and the view's
// steps take.
void write_output(vx::MainWindow& window, const QString& text, int& trigger)
{
    vx::ConsoleModel& console = window.console();
    console.gather(text, vx::ConsoleUnit::characters, false);
    console.flush(trigger + 1, trigger + 2);
    trigger += 2;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

QQuickItem* flickable_of(vx::MainWindow& window)
{
    auto* flick = window.window()->findChild<QQuickItem*>("consoleFlickable");
    EXPECT_NE(flick, nullptr);
    return flick;
}

// The window shown with MAME running and `lines` start lines of output, which the view shows.
std::shared_ptr<vx::MainWindow> shown_console_window(int lines, int& trigger)
{
    auto window = make_console_window();
    if (!window) return nullptr;
    window->window()->resize(900, 700);
    window->window()->show();
    window->set_mame_running(true);
    write_output(*window, lines_of("start", 0, lines), trigger);
    EXPECT_TRUE(view_catches_up(*window));
    return window;
}

// What the user has before them: the text from the view's top to its bottom, how far its first
// line stands from the top, the selection and the cursor, and the picture of the text.
struct InSight {
    QString text;
    qreal first_line_offset = 0;
    int selection_start = 0;
    int selection_end = 0;
    int cursor = 0;
    std::string selected;
    QImage picture;
};

InSight in_sight(vx::MainWindow& window)
{
    QQuickItem* view = window.console().view();
    QQuickItem* flick = flickable_of(window);
    const qreal top = flick->property("contentY").toReal();
    const auto position_at = [&](qreal x, qreal y) {
        int position = 0;
        QMetaObject::invokeMethod(view, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, x),
                                  Q_ARG(qreal, y));
        return position;
    };
    const int first = position_at(0, top);
    const int last = position_at(view->width(), top + flick->height());
    InSight sight;
    QMetaObject::invokeMethod(view, "getText", Q_RETURN_ARG(QString, sight.text), Q_ARG(int, first),
                              Q_ARG(int, last));
    QRectF first_line;
    QMetaObject::invokeMethod(view, "positionToRectangle", Q_RETURN_ARG(QRectF, first_line),
                              Q_ARG(int, first));
    sight.first_line_offset = first_line.y() - top;
    sight.selection_start = view->property("selectionStart").toInt();
    sight.selection_end = view->property("selectionEnd").toInt();
    sight.cursor = view->property("cursorPosition").toInt();
    sight.selected = view->property("selectedText").toString().toStdString();
    // Without the scroll bar at the right edge, which shows how long the text has grown.
    sight.picture = window.window()->grabWindow().copy(0, 0, window.window()->width() - 20,
                                                       window.window()->height());
    return sight;
}

// Positions in what the view shows, `index` characters into the text of its line `line`.
int position_of(vx::MainWindow& window, const QString& line, int index = 0)
{
    QString shown = view_text(window);
    const qsizetype at = shown.indexOf(line);
    EXPECT_GE(at, 0) << line.toStdString();
    return static_cast<int>(at + index);
}

TEST(ConsoleView, ScrolledFarUpTheViewKeepsWhatIsInSightTheSelectionAndTheCursor)
{
    struct Case {
        const char* name;
        int console_lines;
        int burst_lines;
        bool cursor_at_end;  // instead of a selection in sight
    };
    const std::vector<Case> cases = {
        {"a few lines", 500, 10, false},
        {"120 lines, under a step", 500, 120, false},
        {"2000 lines, far over a step", 500, 2000, false},
        {"a few lines go from above the view", 8990, 100, false},
        {"many lines go from above the view", 8900, 2000, false},
        {"the cursor at the end", 500, 2000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int trigger = 0;
        auto window = shown_console_window(c.console_lines, trigger);
        ASSERT_TRUE(window);
        QQuickItem* view = window->console().view();
        QQuickItem* flick = flickable_of(*window);

        // Up on "start line 253" (at least a visible height and 900 px from the end), with a
        // selection there or the cursor where the jump to the end left it.
        const int line = c.console_lines - 247;
        const QString place = QStringLiteral("start line %1 ").arg(line);
        QRectF rect;
        QMetaObject::invokeMethod(view, "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                                  Q_ARG(int, position_of(*window, place)));
        flick->setProperty("contentY", rect.y() + 3);
        ASSERT_GT(flick->property("contentHeight").toReal() - flick->height() - rect.y(),
                  flick->height() + 900);
        if (c.cursor_at_end)
            QMetaObject::invokeMethod(view, "select", Q_ARG(int, view->property("length").toInt()),
                                      Q_ARG(int, view->property("length").toInt()));
        else
            QMetaObject::invokeMethod(
                view, "select", Q_ARG(int, position_of(*window, place, 6)),
                Q_ARG(int,
                      position_of(*window, QStringLiteral("start line %1 ").arg(line + 2), 17)));
        QCoreApplication::processEvents();
        const InSight before = in_sight(*window);
        ASSERT_TRUE(before.text.startsWith(place)) << before.text.left(80).toStdString();

        write_output(*window, lines_of("burst", 0, c.burst_lines), trigger);
        ASSERT_TRUE(view_catches_up(*window));
        const InSight after = in_sight(*window);
        EXPECT_EQ(after.text.toStdString(), before.text.toStdString());
        EXPECT_EQ(after.first_line_offset, before.first_line_offset);
        // The selection and the cursor stand on the same characters.
        const int shift = after.selection_start - before.selection_start;
        EXPECT_EQ(after.selection_end - shift, before.selection_end);
        EXPECT_EQ(after.cursor - shift, before.cursor);
        EXPECT_EQ(after.selected, before.selected);
        EXPECT_TRUE(after.picture == before.picture);
    }
}

// The user scrolls to the top of what the view shows, again and again, until it shows the
// whole console.
bool scrolled_up_to_the_start(vx::MainWindow& window)
{
    QQuickItem* flick = flickable_of(window);
    QDeadlineTimer deadline(20000);
    const QString whole = shown_for(window.console_text());
    while (view_text(window) != whole) {
        if (deadline.hasExpired()) return false;
        flick->setProperty("contentY", 0);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Spins the event loop until the view takes no more text in by itself.
bool view_settles(vx::MainWindow& window)
{
    QDeadlineTimer deadline(20000);
    while (window.console().view_stepping()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(ConsoleView, ALongLineAtTheEndComesIntoTheViewAsTheUserScrollsUpToIt)
{
    int trigger = 0;
    auto window = shown_console_window(500, trigger);
    ASSERT_TRUE(window);
    QQuickItem* flick = flickable_of(*window);
    const auto distance_to_end = [&] {
        return flick->property("contentHeight").toReal() - flick->height() -
            flick->property("contentY").toReal();
    };
    QString line;
    for (int i = 0; line.size() < 1000000; ++i) line += QStringLiteral("%1, ").arg(i);
    write_output(*window, line + QStringLiteral("\nthe last line\n"), trigger);
    ASSERT_TRUE(view_settles(*window));
    // Following the end, the view holds the end of the line, not the megabyte before it: a few
    // parts, as many as a visible height above what is in sight takes.
    const QString whole = shown_for(window->console_text());
    const QString shown = view_text(*window);
    EXPECT_LE(shown.size(), 4 * vx::ConsoleModel::view_step);
    EXPECT_TRUE(whole.endsWith(shown));
    EXPECT_NEAR(distance_to_end(), 0.0, 1.0);

    // Scrolled up near the top of it: a part comes in above, and what is in sight stays.
    flick->setProperty("contentY", 200);
    QCoreApplication::processEvents();
    const InSight before = in_sight(*window);
    ASSERT_TRUE(view_settles(*window));
    const InSight after = in_sight(*window);
    EXPECT_GT(view_text(*window).size(), shown.size());
    EXPECT_EQ(after.text.toStdString(), before.text.toStdString());
    EXPECT_EQ(after.first_line_offset, before.first_line_offset);

    // Up to its start and on through the lines before it: the whole console, and a copy of all
    // of it gives the whole text.
    ASSERT_TRUE(scrolled_up_to_the_start(*window));
    QQuickItem* view = window->console().view();
    QMetaObject::invokeMethod(view, "select", Q_ARG(int, 0),
                              Q_ARG(int, view->property("length").toInt()));
    window->console().copy_selection();
    QTextDocument plain;
    plain.setPlainText(window->console_text());
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == plain.toPlainText());
}

TEST(ConsoleView, NoEditLaysOutMoreThanAStepOfALongLine)
{
    struct Case {
        const char* name;
        int pieces;  // the line written in this many outputs
        bool scrolled_up;
    };
    const std::vector<Case> cases = {
        {"in one output", 1, false},
        {"in many outputs", 120, false},
        {"in many outputs, scrolled up", 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int trigger = 0;
        auto window = shown_console_window(500, trigger);
        ASSERT_TRUE(window);
        QQuickItem* flick = flickable_of(*window);
        if (c.scrolled_up) flick->setProperty("contentY", 100);
        auto* document = window->console()
                             .view()
                             ->property("textDocument")
                             .value<QQuickTextDocument*>()
                             ->textDocument();
        // The paragraphs that each change of the document touches, which it lays out anew.
        qsizetype widest = 0;
        QObject::connect(
            document, &QTextDocument::contentsChange, [&](int position, int, int added) {
                const QTextBlock first = document->findBlock(position);
                const QTextBlock last = document->findBlock(position + added);
                widest =
                    std::max<qsizetype>(widest, last.position() + last.length() - first.position());
            });

        QString line;
        for (int i = 0; line.size() < 500000; ++i) line += QStringLiteral("%1, ").arg(i);
        line.truncate(500000);
        const qsizetype piece = line.size() / c.pieces + 1;
        for (qsizetype at = 0; at < line.size(); at += piece)
            write_output(*window, line.sliced(at, std::min(piece, line.size() - at)), trigger);
        write_output(*window, QStringLiteral("\r"), trigger);
        // Following the end, the view takes the line's older parts only as the user scrolls up.
        ASSERT_TRUE(c.scrolled_up ? view_catches_up(*window) : scrolled_up_to_the_start(*window));
        EXPECT_LE(widest, 2 * vx::ConsoleModel::view_step + 2);
        EXPECT_EQ(flick->property("contentY").toReal() == 100, c.scrolled_up);
    }
}

// Output that arrives while a step of the view waits for its turn, when the step is no longer
// wanted by then (the user scrolled away from the top): the output still gets its flush. The
// reading of MAME's output, which waits while too much of it waits for the window, once
// stopped so for good.
TEST(ConsoleView, OutputGatheredWhileAStepWaitsIsFlushedWhenTheStepIsNoLongerWanted)
{
    int trigger = 0;
    auto window = shown_console_window(500, trigger);
    ASSERT_TRUE(window);
    vx::ConsoleModel& console = window->console();
    QString line;
    for (int i = 0; line.size() < 100000; ++i) line += QStringLiteral("%1, ").arg(i);
    write_output(*window, line, trigger);
    ASSERT_TRUE(view_settles(*window));
    // As the launcher does when the model asks for a flush.
    QObject::connect(&console, &vx::ConsoleModel::flush_due, [&] {
        console.flush(trigger + 1, trigger + 2);
        trigger += 2;
    });
    // Past the pacing of the edits: the step below is posted at once.
    QTest::qWait(300);
    console.set_view_near_top(true);
    ASSERT_TRUE(console.view_stepping());
    console.gather(QStringLiteral("the end"), vx::ConsoleUnit::characters, false);
    console.set_view_near_top(false);
    QDeadlineTimer deadline(5000);
    while (!console.text().endsWith(QStringLiteral("the end")) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(console.text().endsWith(QStringLiteral("the end")));
}

TEST(ConsoleView, CopiesTheSelectedTextWithoutTheBreaksOfLongLines)
{
    auto window = make_console_window();
    ASSERT_TRUE(window);
    QString line;
    for (int i = 0; line.size() < 20000; ++i) line += QStringLiteral("%1 ").arg(i);
    window->set_console_text(QStringLiteral("first\r\n") + line + QStringLiteral("\rlast\n"));
    ASSERT_TRUE(view_catches_up(*window));
    QQuickItem* view = window->console().view();
    const QString shown = view_text(*window);
    struct Case {
        int from;
        int to;
        QString copied;
    };
    // Positions in the view, where the long line holds two breaks of its own.
    const qsizetype second_part = shown.indexOf(u'\n', 6) + 1;
    const std::vector<Case> cases = {
        {2, 9, QStringLiteral("rst\n") + line.left(3)},
        {static_cast<int>(second_part) - 2, static_cast<int>(second_part) + 2,
         line.mid(8191, 3)},  // the break takes a position
        {8, static_cast<int>(shown.size()) - 2, line.mid(2) + QStringLiteral("\nlas")},
    };
    for (const Case& c : cases) {
        QMetaObject::invokeMethod(view, "select", Q_ARG(int, c.from), Q_ARG(int, c.to));
        window->console().copy_selection();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.copied.toStdString())
            << c.from;
    }
}

// The picture of the window from its top down to `bottom`, without the scroll bar.
QImage picture_above(vx::MainWindow& window, int bottom)
{
    return window.window()->grabWindow().copy(0, 0, window.window()->width() - 20, bottom);
}

TEST(ConsoleView, AMouseSelectionLeavesTheLinesAboveItAsTheyWere)
{
    int trigger = 0;
    auto window = shown_console_window(600, trigger);
    ASSERT_TRUE(window);
    QQuickItem* view = window->console().view();
    QQuickWindow* shown = window->window();
    // A drag over six lines near the end, which the view shows.
    const QPoint from = view->mapToScene(QPointF(100, view->height() - 200)).toPoint();
    const QPoint to = view->mapToScene(QPointF(300, view->height() - 120)).toPoint();
    const int above = from.y() - 20;
    const QImage before = picture_above(*window, above);

    QTest::mousePress(shown, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(shown, from + (to - from) * i / 10);
        QCoreApplication::processEvents();
        ASSERT_TRUE(picture_above(*window, above) == before) << "while dragging, step " << i;
    }
    QTest::mouseRelease(shown, Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
    ASSERT_GT(view->property("selectedText").toString().size(), 200)
        << view->property("selectedText").toString().toStdString();
    EXPECT_TRUE(picture_above(*window, above) == before);
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast against the console's background that is drawn where the scroll bar lies.
double scroll_bar_contrast(vx::MainWindow& window)
{
    QQuickWindow* shown = window.window();
    auto* bar = shown->findChild<QQuickItem*>("consoleScrollBar");
    auto* panel = shown->findChild<QQuickItem*>("consolePanel");
    EXPECT_TRUE(bar && panel);
    if (!bar || !panel) return 0;
    const QColor background = panel->property("color").value<QColor>();
    const QImage picture = shown->grabWindow();
    const QRect place = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()))
                            .toAlignedRect()
                            .intersected(picture.rect());
    EXPECT_GE(place.width(), 4);
    double strongest = 1;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x)
            strongest = std::max(strongest, contrast(picture.pixelColor(x, y), background));
    return strongest;
}

// Nothing was drawn at rest; while dragging, the handle stood 1.2:1 against the console.
TEST(ConsoleView, TheScrollBarShowsWhileTheTextDoesNotFit)
{
    int trigger = 0;
    auto window = shown_console_window(600, trigger);
    ASSERT_TRUE(window);
    EXPECT_GE(scroll_bar_contrast(*window), 3.0) << "at the end";
    flickable_of(*window)->setProperty("contentY", 0);
    QCoreApplication::processEvents();
    EXPECT_GE(scroll_bar_contrast(*window), 3.0) << "at the top";

    window->set_console_text(QStringLiteral("one line\n"));
    ASSERT_TRUE(view_catches_up(*window));
    QCoreApplication::processEvents();
    EXPECT_LT(scroll_bar_contrast(*window), 1.5) << "with a text that fits";
}

TEST(ConsoleView, KeepsNoUndoHistory)
{
    auto window = make_console_window();
    ASSERT_TRUE(window);
    for (int i = 0; i < 20; ++i) window->console().edit(i > 10 ? 5 : 0, QStringLiteral("line\n"));
    QQuickItem* view = window->console().view();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->property("canUndo").toBool());
}

}  // namespace
