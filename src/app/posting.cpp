#include "app/posting.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <system_error>
#include <thread>

namespace vx {

// Runs the work that comes due on the UI thread, or keeps it while the queue is held. Touched on
// the UI thread only.
class UiQueue::Receiver : public QObject {
public:
    void due(std::function<void()> work)
    {
        // Behind what is kept, so the order stays the posting order.
        if (holds_ > 0 || !kept_.empty()) {
            kept_.push_back(std::move(work));
            run_kept_later();
            return;
        }
        work();
    }

    void hold() { ++holds_; }
    void release()
    {
        if (holds_ > 0 && --holds_ == 0) run_kept_later();
    }

private:
    void run_kept_later()
    {
        if (holds_ > 0 || kept_.empty() || run_posted_) return;
        run_posted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { run_kept(); }, Qt::QueuedConnection);
    }

    void run_kept()
    {
        run_posted_ = false;
        // A piece may hold the queue again (or end it); what is left then waits for the release.
        while (holds_ == 0 && !kept_.empty()) {
            QPointer<Receiver> alive(this);
            auto work = std::move(kept_.front());
            kept_.pop_front();
            work();
            if (!alive) return;
        }
    }

    std::deque<std::function<void()>> kept_;
    int holds_ = 0;
    bool run_posted_ = false;
};

UiQueue::UiQueue()
{
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        receiver_ = new Receiver;
}

UiQueue::~UiQueue()
{
    std::lock_guard lock(mutex_);
    if (!receiver_) return;
    // The last owner may let go of the queue on a worker; the receiver goes on its own thread.
    if (QThread::currentThread() == receiver_->thread())
        delete receiver_;
    else
        receiver_->deleteLater();
    receiver_ = nullptr;
}

void UiQueue::close()
{
    Receiver* receiver = nullptr;
    {
        std::lock_guard lock(mutex_);
        receiver = receiver_;
        receiver_ = nullptr;
    }
    // No post can reach it any more; its queued work is dropped with it.
    delete receiver;
}

void UiQueue::post(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    if (!receiver_) return;
    // Queued even on the UI thread, so work never runs inside the code that posted it.
    QMetaObject::invokeMethod(
        receiver_,
        [receiver = receiver_, work = std::move(work)]() mutable {
            receiver->due(std::move(work));
        },
        Qt::QueuedConnection);
}

void UiQueue::hold()
{
    std::lock_guard lock(mutex_);
    if (receiver_) receiver_->hold();
}

void UiQueue::release()
{
    Receiver* receiver = nullptr;
    {
        std::lock_guard lock(mutex_);
        receiver = receiver_;
    }
    // Unlocked: nothing runs here, but the receiver may post to itself.
    if (receiver) receiver->release();
}

void start_detached_thread(const char* name, std::function<void()> body)
{
    std::string short_name = std::string(name).substr(0, 15);
    try {
        std::thread([short_name = std::move(short_name), body = std::move(body)] {
            pthread_setname_np(pthread_self(), short_name.c_str());
            body();
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

}  // namespace vx
