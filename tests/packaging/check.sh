#!/usr/bin/env bash
# Checks what an installation of Tessik consists of, as a distribution's tools see it.
#
#   check.sh package  BUILD-DIR   the Debian package: control fields, file list, lintian
#   check.sh desktop  BUILD-DIR   the desktop entry, the AppStream metainfo and the icons
#   check.sh manual   BUILD-DIR   the manual pages, and that they name every option
#   check.sh completions BUILD-DIR  the bash, zsh and fish completions, installed and used
#   check.sh filemanagers BUILD-DIR  with the package installed: no folder opens in Tessik
#                                  unasked, and each file manager's entry opens Tessik in it
#
# Exits 77 (skipped) when a tool the check needs is not installed.
set -euo pipefail
mode=$1
build=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed" >&2
      exit 77
    fi
  done
}

# expect_field DEB FIELD PATTERN: the control field FIELD matches the extended regex PATTERN.
expect_field() {
  local value
  value=$(dpkg-deb -f "$1" "$2")
  [[ $value =~ $3 ]] || fail "control field $2 is '$value', expected /$3/"
}

# make_package: builds the Debian package into $work and sets deb to its path; fails without.
make_package() {
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; return 1; }
  arch=$(dpkg --print-architecture)
  deb=$work/tessik_${version}_${arch}.deb
  [ -f "$deb" ] || { fail "no $deb; cpack made: $(ls "$work")"; return 1; }
}

check_package() {
  need cpack dpkg-deb dpkg-shlibdeps
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  local arch deb
  make_package || return

  expect_field "$deb" Package '^tessik$'
  expect_field "$deb" Version "^${version//./\\.}$"
  expect_field "$deb" Architecture "^${arch}$"
  expect_field "$deb" Section '^utils$'
  expect_field "$deb" Maintainer '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$'
  # The libraries the programs link, found by dpkg-shlibdeps, and what they load or start.
  local dependency
  for dependency in libc6 libstdc\\+\\+6 libqt6widgets6 xdg-utils qt6-qpa-plugins qt6-wayland; do
    expect_field "$deb" Depends "(^|, )${dependency}( \\(|,|$)"
  done
  [ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the package names a homepage"
  # A synopsis and an extended description of a few lines.
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 4 ] || fail "the description is too short"

  local expected actual
  expected=$(
    printf '%s\n' ./usr/bin/tessik ./usr/bin/tessik-batch \
      ./usr/share/applications/org.tessik.Tessik.desktop \
      ./usr/share/kio/servicemenus/org.tessik.Tessik.SearchHere.desktop \
      ./usr/share/file-manager/actions/org.tessik.Tessik.SearchHere.desktop \
      ./usr/share/nemo/actions/org.tessik.Tessik.SearchHere.nemo_action \
      ./usr/share/lintian/overrides/tessik \
      ./usr/share/metainfo/org.tessik.Tessik.metainfo.xml \
      ./usr/share/man/man1/tessik.1.gz ./usr/share/man/man1/tessik-batch.1.gz \
      ./usr/share/doc/tessik/copyright ./usr/share/doc/tessik/changelog.gz
    for size in 16 24 32 48 64 128 256; do
      echo "./usr/share/icons/hicolor/${size}x${size}/apps/org.tessik.Tessik.png"
    done
    echo ./usr/share/icons/hicolor/scalable/apps/org.tessik.Tessik.svg
    for program in tessik tessik-batch; do
      echo "./usr/share/bash-completion/completions/$program"
      echo "./usr/share/zsh/vendor-completions/_$program"
      echo "./usr/share/fish/vendor_completions.d/$program.fish"
    done
  )
  expected=$(LC_ALL=C sort <<<"$expected")
  # Regular files only (the directories are implied), each with its owner and mode.
  actual=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $6 }' | LC_ALL=C sort)
  [ "$actual" = "$expected" ] || fail "file list differs:
$(diff <(echo "$expected") <(echo "$actual") || true)"
  if dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit !bad }'; then
    fail "files not owned by root: $(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
  fi
  # KDE shows a service menu installed under a user's home only when it is executable.
  local menu
  menu=$(dpkg-deb -c "$deb" | grep '/kio/servicemenus/org\.tessik\.Tessik\.SearchHere\.desktop$' || true)
  [[ $menu == -rwxr-xr-x\ * ]] || fail "the service menu is not executable: $menu"

  if command -v lintian >/dev/null 2>&1; then
    # Lintian warns when it runs as root, which is no fault of the package.
    lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' >"$work/lintian.log" ||
      true
    if grep -q '^E:' "$work/lintian.log"; then
      fail "lintian reports errors:
