#!/usr/bin/env bash
# Checks what an installation of Tessik consists of, as a distribution's tools see it.
#
#   check.sh package  BUILD-DIR   the Debian package: control fields, file list, lintian
#   check.sh desktop  BUILD-DIR   the desktop entry, the AppStream metainfo and the icons
#   check.sh manual   BUILD-DIR   the manual pages, and that they name every option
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

"check_$mode"
[ "$failures" -eq 0 ]
