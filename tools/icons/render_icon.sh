#!/bin/sh
# Render the window icon (ui/images/icon.svg) to the 128 x 128 PNG the window embeds.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -e
cd "$(dirname "$0")/../../ui/images"
rsvg-convert --width 128 --height 128 --format png --output icon.png icon.svg
echo "$(pwd)/icon.png"
