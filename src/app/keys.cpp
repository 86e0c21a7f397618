#include "app/keys.h"

#include <thread>

#include "launch/key_strokes.h"
#include "platform/key_events.h"

namespace vx {

namespace {

// The key events of one key press, from one source to one set of processes.
struct KeyPoster {
    KeyEventSource& source;
    std::vector<pid_t> pids;

    std::optional<KeyboardEvent> create(Key key, bool down)
    {
        return source.create_keyboard_event(key, down);
    }
    void post(const KeyboardEvent& event) { source.post_to_processes(pids, event); }
    void pause(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }
};

}  // namespace

void send_keypess_macos(const WeakWindow& window, std::string text, bool shift,
                        const MAMEProcesses& processes)
{
    const auto strong = MainWindow::upgrade(window);
    if (!strong) return;
    const int pid = strong->mame_pid();
    if (pid == 0 || text.empty()) return;
    const auto source = KeyEventSource::create(0);
    if (!source) return;
    const auto key = key_for_text(text);
    if (!key) return;
    // Looked up once, so every event of the key press goes to the same windows.
    KeyPoster poster{*source,
                     processes ? processes(static_cast<pid_t>(pid)) : std::vector<pid_t>()};
    play_key_strokes(plan_key_strokes(*key, shift), poster);
}

}  // namespace vx
