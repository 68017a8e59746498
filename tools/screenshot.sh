#!/usr/bin/env bash
# Makes docs/tessik.png: Tessik on a private X server after a real search of this source
# tree, typed in with xdotool as a user would; and docs/tessik-line-menu.png, the same with
# the result list's line menu open.
#
#   tools/screenshot.sh [BUILD-DIR]            (default build/; built first when tessik is missing)
#   tools/screenshot.sh --looks DIR [BUILD-DIR]
#
# With --looks it writes instead, into DIR, the whole screen of a 1280x800 display with the
# window after the same search: at scale 1 (looks-1x.png), at QT_SCALE_FACTOR=2
# (looks-2x.png), maximised (looks-maximised.png) and in the Adwaita-Dark style
# (looks-adwaita-dark.png). openbox manages the windows when it is installed, so that
# the title bar and frame show as a window manager draws them.
#
# Installs what it needs when missing (Xvfb, xdotool, ImageMagick), as ./run.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
looks=
if [ "${1:-}" = --looks ]; then
  looks=$2
  shift 2
  mkdir -p "$looks"
fi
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
manager=
tessik=
stop_display() {
  [ -n "$tessik" ] && kill "$tessik" 2>/dev/null || true
  [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  tessik= manager= server=
}
cleanup() {
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

# start_display SIZE [managed]: an X server of its own (Xvfb picks a free display and
# writes its number to fd 3), with openbox on it when asked for and installed.
start_display() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
  server=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(tr -d '\n' <"$work/display")"
  if [ "${2:-}" = managed ] && command -v openbox >/dev/null 2>&1; then
    openbox >/dev/null 2>&1 &
    manager=$!
    sleep 0.5
  fi
}

# On this X server only, even when called from a Wayland session.
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE
export QT_QPA_PLATFORM=xcb

# search [ENVIRONMENT...]: starts Tessik and searches this tree as a user would: search
# string, file spec; Search Subdirectories and Display Line Numbers ticked from the
# keyboard; Enter presses Search. Sets $window.
search() {
  env "$@" "$build/tessik" 2>/dev/null &
  tessik=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Tessik Text Search Utility' | head -n1)
  xdotool windowfocus "$window"
  sleep 0.5
  xdotool type --delay 30 'RunSearch'
  xdotool key Tab
  xdotool type --delay 30 '*.h'
  xdotool key Tab Tab space Tab Tab Tab space Return
  sleep 1.5
}

if [ -n "$looks" ]; then
  for look in 1x 2x maximised adwaita-dark; do
    start_display 1280x800 managed
    case $look in
      1x) search ;;
      2x) search QT_SCALE_FACTOR=2 ;;
      maximised)
        search
        # The dialog's own menu: Maximize.
        xdotool key shift+F10
        sleep 0.5
        xdotool key x
        sleep 1
        ;;
      adwaita-dark) search QT_STYLE_OVERRIDE=Adwaita-Dark ;;
    esac
    import -window root "$work/screen.png"
    convert "$work/screen.png" -strip "$looks/looks-$look.png"
    stop_display
  done
  echo "wrote $looks/looks-{1x,2x,maximised,adwaita-dark}.png"
  exit 0
fi

start_display 1280x1024
search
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
