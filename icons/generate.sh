#!/usr/bin/env bash
# Renders the product icon from icon.svg into every committed image. Run by hand after editing
# the drawing (needs librsvg2-bin, imagemagick, icnsutils, icoutils); the build only reads the results.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every image is 8-bit RGBA (PNG colour type 6), whatever the drawing's colours would allow.
render() {  # size output
  rsvg-convert -w "$1" -h "$1" icon.svg -o "$tmp/raw.png"
  convert "$tmp/raw.png" -define png:color-type=6 -define png:bit-depth=8 -strip "PNG32:$2"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png

# The executable's icon group: 32, 16, 24, 48, 64 and 256 pixels square. Its 32 x 32 image is
# the same file as 32x32.png, whose pixels the client also carries as its window icon.
for size in 16 24 48 64 256; do render "$size" "exe/${size}x${size}.png"; done
cp 32x32.png exe/32x32.png

# icon.ico holds the same six images, stored as PNG, in the icon group's order.
ico_inputs=()
for size in 32 16 24 48 64 256; do ico_inputs+=(-r "exe/${size}x${size}.png"); done
icotool -c -o icon.ico "${ico_inputs[@]}"

render 512 "$tmp/512.png"
png2icns icon.icns exe/16x16.png 32x32.png exe/48x48.png 128x128.png exe/256x256.png "$tmp/512.png" >/dev/null
