# Sourced by run.sh and test.sh: installs the Debian packages the project needs when they
# are missing. As root it uses apt-get, otherwise sudo when there is one; failing both it
# prints the exact command and stops.

# The packages every build needs: compiler, CMake, GoogleTest, Qt 6 Widgets with its
# Wayland platform, the X and Wayland client libraries the start-up probes with, xdg-open
# (the editor a result opens in); and the X server, input and property tools and the
# Wayland compositor that the end-to-end tests drive the dialog with; and rsvg-convert,
# which renders the larger icons from the scalable one.
TESSIK_PACKAGES=(cmake g++ make pkg-config libgtest-dev qt6-base-dev qt6-wayland libxcb1-dev
  libwayland-dev xdg-utils xvfb xauth xdotool x11-utils weston librsvg2-bin)
# The D-Bus session, the accessibility bus and the Python client through which a test reads
# the dialog as a screen reader does.
TESSIK_PACKAGES+=(dbus at-spi2-core python3-dbus)
# The kernel's submission rings, through which a search reads ahead of itself.
TESSIK_PACKAGES+=(liburing-dev)
# The FUSE library a test file system of our own is built with, and its mount helper: the
# tests of a server that stops answering serve their tree through it.
TESSIK_PACKAGES+=(libfuse3-dev fuse3)

# What the file-system tests make, mount and serve their tree with: the kernel's file
# systems' tools, the FUSE drivers (sshfs through a private sshd, bindfs, exFAT and NTFS as
# USB sticks and Windows disks are mounted, a zip archive), and xclip, which reads what the
# dialog copied.
TESSIK_FILESYSTEM_PACKAGES=(e2fsprogs xfsprogs btrfs-progs squashfs-tools erofs-utils fuse3
  sshfs openssh-server openssh-client bindfs exfatprogs exfat-fuse ntfs-3g fuse-zip xclip)

# What test.sh checks an installation with: dpkg-shlibdeps for the package's Depends,
# lintian, the desktop entry and AppStream validators, two manual page linters, and the
# three shells whose completions are installed.
TESSIK_PACKAGING_PACKAGES=(dpkg-dev lintian appstream desktop-file-utils mandoc groff-base
  bash-completion zsh fish)

# What tools/fuzz.sh needs besides: clang and its libFuzzer and sanitizer runtimes.
TESSIK_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# What .ci/run checks the formatting of the sources with, and lints them with.
TESSIK_FORMAT_PACKAGES=(clang-format clang-tidy)

tessik_missing_packages() {
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s\n' "$package"
    fi
  done
}

tessik_ensure_packages() {
  local missing
  mapfile -t missing < <(tessik_missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  local runner=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      runner=(sudo)
    else
      echo "Missing packages. Install them with:" >&2
      echo "  apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "Installing: ${missing[*]}" >&2
  "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# tessik_build PRESET [CMAKE-ARGS...]: configures and builds everything with one of the
# configure presets of CMakePresets.json (release into build/, asan into build-asan/), the
# tests included as the preset says (every time, so that no earlier configuration of the
# directory can leave them out).
tessik_build() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)" ${TESSIK_TARGETS:+--target $TESSIK_TARGETS}
}
