#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "launch/console_text.h"

namespace vx {

class Launcher;

// What a console text is: 1, MAME's standard output; 2, a message of the launcher or MAME's
// error output, after which the console view goes to the end of the text whatever its place.
enum class ConsoleKind : std::uint8_t { output = 1, notice = 2 };

// Appends `text` to the window's console, from any thread; an empty text changes nothing. Text
// read from MAME comes as ConsoleUnit::characters: the cap then treats each of its characters
// as an update of its own.
// `ticket` is kept until the text has reached the console or has been dropped.
void add_console_text(Launcher& launcher, std::string text, ConsoleKind kind,
                      ConsoleUnit unit = ConsoleUnit::message,
                      std::shared_ptr<void> ticket = nullptr);

// The posted side of add_console_text, on the UI thread: hands the text to the console, which
// gathers it, and keeps the ticket, until the flush that it asks for.
void append_console_text(Launcher& launcher, const QString& text, ConsoleKind kind,
                         ConsoleUnit unit, std::shared_ptr<void> ticket = nullptr);

// Has the console's gathered text applied by a posted flush whenever the console asks for one.
void connect_console_flushes(Launcher& launcher);

// On the UI thread: applies what the console has gathered, now.
void flush_console_text(Launcher& launcher);

// On the UI thread: sets the console text, after what was gathered before.
void replace_console_text(Launcher& launcher, const QString& text);

}  // namespace vx