$(cat "$work/lintian.log")"
    fi
  else
    echo "lintian is not installed: its checks are skipped" >&2
  fi
}

check_desktop() {
  need desktop-file-validate appstreamcli
  local entry=$source_dir/resources/org.tessik.Tessik.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
  grep -qx 'StartupWMClass=tessik' "$entry" || fail "the desktop entry lacks StartupWMClass=tessik"
  grep -q '^Keywords=.' "$entry" || fail "the desktop entry has no Keywords"
  # In the menu, and the default program for no file type (a folder given to it is still its
  # one operand), so that no folder or file opens in Tessik unasked.
  grep -qx 'Exec=tessik %f' "$entry" || fail "the desktop entry does not pass a folder as %f"
  if grep -qE '^(NoDisplay|Hidden)=true' "$entry"; then fail "the desktop entry is left out of the menu"; fi
  if grep -q '^MimeType=' "$entry"; then fail "the desktop entry claims file types: $(grep '^MimeType=' "$entry")"; fi
  local icon
  icon=$(sed -n 's/^Icon=//p' "$entry")

  local metainfo=$build/resources/org.tessik.Tessik.metainfo.xml
  appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli rejects $metainfo"
  grep -q "<release version=\"${version}\"" "$metainfo" ||
    fail "the metainfo's release is not version $version"

  # Each icon is a PNG of the size its directory names (width and height from its IHDR).
  local size png header
  for size in 16 24 32 48 64 128 256; do
    png=$build/resources/icons/${size}x${size}/$icon.png
    [ -f "$png" ] || { fail "no icon $png"; continue; }
    header=$(od -An -tx1 -j12 -N12 "$png" | tr -d ' \n')
    printf -v expected '49484452%08x%08x' "$size" "$size"
    [ "$header" = "$expected" ] || fail "$png: IHDR $header, expected $expected"
  done
}

check_manual() {
  need mandoc groff
  local page pages=(tessik-batch.1)
  [ -f "$build/man/tessik.1" ] && pages+=(tessik.1)
  for page in "${pages[@]}"; do
    local path=$build/man/$page lint
    lint=$(mandoc -T lint -W warning "$path" 2>&1) || true
    [ -z "$lint" ] || fail "mandoc: $lint"
    lint=$(groff -ww -z -man "$path" 2>&1) || true
    [ -z "$lint" ] || fail "groff: $lint"
    grep -q "^\\.TH [A-Z-]* 1 [0-9-]* \"Tessik ${version//./\\.}\"" "$path" ||
      fail "$page does not carry version $version"
  done
  # Every option that --help lists is described in the manual page.
  local option
  for option in $("$build/tessik-batch" --help | grep -oE -- '(^|[][ ,])--?[a-z][a-z-]*' | sed 's/^[][ ,]//' | sort -u); do
    grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$build/man/tessik-batch.1" ||
      fail "tessik-batch.1 does not describe $option"
  done
}

# The options that tessik-batch --help lists, one a line, sorted.
help_options() {
  "$build/tessik-batch" --help | grep -oE -- '(^|[][ ,])--?[a-z][a-z-]*' | sed 's/^[][ ,]//' |
    LC_ALL=C sort -u
}

