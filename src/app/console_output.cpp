/*
 * Carries console text from any thread to the window's console model. add_console_text converts
 * the text and posts it, and the posted append hands it to the console, which gathers it. Gathered
 * text is applied only when the console emits flush_due, which posts flush_console_text with two
 * fresh random scroll triggers.
 */
#include "app/console_output.h"

#include "app/launcher.h"
#include "platform/random.h"

namespace vx {

namespace {

// A random 32-bit value from thread_rng, cast to int, so the trigger may be negative.
int fresh_scroll_trigger() { return static_cast<int>(static_cast<std::uint32_t>(thread_rng()())); }

}  // namespace

void add_console_text(Launcher& launcher, std::string text, ConsoleKind kind, ConsoleUnit unit,
                      std::shared_ptr<void> ticket)
{
    // Empty text returns before anything is posted.
    if (text.empty()) return;
    // Converted here, on the thread that read it, not on the UI thread.
    launcher.post([text = QString::fromStdString(text), kind, unit, ticket = std::move(ticket)](
                      Launcher& l) { append_console_text(l, text, kind, unit, ticket); });
}

void append_console_text(Launcher& launcher, const QString& text, ConsoleKind kind,
                         ConsoleUnit unit, std::shared_ptr<void> ticket)
{
    launcher.window().console().gather(text, unit, kind == ConsoleKind::notice, std::move(ticket));
}

void connect_console_flushes(Launcher& launcher)
{
    // Posted, so the flush keeps its place among the work posted to the window.
    QObject::connect(&launcher.window().console(), &ConsoleModel::flush_due,
                     [weak = launcher.weak_from_this()] {
                         // The weak pointer keeps the connection from holding the launcher alive;
                         // once the launcher is gone, flush requests are dropped.
                         if (const auto l = weak.lock())
                             l->post([](Launcher& l) { flush_console_text(l); });
                     });
}

void flush_console_text(Launcher& launcher)
{
    // Each trigger is a separate random draw.
    const int before = fresh_scroll_trigger();
    launcher.window().console().flush(before, fresh_scroll_trigger());
}

void replace_console_text(Launcher& launcher, const QString& text)
{
    // The gathered text is applied first, so the replacement is not overwritten by older text.
    flush_console_text(launcher);
    launcher.window().set_console_text(text);
}

}  // namespace vx
