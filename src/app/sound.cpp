#include "app/sound.h"

#include <QResource>
#include <QString>

#include <cstdint>
#include <span>

#include "app/launcher.h"
#include "platform/audio.h"
#include "platform/random.h"

namespace vx {

namespace {

QByteArray picked_clip(ClipGroup group)
{
    return clip_bytes(clip_for_draw(group, draw_for_clip(thread_rng())));
}

Result<void> play_clip(PlaybackQueue& queue, const QByteArray& bytes)
{
    auto pcm = decode_mp3(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
    if (!pcm) return pcm.error();
    return queue.append(*pcm);
}

// Errors end the playing early; there is nothing to tell the user.
Result<void> play_clips(PlaybackQueue& queue)
{
    // Both picked before anything plays: a player that the program's end finds still playing
    // no longer looks up the program's resources, which go with the end.
    const QByteArray first = picked_clip(ClipGroup::first);
    const QByteArray second = picked_clip(ClipGroup::second);
    if (auto played = play_clip(queue, first); !played) return played;
    if (auto played = play_clip(queue, second); !played) return played;
    return queue.wait_until_played();
}

}  // namespace

void do_fart(Launcher& launcher)
{
    launcher.spawn_worker("sound_player", [&launcher] { sound_player(launcher); });
}

void fart_enable(Launcher& launcher, bool on)
{
    launcher.post([on](Launcher& l) { l.window().about().set_sound_playing(on); });
}

void sound_player(Launcher& launcher)
{
    fart_enable(launcher, true);
    // Without an output nothing plays, and the flag falls again at once.
    auto queue = PlaybackQueue::open_default("About");
    if (queue) (void)play_clips(*queue);
    fart_enable(launcher, false);
}  // The queue and the output are released here.

int draw_for_clip(std::mt19937_64& rng) { return std::uniform_int_distribution<int>(1, 999)(rng); }

int clip_for_draw(ClipGroup group, int draw)
{
    return (group == ClipGroup::first ? 1 : 4) + draw % 3;
}

QByteArray clip_bytes(int clip)
{
    // Stored uncompressed, so this points into the program's own data.
    return QResource(QStringLiteral(":/sounds/clip%1.mp3").arg(clip)).uncompressedData();
}

}  // namespace vx
