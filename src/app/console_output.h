#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "launch/console_text.h"

namespace vx {

class Launcher;

// What a console text is: 1, MAME's standard output; 2, a message of the launcher or MAME's
// error output, after which the console view goes to the end of the text whatever its place.
enum class ConsoleKind : std::uint8_t { output = 1, notice = 2 };

// Console text that has arrived on the UI thread and waits for its flush. The launcher keeps
// one for its window.
struct PendingConsole {
    ConsoleBatch<char16_t> batch;
    bool force_scroll = false;
};

// Appends `text` to the window's console, from any thread; an empty text changes nothing. Text
// read from MAME comes as ConsoleUnit::characters: the cap then treats each of its characters
// as an update of its own.
void add_console_text(Launcher& launcher, std::string text, ConsoleKind kind,
                      ConsoleUnit unit = ConsoleUnit::message);

// The posted side of add_console_text, on the UI thread. The text joins what the console has
// gathered since it was last changed; the whole of it is applied once, by work posted with the
// first of it, so a flood of output costs one change of the console per turn of the event loop
// instead of one per read.
void append_console_text(Launcher& launcher, const QString& text, ConsoleKind kind,
                         ConsoleUnit unit);

// On the UI thread: applies what the console has gathered, now.
void flush_console_text(Launcher& launcher);

// On the UI thread: sets the console text, after what was gathered before.
void replace_console_text(Launcher& launcher, const QString& text);

}  // namespace vx
