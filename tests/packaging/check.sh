#!/usr/bin/env bash
# Checks what an installation of Tessik consists of, as a distribution's tools see it.
#
#   check.sh package  BUILD-DIR   the Debian package: control fields, file list, lintian
#   check.sh desktop  BUILD-DIR   the desktop entry, the AppStream metainfo and the icons
#   check.sh manual   BUILD-DIR   the manual pages, and that they name every option
#   check.sh completions BUILD-DIR  the bash, zsh and fish completions, installed and used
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

check_package() {
  need cpack dpkg-deb dpkg-shlibdeps
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; return; }
  local arch deb
  arch=$(dpkg --print-architecture)
  deb=$work/tessik_${version}_${arch}.deb
  [ -f "$deb" ] || { fail "no $deb; cpack made: $(ls "$work")"; return; }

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
  # A file manager offers Tessik for a folder, and passes it as the one operand.
  grep -qx 'Exec=tessik %f' "$entry" || fail "the desktop entry does not pass a folder as %f"
  grep -qE '^MimeType=(.*;)?inode/directory;' "$entry" ||
    fail "the desktop entry does not claim inode/directory"
  if command -v update-desktop-database >/dev/null 2>&1; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/applications"
    cp "$entry" "$work/applications/"
    update-desktop-database "$work/applications"
    grep -qE '^inode/directory=(.*;)?org\.tessik\.Tessik\.desktop;' "$work/applications/mimeinfo.cache" ||
      fail "the desktop database does not list Tessik for folders:
$(cat "$work/applications/mimeinfo.cache")"
  fi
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

"check_$mode"
[ "$failures" -eq 0 ]
