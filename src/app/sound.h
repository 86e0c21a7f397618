#pragma once

#include <QByteArray>

#include <random>

namespace vx {

class Launcher;

// Starts a sound_player worker that plays the About page's clips, and returns at once; nothing
// keeps or waits for the worker.
void do_fart(Launcher& launcher);

// Posts the setting of UIAbout's sound_playing to `on`.
void fart_enable(Launcher& launcher, bool on);

// The worker's body: sound_playing on, then one clip of the first group and one of the second
// played one after the other on the default audio output, to their end, then sound_playing off.
// Without an audio output nothing plays.
void sound_player(Launcher& launcher);

// The clips are numbered 1 to 6: 1-3 make the first group, 4-6 the second.
enum class ClipGroup { first, second };

// The draw that picks a clip: uniform over 1..999.
int draw_for_clip(std::mt19937_64& rng);

// The clip of `group` that `draw` picks: its remainder by 3 chooses, 0 giving the group's first.
int clip_for_draw(ClipGroup group, int draw);

// Clip `clip`'s MP3 bytes, as stored in the program (no copy is made).
QByteArray clip_bytes(int clip);

}  // namespace vx