# bash_offers SHARE WORD...: what bash offers for the command line WORD... (the last word
# being completed), one a line, sorted: the completion is loaded by bash-completion's own
# loader from SHARE/bash-completion/completions, as an interactive bash would load it.
bash_offers() {
  local share=$1
  shift
  XDG_DATA_DIRS=$share bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion || exit 1
    __load_completion "$1" || { echo "no completion for $1" >&2; exit 1; }
    read -ra spec <<<"$(complete -p "$1")"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    current=${COMP_WORDS[COMP_CWORD]}
    if [[ " ${spec[*]} " == *" -F "* ]]; then  # a function fills COMPREPLY
      for ((i = 0; i < ${#spec[@]}; i++)); do [[ ${spec[i]} == -F ]] && function=${spec[i + 1]}; done
      "$function" "$1" "$current" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}"
    else  # compgen takes the same actions as complete, without the name
      compgen "${spec[@]:1:${#spec[@]}-2}" -- "$current"
    fi' bash "$@" | LC_ALL=C sort -u
}

# fish_offers SHARE BIN WORD...: the same for fish, which loads the completion from
# SHARE/fish/vendor_completions.d for a command it finds on the PATH.
fish_offers() {
  local share=$1 bin=$2
  shift 2
  XDG_DATA_DIRS=$share PATH=$bin:$PATH fish -c 'complete -C "$argv"' "$@" | cut -f1 |
    sed 's|/$||' | LC_ALL=C sort -u
}

# zsh_offers SHARE WORD...: the same for zsh, its completion functions taken from
# SHARE/zsh/vendor-completions.
zsh_offers() {
  local share=$1
  shift
  zsh -f "$source_dir/tests/packaging/zsh_complete.zsh" "$share/zsh/vendor-completions" "$@"
}

# expect_offers SHELL EXPECTED WORD...: the completion that SHELL offers for WORD... is
# exactly EXPECTED (lines).
expect_offers() {
  local shell=$1 expected=$2 actual
  shift 2
  case $shell in
    bash) actual=$(bash_offers "$share" "$@") ;;
    fish) actual=$(fish_offers "$share" "$prefix/bin" "$@") ;;
    zsh) actual=$(zsh_offers "$share" "$@") ;;
  esac
  [ "$actual" = "$expected" ] || fail "$shell completes '$*' with:
$actual
expected:
$expected"
}

check_completions() {
  need bash zsh fish cmake
  [ -f /usr/share/bash-completion/bash_completion ] ||
    { echo "skipped: bash-completion is not installed" >&2; exit 77; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  prefix=$work/prefix
  share=$prefix/share
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; return; }
  local programs=(tessik-batch) program
  [ -x "$build/tessik" ] && programs+=(tessik)
  for program in "${programs[@]}"; do
    local file
    for file in "bash-completion/completions/$program" "zsh/vendor-completions/_$program" \
      "fish/vendor_completions.d/$program.fish"; do
      [ -f "$share/$file" ] || fail "no completion share/$file"
    done
  done

  # The completions run where a user completes names: in a directory of their own, with a
  # home of their own so that no completion of the user's own is loaded.
  mkdir -p "$work/home" "$work/tree/src" "$work/tree/sub"
  : >"$work/tree/srcfile.txt"
  cd "$work/tree"
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  local options long shell
  options=$(help_options)
  long=$(grep -- '^--' <<<"$options")
  [ "$(wc -l <<<"$long")" -ge 7 ] || fail "tessik-batch --help lists only: $options"
  for shell in bash zsh fish; do
    # Every option --help lists, and nothing else (bash offers "--" as a word too).
    if [ "$shell" = bash ]; then
      expect_offers bash "$(printf '%s\n' -- $options | LC_ALL=C sort -u)" tessik-batch -
    else
      expect_offers "$shell" "$options" tessik-batch -
    fi
    expect_offers "$shell" "--line-numbers" tessik-batch -s --li
    # File names for both operands; no option after the first operand or "--".
    expect_offers "$shell" "src
srcfile.txt" tessik-batch -s sr
    expect_offers "$shell" "src
srcfile.txt" tessik-batch -n needle sr
    expect_offers "$shell" "" tessik-batch needle --
    expect_offers "$shell" "" tessik-batch -- --
    if [ -x "$build/tessik" ]; then
      expect_offers "$shell" "src
sub" tessik s
    fi
  done
}

