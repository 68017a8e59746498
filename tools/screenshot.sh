#!/usr/bin/env bash
# Makes docs/tessik.png: Tessik on a private X server after a real search of this source
# tree, typed in with xdotool as a user would; and docs/tessik-line-menu.png, the same with
# the result list's line menu open.
#
#   tools/screenshot.sh [BUILD-DIR]     (default build/; built first when tessik is missing)
#
# Installs what it needs when missing (Xvfb, xdotool, ImageMagick), as ./run.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
output=docs/tessik.png
menu_output=docs/tessik-line-menu.png

source tools/setup.sh
tessik_ensure_packages "${TESSIK_PACKAGES[@]}" imagemagick
if [ ! -x "$build/tessik" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target tessik
fi

work=$(mktemp -d)
server=
tessik=
cleanup() {
  [ -n "$tessik" ] && kill "$tessik" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(tr -d '\n' <"$work/display")"
# On this X server only, even when called from a Wayland session.
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE
export QT_QPA_PLATFORM=xcb

"$build/tessik" 2>/dev/null &
tessik=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Tessik Text Search Utility' | head -n1)
xdotool windowfocus "$window"
sleep 0.3
# Search string, file spec; Search Subdirectories and Display Line Numbers ticked from the
# keyboard; Enter presses Search.
xdotool type --delay 30 'RunSearch'
xdotool key Tab
xdotool type --delay 30 '*.h'
xdotool key Tab Tab space Tab Tab Tab space Return
sleep 1.5
import -window "$window" "$work/window.png"
convert "$work/window.png" -strip +dither -colors 64 "PNG8:$output"
# The line menu: a right click on the list's second line. The menu is a window of its own,
# so the picture is cut from the screen around the dialog.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 90)) $((Y + HEIGHT * 41 / 100)) click 3
sleep 0.7
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/menu.png"
convert "$work/menu.png" -strip +dither -colors 64 "PNG8:$menu_output"
xdotool key Escape
sleep 0.3
xdotool windowfocus "$window"
xdotool key Escape
wait "$tessik" || true
tessik=
echo "wrote $output and $menu_output"
