#include "main/box_writes.h"

#include <condition_variable>
#include <mutex>

#include "main/posting.h"

namespace vx {

namespace {

// Never destroyed: writers may still be running while the process exits.
struct WriterCount {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;  // guarded by mutex
};

WriterCount& writers()
{
    static auto* state = new WriterCount;
    return *state;
}

}  // namespace

void spawn_box_writer(const char* name, std::function<void()> body)
{
    {
        // Counted before the thread exists, so a wait that follows this call cannot miss it.
        std::lock_guard lock(writers().mutex);
        ++writers().running;
    }
    spawn_worker(name, [body = std::move(body)] {
        struct Done {
            ~Done()
            {
                std::lock_guard lock(writers().mutex);
                if (--writers().running == 0)
                    writers().idle.notify_all();
            }
        } done;
        body();
    });
}

int box_writers_running()
{
    std::lock_guard lock(writers().mutex);
    return writers().running;
}

void wait_for_box_writers()
{
    std::unique_lock lock(writers().mutex);
    writers().idle.wait(lock, [] { return writers().running == 0; });
}

}  // namespace vx