check_filemanagers() {
  need cpack dpkg-deb unshare Xvfb xdotool gio xdg-mime xdg-open desktop-file-validate python3
  [ "$(id -u)" -eq 0 ] || { echo "skipped: installing the package needs root" >&2; exit 77; }
  [[ $(dpkg-query -W -f='${Status}' pcmanfm 2>/dev/null || true) == *'install ok installed'* ]] ||
    { echo "skipped: pcmanfm is not installed" >&2; exit 77; }
  work=$(mktemp -d /tmp/tessik-filemanagers.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  local arch deb status=0
  make_package || return
  # The package is installed in a mount namespace of this test's own, over copy-on-write
  # layers on /usr, /etc and /var: dpkg and its triggers run as for any installation, while
  # the machine's own system stays as it was, whatever the outcome, and so do the other
  # tests that run meanwhile. The layers go when the namespace's last process ends.
  unshare --mount --propagation private "$0" installed "$build" "$work" "$deb" || status=$?
  [ "$status" -ne 77 ] || exit 77
  [ "$status" -eq 0 ] || fail "with the package installed: $status failures"
}

# await_file FILE: waits up to 20 s for FILE to hold something.
await_file() {
  local tries
  for ((tries = 0; tries < 200; tries++)); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# expect_tessik_in NAME FOLDER: the command just started for the entry NAME has run Tessik
# in FOLDER: the program, given FOLDER as its one operand, has changed to it and opened its
# window. It is ended then.
expect_tessik_in() {
  local name=$1 folder=$2 pid cwd='' tries
  await_file "$work/tessik.pid" || { fail "$name started no tessik"; return; }
  pid=$(cat "$work/tessik.pid")
  [ "$(od -c <"$work/tessik.args")" = "$(printf '%s\0' "$folder" | od -c)" ] ||
    fail "$name gave tessik the arguments: $(tr '\0' '|' <"$work/tessik.args")"
  for ((tries = 0; tries < 200; tries++)); do
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || break
    [ "$cwd" = "$folder" ] && [ "$(readlink "/proc/$pid/exe")" = /usr/bin/tessik ] && break
    sleep 0.1
  done
  if [ "$cwd" != "$folder" ]; then
    fail "$name: tessik is not in the folder (in '$cwd'); it said: $(cat "$work/tessik.err")"
  elif ! timeout 20 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null; then
    fail "$name: tessik opened no window; it said: $(cat "$work/tessik.err")"
  fi
  kill "$pid" 2>/dev/null || true
  for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$work/tessik.pid" "$work/tessik.args"
}

# valid_desktop_file FILE ALLOWED: desktop-file-validate finds no fault in FILE but those
# matching the extended regex ALLOWED (the type and keys by which a file manager's format
# extends the desktop entry, which the validator does not know).
valid_desktop_file() {
  local report
  report=$(desktop-file-validate "$1" 2>&1 | grep -vE ": error: .*($2)" || true)
  [ -z "$report" ] || fail "desktop-file-validate: $report"
}

# expect_command_runs_tessik NAME MODE ENTRY FOLDER: the command that drop_in_command.py
# MODE gives for ENTRY and FOLDER runs Tessik in FOLDER.
expect_command_runs_tessik() {
  local command=()
  mapfile -d '' command < <(python3 "$source_dir/tests/packaging/drop_in_command.py" "$2" "$3" "$4")
  if [ "${#command[@]}" -eq 0 ]; then
    fail "$1 gives no command"
    return
  fi
  (cd "$work" && exec "${command[@]}") &
  expect_tessik_in "$1" "$4"
}

# The part of check_filemanagers that runs in its mount namespace: nothing it writes below
# /usr, /etc or /var reaches the machine's own system.
check_installed() {
  work=$3
  local deb=$4 dir
  case $work in
    /tmp/tessik-filemanagers.*) ;;
    *) echo "not a directory of check_filemanagers: $work" >&2; exit 1 ;;
  esac
  [ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt)" ] ||
    { echo "check.sh installed runs only in a mount namespace of its own" >&2; exit 1; }
  for dir in usr etc var; do
    mkdir -p "$work/layer/$dir" "$work/layer-work/$dir"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$work/layer/$dir,workdir=$work/layer-work/$dir" \
      "/$dir" 2>"$work/mount.log" ||
      { echo "skipped: no copy-on-write layer on /$dir: $(cat "$work/mount.log")" >&2; exit 77; }
  done
  [ "$(findmnt -n -o FSTYPE --target /var/lib/dpkg)" = overlay ] || { echo "no layer on /var" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; exit 1; }

  # A user of no desktop in particular, with no choices of their own: what the installed
  # packages declare decides. The programs started are recorded in $work, Tessik through a
  # wrapper that notes its process, its arguments and what it says, and then becomes it.
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_CACHE_HOME=$work/home/.cache DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
  unset XDG_DATA_DIRS XDG_CONFIG_DIRS XDG_CURRENT_DESKTOP DESKTOP_SESSION DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME" "$work/bin"
  export PATH=$work/bin:$PATH TESSIK_TEST_WORK=$work
  printf '%s\n' '#!/bin/sh' 'echo tessik >>"$TESSIK_TEST_WORK/started"' \
    'printf "%s\0" "$@" >"$TESSIK_TEST_WORK/tessik.args"' 'echo $$ >"$TESSIK_TEST_WORK/tessik.pid"' \
    'exec /usr/bin/tessik "$@" 2>"$TESSIK_TEST_WORK/tessik.err"' >"$work/bin/tessik"
  chmod +x "$work/bin/tessik"

  # On an X server of its own, as xdg-open asks the desktop's defaults only with a display.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  await_file "$work/display" || { fail "Xvfb did not start"; exit 1; }
  export DISPLAY=:$(cat "$work/display")

  # Folders stay the file manager's: the default for them, what gio and xdg-open start.
  local default manager='the file manager'
  default=$(xdg-mime query default inode/directory)
  case $default in
    '' | org.tessik.*) fail "the default program for folders is '$default', not the file manager's" ;;
    *)
      # The file manager's program, found on the PATH, is stood in for by one that notes it.
      manager=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "/usr/share/applications/$default" | head -n 1)
      manager=${manager##*/}
      [ -n "$manager" ] || { fail "no program in $default"; exit 1; }
      printf '#!/bin/sh\necho %s >>"$TESSIK_TEST_WORK/started"\n' "$manager" >"$work/bin/$manager"
      chmod +x "$work/bin/$manager"
      ;;
  esac
  if grep -q 'org\.tessik' /usr/share/applications/mimeinfo.cache; then
    fail "the desktop database lists Tessik for: $(grep 'org\.tessik' /usr/share/applications/mimeinfo.cache)"
  fi
  # (xdg-open waits for the program it starts, so it is not waited for until that has ended.)
  local opener opening status
  for opener in "gio open" xdg-open; do
    rm -f "$work/started"
    (cd "$work" && exec $opener "$work/home") >"$work/open.log" 2>&1 &
    opening=$!
    await_file "$work/started" && sleep 0.5
    [ "$(cat "$work/started" 2>/dev/null)" = "$manager" ] ||
      fail "$opener DIR started '$(cat "$work/started" 2>/dev/null)', not $manager"
    if [ -s "$work/tessik.pid" ]; then
      kill "$(cat "$work/tessik.pid")" 2>/dev/null || true
      rm -f "$work/tessik.pid"
    fi
    status=0
    timeout 10 tail --pid="$opening" -f /dev/null || kill "$opening" 2>/dev/null || true
    wait "$opening" || status=$?
    [ "$status" -eq 0 ] || fail "$opener: status $status: $(cat "$work/open.log")"
  done

  # Each file manager's entry, started for a folder whose name a shell would split or
  # quote, runs Tessik in that folder.
  local folder="$work/Bob's \"notes\" \$HOME" share=/usr/share entry
  mkdir "$folder"

  entry=$share/kio/servicemenus/org.tessik.Tessik.SearchHere.desktop
  valid_desktop_file "$entry" 'key "(MimeType|Actions)" is present in group "Desktop Entry", but the type is "Service"'
  [ -x "$entry" ] || fail "the service menu is not executable"
  # KDE expands a service menu's Exec line by the desktop entry rules, as GLib does.
  local line
  if line=$(python3 "$source_dir/tests/packaging/drop_in_command.py" exec "$entry" 'Desktop Action searchHere'); then
    printf '[Desktop Entry]\nType=Application\nName=Service menu\nExec=%s\n' "$line" >"$work/servicemenu.desktop"
    (cd "$work" && gio launch "$work/servicemenu.desktop" "$folder") || fail "gio launch failed"
    expect_tessik_in "the service menu" "$folder"
  else
    fail "the service menu gives no command"
  fi

  entry=$share/file-manager/actions/org.tessik.Tessik.SearchHere.desktop
  valid_desktop_file "$entry" 'value "Action" for key "Type"|keys extending the format should start with "X-"'
  expect_command_runs_tessik "the file-manager action" action "$entry" "$folder"

  expect_command_runs_tessik "the Nemo action" nemo "$share/nemo/actions/org.tessik.Tessik.SearchHere.nemo_action" \
    "$folder"

  # The Nautilus script that the README shows: the indented lines from its "#!".
  local script=$work/nautilus-script
  awk '/^    #!/ { on = 1 } on && !/^    / { exit } on { print substr($0, 5) }' "$source_dir/README.md" >"$script"
  chmod +x "$script"
  if grep -q NAUTILUS_SCRIPT_SELECTED_FILE_PATHS "$script"; then
    (cd "$work" && NAUTILUS_SCRIPT_SELECTED_FILE_PATHS="$folder"$'\n' exec "$script") &
    expect_tessik_in "the README's Nautilus script" "$folder"
  else
    fail "the README shows no Nautilus script: $(cat "$script")"
  fi
  exit "$failures"
}

"check_$mode" "$@"
[ "$failures" -eq 0 ]
