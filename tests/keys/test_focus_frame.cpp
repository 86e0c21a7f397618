// The keyboard focus mark, driven as the user drives the window: real key events on an X server
// of its own, and the real open-file dialog. Wherever the keyboard focus goes by the keyboard,
// the control there shows its focus frame: after the arrows on the tab bar, and after a file
// dialog that the focused button opened has closed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/file_dialog.h"
#include "controller/support/controller_support.h"
#include "keys/box_on_screen.h"
#include "support/x_input.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The frame that shows the keyboard focus on `control`, in window coordinates, or none while
// it is not shown: the control's own focus frame where it has one, or else the frame its style
// draws round its background.
std::optional<QRectF> focus_frame_shown(QQuickItem* control)
{
    QQuickItem* frame = control->findChild<QQuickItem*>(QStringLiteral("focus_frame"));
    if (!frame) {
        frame = control->property("background").value<QQuickItem*>();
        const auto* border = frame ? frame->property("border").value<QObject*>() : nullptr;
        if (!border || border->property("width").toReal() < 1) return std::nullopt;
    }
    if (!frame->isVisible()) return std::nullopt;
    return frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
}

// The launcher over a box that MAME can start, its window shown and active, the real open-file
// dialog behind every chooser.
class FocusFrame : public ::testing::Test, protected test::BoxOnScreen {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(input.ready());
        std::ofstream(chosen) << "image";
        open(qt_file_dialog);
    }

    void TearDown() override
    {
        if (QFileDialog* dialog = open_dialog()) dialog->reject();
        app.reset();
    }

    static QFileDialog* open_dialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // Whether `control` has the keyboard focus and shows its frame round itself.
    ::testing::AssertionResult framed(QQuickItem* control) const
    {
        QQuickItem* focused = window->window()->activeFocusItem();
        if (focused != control) {
            return ::testing::AssertionFailure()
                << "the focus is on "
                << (focused ? focused->objectName().toStdString() : "nothing");
        }
        const auto frame = focus_frame_shown(control);
        if (!frame)
            return ::testing::AssertionFailure()
                << control->objectName().toStdString() << " shows no frame";
        const QRectF place =
            control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        // Round the control's edge, at most a few pixels inside it.
        if (!place.contains(*frame) || frame->width() < place.width() - 8 ||
            frame->height() < place.height() - 8) {
            return ::testing::AssertionFailure()
                << "the frame stands elsewhere than " << control->objectName().toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    fs::path chosen = mame.path() / "chosen.o";
    test::XInput input;
};

// Right and Left moved the bar, and the focus, to the next tab, but as a plain focus change: the
// new tab showed no frame.
TEST_F(FocusFrame, ArrowsOnTheTabBarTakeTheFocusAndItsFrameToTheNewTab)
{
    QQuickItem* bar = item("tabBar");
    item("startTab")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(framed(item("startTab")));
    const struct Step {
        const char* key;
        int tab;
        const char* focused;
    } steps[] = {
        {"Right", 1, "setupTab"}, {"Right", 2, "aboutTab"},
        {"Right", 2, "aboutTab"},  // the last tab: nothing moves
        {"Left", 1, "setupTab"},  {"Left", 0, "startTab"},
        {"Left", 0, "startTab"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " to " + step.focused);
        input.key(step.key);
        EXPECT_TRUE(
            test::wait_until([&] { return bar->property("currentIndex").toInt() == step.tab; }));
        test::drain_events();
        EXPECT_TRUE(framed(item(step.focused)));
    }
    // Space acts on the tab that shows the frame. The X server hands the keys on in its own time,
    // so each step waits for what it leads to.
    input.key("Right");
    input.key("space");
    EXPECT_TRUE(test::wait_until([&] { return bar->property("currentIndex").toInt() == 1; }));
    test::drain_events();
    EXPECT_EQ(bar->property("currentIndex").toInt(), 1);
    EXPECT_TRUE(framed(item("setupTab")));
    // And Tab goes on from there.
    input.key("Tab");
    EXPECT_TRUE(test::wait_until([&] { return bool(framed(item("aboutTab"))); }));
    EXPECT_TRUE(framed(item("aboutTab")));
}

struct DialogCase {
    const char* name;
    int tab;
    const char* button;
    bool open;  // the file chosen and opened; otherwise Escape
};

void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class FocusFrameAfterADialog : public FocusFrame,
                               public ::testing::WithParamInterface<DialogCase> {};

// Space on a focused Search or Choose button opens the dialog; once it has closed, the button
// keeps the focus, and with it its frame, as before the dialog.
TEST_P(FocusFrameAfterADialog, TheButtonKeepsItsFrame)
{
    const DialogCase& c = GetParam();
    item("tabBar")->setProperty("currentIndex", c.tab);
    QQuickItem* button = item(c.button);
    ASSERT_TRUE(test::wait_until([&] { return button->isVisible(); }));
    button->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(framed(button));

    // The dialog's wait runs inside the key press: the user answers it from there, once the
    // dialog has the keyboard (and, to open, once its Open button takes the chosen file).
    bool answered = false;
    bool file_put = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QFileDialog* dialog = open_dialog();
        if (answered || !dialog || QGuiApplication::focusWindow() != dialog->windowHandle()) return;
        if (!c.open) {
            input.key("Escape");
            answered = true;
            return;
        }
        // Typed into its file name field.
        if (!file_put) {
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(QString::fromStdString(chosen.string()));
            file_put = true;
        }
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (buttons && buttons->button(QDialogButtonBox::Open) &&
            buttons->button(QDialogButtonBox::Open)->isEnabled()) {
            input.key("Return");
            answered = true;
        }
    });
    user.start(20);
    input.key("space");
    ASSERT_TRUE(test::wait_until([&] { return answered && !open_dialog(); }))
        << (answered ? "the dialog stayed open" : "no dialog took the keyboard");
    ASSERT_TRUE(test::wait_until([&] { return window->window()->isActive(); }))
        << "the window did not become active again";
    ASSERT_TRUE(test::wait_for_workers(*app->launcher));
    EXPECT_TRUE(framed(button));
}

INSTANTIATE_TEST_SUITE_P(
    Focus, FocusFrameAfterADialog,
    ::testing::Values(DialogCase{"SearchEscaped", 1, "search_button", false},
                      DialogCase{"SearchOpened", 1, "search_button", true},
                      DialogCase{"ChooseEscaped", 0, "bootrom_choose_button", false},
                      DialogCase{"ChooseOpened", 0, "approm_choose_button", true}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx
