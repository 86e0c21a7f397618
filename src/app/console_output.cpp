#include "app/console_output.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/random.h"

namespace vx {

namespace {

// A window's console text that has arrived on the UI thread and waits for its flush.
struct PendingConsole {
    QPointer<MainWindow> window;
    ConsoleBatch<char16_t> batch;
    bool force_scroll = false;
};

// Touched on the UI thread only. Usually one entry; a window that went keeps its entry until
// the next append. Never destroyed, like the posting state.
std::vector<std::unique_ptr<PendingConsole>>& pending_consoles()
{
    static auto* list = new std::vector<std::unique_ptr<PendingConsole>>;
    return *list;
}

std::u16string_view view_of(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

int fresh_scroll_trigger()
{
    return static_cast<int>(static_cast<std::uint32_t>(thread_rng()()));
}

}  // namespace

void add_console_text(const WeakWindow& window, std::string text, ConsoleKind kind, ConsoleUnit unit)
{
    if (text.empty())
        return;
    // Converted here, on the thread that read it, not on the UI thread.
    post(window, [text = QString::fromStdString(text), kind, unit](MainWindow& w) {
        append_console_text(w, text, kind, unit);
    });
}

void append_console_text(MainWindow& window, const QString& text, ConsoleKind kind, ConsoleUnit unit)
{
    if (text.isEmpty())
        return;
    auto& list = pending_consoles();
    std::erase_if(list, [](const auto& p) { return !p->window; });
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p->window == &window; });
    if (it == list.end()) {
        list.push_back(std::make_unique<PendingConsole>());
        list.back()->window = &window;
        it = list.end() - 1;
    }
    PendingConsole& pending = **it;
    const bool first = pending.batch.empty();
    pending.batch.add(view_of(text), unit);
    if (kind == ConsoleKind::notice)
        pending.force_scroll = true;
    if (first)
        post(window.weak(), [](MainWindow& w) { flush_console_text(w); });
}

void flush_console_text(MainWindow& window)
{
    auto& list = pending_consoles();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p->window == &window; });
    if (it == list.end())
        return;
    const std::unique_ptr<PendingConsole> pending = std::move(*it);
    list.erase(it);
    if (pending->batch.empty())
        return;

    if (pending->force_scroll)
        window.set_console_force_scroll(true);
    window.set_console_scroll_trigger(fresh_scroll_trigger());
    const auto edit = pending->batch.take_edit(view_of(window.console_text()));
    window.edit_console_text(static_cast<qsizetype>(edit.drop),
                             QString::fromUtf16(edit.appended.data(),
                                                static_cast<qsizetype>(edit.appended.size())));
    window.set_console_scroll_trigger(fresh_scroll_trigger());
}

void replace_console_text(MainWindow& window, const QString& text)
{
    flush_console_text(window);
    window.set_console_text(text);
}

}  // namespace vx
