#!/usr/bin/env bash
# Makes the About page's six sound clips in resources/: three in the first group (clip1-3),
# played first, and three in the second (clip4-6), played after them. Every clip is
# synthesised here, so they can be made again: 44.1 kHz stereo, encoded as 320 kbit/s MP3.
#
# Needs sox and lame (Debian packages "sox" and "lame"). The clips are committed, so neither
# is needed to build or test Vexillo.
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "make_clips: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -R: the same noise every run; -D: no dither, so the output does not vary either.
sx() { sox -R -D "$@"; }

# tone NAME SECONDS SYNTH-ARGS... [-- EFFECTS...]: one mono segment; several waves given to
# synth sound together.
tone() {
  local name=$1 seconds=$2
  shift 2
  local synth=() effects=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do synth+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  effects=("$@")
  # One channel per wave, mixed down; headroom first, so the filters do not clip.
  local waves
  waves=$(printf '%s\n' "${synth[@]}" | grep -c -E '^(sine|square|triangle|sawtooth|trapezium|exp|(white|pink|brown)noise)$')
  sx -r 44100 -c "$waves" -n -c 1 -b 16 "$work/$name.wav" synth "$seconds" "${synth[@]}" \
    remix - gain -8 "${effects[@]}"
}

# finish OUTPUT SECONDS SEGMENTS...: joins the segments, fits them to SECONDS exactly,
# evens the level, makes them stereo and encodes them.
finish() {
  local out=$1 seconds=$2
  shift 2
  local inputs=()
  for s in "$@"; do inputs+=("$work/$s.wav"); done
  if [ ${#inputs[@]} -gt 1 ]; then
    sx "${inputs[@]}" "$work/joined.wav"
  else
    cp "${inputs[0]}" "$work/joined.wav"
  fi
  # (sox warns that the trim cuts its own padding short: that is the point.)
  sx -V1 "$work/joined.wav" -r 44100 -c 2 -b 16 "$work/out.wav" \
    pad 0 "$seconds" trim 0 "$seconds" gain -n -3
  lame --quiet --cbr -b 320 -q 2 "$work/out.wav" "resources/$out"
}

# First group: three kinds of raspberry, a falling buzz broken up by a flutter.
tone rumble 3.1 sawtooth 120:45 -- synth 3.1 sine amod 22 40 \
  lowpass 700 overdrive 8 fade q 0.02 3.1 0.7
tone rumble_air 3.1 brownnoise -- lowpass 400 vol 0.35 fade q 0.3 3.1 1.2
sx -m "$work/rumble.wav" "$work/rumble_air.wav" "$work/rumble_mix.wav"
finish clip1.mp3 3.1 rumble_mix

tone squeak 2.5 square 170:105 -- synth 2.5 sine amod 34 50 \
  lowpass 1400 overdrive 4 fade q 0.01 2.5 0.5
finish clip2.mp3 2.5 squeak

tone pop 1.0 sawtooth 95:62 -- synth 1.0 sine amod 16 30 \
  lowpass 500 overdrive 12 fade q 0.005 1.0 0.35
finish clip3.mp3 1.3 pop

# Second group: what follows it.
# A sad trombone: three falling steps and a long wavering last note.
tone wah1 0.5 sawtooth 293.66 -- lowpass 1500 tremolo 4 40 fade q 0.04 0.5 0.12
tone wah2 0.5 sawtooth 277.18 -- lowpass 1500 tremolo 4 40 fade q 0.04 0.5 0.12
tone wah3 0.5 sawtooth 261.63 -- lowpass 1500 tremolo 4 40 fade q 0.04 0.5 0.12
tone wah4 4.4 sawtooth 246.94 -- synth 4.4 sine fmod 6 3 \
  lowpass 1400 tremolo 5 45 fade q 0.06 4.4 2.4
tone hush 1.1 sine 100 -- vol 0
finish clip4.mp3 7.0 wah1 wah2 wah3 wah4 hush

# A fanfare: a short chord, then a long one.
tone ta 0.25 square 523.25 square 659.25 square 783.99 -- lowpass 3000 fade q 0.01 0.25 0.05
tone da 1.95 square 523.25 square 659.25 square 783.99 square 1046.5 -- lowpass 3000 \
  tremolo 6 20 fade q 0.01 1.95 1.2
finish clip5.mp3 2.2 ta da

# A slide whistle down, then a boing.
tone slide 2.4 sine 1400:300 -- synth 2.4 sine fmod 7 4 fade q 0.05 2.4 0.2
tone boing 1.4 sine 180:140 -- tremolo 11 70 fade q 0.005 1.4 1.0
finish clip6.mp3 3.8 slide boing

ls -l resources/clip*.mp3
