#include "app/posting.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace vx {

UiQueue::UiQueue()
{
    if (QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        receiver_ = new QObject;
}

UiQueue::~UiQueue()
{
    std::lock_guard lock(mutex_);
    if (!receiver_)
        return;
    // The last owner may let go of the queue on a worker; the receiver goes on its own thread.
    if (QThread::currentThread() == receiver_->thread())
        delete receiver_;
    else
        receiver_->deleteLater();
    receiver_ = nullptr;
}

void UiQueue::close()
{
    QObject* receiver = nullptr;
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
    if (!receiver_)
        return;
    // Queued even on the UI thread, so work never runs inside the code that posted it.
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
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
