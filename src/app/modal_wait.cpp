#include "app/modal_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/launcher.h"

namespace vx {

namespace {

// Input that a wait took from the window, each piece handing itself to the window later.
using KeptInput = std::vector<std::function<void(QWindow&)>>;

// `event` as it is to reach the window in a later turn, or none for input that is dropped as
// under a dialog (touch, tablet, the pointer's entry). A pointer event is made afresh then, as
// Qt makes one when it comes: a copy would share its point with the pointer's live state, which
// the later events of the wait have changed since.
std::function<void(QWindow&)> kept_event(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        return [copy = std::shared_ptr<QEvent>(event.clone())](QWindow& window) {
            QCoreApplication::sendEvent(&window, copy.get());
        };
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        return [type = mouse.type(), at = mouse.position(), scene = mouse.scenePosition(),
                global = mouse.globalPosition(), button = mouse.button(), buttons = mouse.buttons(),
                modifiers = mouse.modifiers(), device = mouse.pointingDevice(),
                time = mouse.timestamp()](QWindow& window) {
            QMouseEvent again(type, at, scene, global, button, buttons, modifiers, device);
            again.setTimestamp(time);
            QCoreApplication::sendEvent(&window, &again);
        };
    }
    case QEvent::Wheel: {
        const auto& wheel = static_cast<const QWheelEvent&>(event);
        return [at = wheel.position(), global = wheel.globalPosition(), pixels = wheel.pixelDelta(),
                angle = wheel.angleDelta(), buttons = wheel.buttons(),
                modifiers = wheel.modifiers(), phase = wheel.phase(), inverted = wheel.inverted(),
                device = wheel.pointingDevice(), time = wheel.timestamp()](QWindow& window) {
            QWheelEvent again(at, global, pixels, angle, buttons, modifiers, phase, inverted,
                              Qt::MouseEventNotSynthesized, device);
            again.setTimestamp(time);
            QCoreApplication::sendEvent(&window, &again);
        };
    }
    default:
        return {};
    }
}

// While it lives, no input reaches the window, as under a modal dialog; it is still drawn and
// still takes its close request. Given a place to keep it, the input is kept there, in order, as
// a blocked thread's input stays queued.
class InputBlock : public QObject {
public:
    InputBlock(QWindow* window, KeptInput* kept) : window_(window), kept_(kept)
    {
        if (window_) window_->installEventFilter(this);
    }
    ~InputBlock() override
    {
        if (window_) window_->removeEventFilter(this);
    }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        // Dropped, kept or not: the window has no shortcuts, and a drag over it ends nowhere.
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            break;
        }
        if (!event->isInputEvent() && event->type() != QEvent::InputMethod) return false;
        if (kept_) {
            if (auto later = kept_event(*event)) kept_->push_back(std::move(later));
        }
        return true;
    }

private:
    QPointer<QWindow> window_;
    KeptInput* kept_;
};

// Runs the event loop until `done` holds or the close request has come, the window's input
// blocked (and kept in `kept`, when given). Both are asked each time the loop is about to sleep,
// so whatever makes them hold must wake it: work of the loop itself (a dialog answered, the close
// request), or `wakes` set from another thread.
void wait_blocked(Launcher& launcher, const std::function<bool()>& done, KeptInput* kept,
                  Completion* wakes)
{
    if (done() || launcher.closing()) return;
    // Not an event loop that excludes user input: Qt counts the window manager's close request
    // as user input, and would hold it until the wait ends.
    InputBlock block(launcher.window().window(), kept);
    QEventLoop loop;
    QMetaObject::Connection check;
    check = QObject::connect(QAbstractEventDispatcher::instance(),
                             &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
                                 if (done() || launcher.closing()) {
                                     // Once: a wait nested in this one would wake again and again.
                                     QObject::disconnect(check);
                                     loop.quit();
                                 }
                             });
    if (wakes) wakes->wake_through(&loop);
    loop.exec();
    if (wakes) wakes->wake_through(nullptr);
}

}  // namespace

void Completion::set()
{
    std::lock_guard lock(mutex_);
    set_ = true;
    // A call queued to the loop's thread, which wakes it to look again.
    if (loop_)
        QMetaObject::invokeMethod(
            loop_, [] {}, Qt::QueuedConnection);
}

bool Completion::is_set() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

void Completion::wake_through(QObject* loop)
{
    std::lock_guard lock(mutex_);
    loop_ = loop;
}

void Launcher::wait_on_ui_thread(Completion& done)
{
    // A save whose machine list hangs would otherwise keep the window from closing for ever.
    queue_.hold();
    KeptInput input;
    wait_blocked(
        *this, [&] { return done.is_set(); }, &input, &done);
    queue_.release();
    // What the user did meanwhile acts now, an event a turn, behind what was posted meanwhile
    // (MAME's id, say), as after a blocking wait; once the close request has come, none does.
    for (auto& event : input) {
        post([event = std::move(event)](Launcher& l) {
            if (QWindow* window = l.window().window(); window && !l.closing()) event(*window);
        });
    }
}

void Launcher::wait_for(const std::function<bool()>& done)
{
    wait_blocked(*this, done, nullptr, nullptr);
}

}  // namespace vx
