#include "app/console_output.h"

#include <string_view>
#include <utility>

#include "app/launcher.h"
#include "platform/random.h"

namespace vx {

namespace {

std::u16string_view view_of(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

int fresh_scroll_trigger()
{
    return static_cast<int>(static_cast<std::uint32_t>(thread_rng()()));
}

}  // namespace

void add_console_text(Launcher& launcher, std::string text, ConsoleKind kind, ConsoleUnit unit)
{
    if (text.empty())
        return;
    // Converted here, on the thread that read it, not on the UI thread.
    launcher.post([text = QString::fromStdString(text), kind, unit](Launcher& l) {
        append_console_text(l, text, kind, unit);
    });
}

void append_console_text(Launcher& launcher, const QString& text, ConsoleKind kind, ConsoleUnit unit)
{
    if (text.isEmpty())
        return;
    PendingConsole& pending = launcher.pending_console();
    const bool first = pending.batch.empty();
    pending.batch.add(view_of(text), unit);
    if (kind == ConsoleKind::notice)
        pending.force_scroll = true;
    if (first)
        launcher.post([](Launcher& l) { flush_console_text(l); });
}

void flush_console_text(Launcher& launcher)
{
    PendingConsole pending = std::exchange(launcher.pending_console(), PendingConsole{});
    if (pending.batch.empty())
        return;

    MainWindow& window = launcher.window();
    if (pending.force_scroll)
        window.set_console_force_scroll(true);
    window.set_console_scroll_trigger(fresh_scroll_trigger());
    const auto edit = pending.batch.take_edit(view_of(window.console_text()));
    window.edit_console_text(static_cast<qsizetype>(edit.drop),
                             QString::fromUtf16(edit.appended.data(),
                                                static_cast<qsizetype>(edit.appended.size())));
    window.set_console_scroll_trigger(fresh_scroll_trigger());
}

void replace_console_text(Launcher& launcher, const QString& text)
{
    flush_console_text(launcher);
    launcher.window().set_console_text(text);
}

}  // namespace vx
