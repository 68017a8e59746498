#!/usr/bin/env bash
# Searches one tree on a real file system and on the local disk, and checks that both give
# the same results: the same (path, line) pairs and the same File Names Only paths (in any
# order, since the listing order is each file system's own), status 0, nothing on
# standard error.
#
#   check.sh batch TESSIK-BATCH FILE-SYSTEM
#   check.sh dialog TESSIK TESSIK-BATCH      the dialog, typed into, on an uncached sshfs
#
# FILE-SYSTEM is one of: tmpfs ext4 ext4-nofiletype xfs btrfs squashfs erofs overlay sshfs
# sshfs-nocache sshfs-nodircache bindfs exfat ntfs fuse-zip; or btrfs-damaged, a btrfs volume
# on which one directory's listing fails part-way.
#
# Exits 0 when alike, 1 when not, 77 (skipped, with the reason on standard output) when this
# machine cannot make or mount the file system: not root, a package missing, no kernel
# support. Everything it mounts, attaches or starts is undone on the way out, failed or not.
set -euo pipefail
export LC_ALL=C

mode=$1
shift

# How long one search may take before it counts as hung: a sanitizer build on a machine
# busy with the rest of the suite is slow.
readonly kSearchSeconds=120
# How long a mount, an sshd start or the dialog's appearance may take.
readonly kStartSeconds=60
# The entries of the directory that lists some hundreds of them.
readonly kManyEntries=400

work=$(mktemp -d "${TMPDIR:-/tmp}/tessik-fs.XXXXXX")
mounts=()  # innermost last
loops=()
pids=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || fusermount3 -u "${mounts[i]}" 2>/dev/null ||
      umount -l "${mounts[i]}" 2>/dev/null || true
  done
  for i in "${loops[@]}"; do losetup -d "$i" 2>/dev/null || true; done
  for i in "${pids[@]}"; do
    kill "$i" 2>/dev/null || true
    wait "$i" 2>/dev/null || true
  done
  # Only once nothing is mounted below it, and never across into another file system.
  if ! grep -qF " $work/" /proc/self/mounts; then
    rm -rf --one-file-system "$work"
  else
    echo "left $work behind: something is still mounted below it" >&2
  fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

skip() {
  echo "skipped: $*"
  exit 77
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# need_tool TOOL PACKAGE: skips unless TOOL (a command) is installed.
need_tool() {
  command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (Debian package $2)"
}

# need_root TYPE: skips unless this process may mount (root, and not kept from mounting as
# in a container without CAP_SYS_ADMIN), found out with a small tmpfs.
need_root() {
  [ "$(id -u)" -eq 0 ] || skip "mounting $1 needs root"
  mkdir -p "$work/probe"
  mount -t tmpfs -o size=1m tessik-probe "$work/probe" 2>/dev/null ||
    skip "this process may not mount file systems"
  mounts+=("$work/probe")
  umount "$work/probe"
  unset 'mounts[-1]'
}

# need_kernel TYPE: skips unless the kernel knows the file system type TYPE, loading its
# module when it can.
need_kernel() {
  grep -qw "$1" /proc/filesystems || modprobe -q "$1" 2>/dev/null || true
  grep -qw "$1" /proc/filesystems || skip "this kernel has no $1 file system"
}

need_fuse() {
  [ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "no usable /dev/fuse"
  need_tool fusermount3 fuse3
}

# The tree that every file system holds: nested directories, a directory of some hundreds
# of entries, CRLF and empty files, a file without a final newline, a line of more than 255
# characters, names with blanks and UTF-8, hidden files and a hidden directory (never
# listed), a directory that btrfs makes a subvolume of, files the name pattern leaves out.
make_tree() {
  local tree=$1 i
  mkdir -p "$tree"/a/b/c "$tree/dir with blanks/inner dir" "$tree/ünïcödé/日本語" \
    "$tree/many" "$tree/.hidden dir/sub" "$tree/vol/deeper" "$tree/empty dir"
  printf 'needle at the top\nnothing here\nNEEDLE in capitals\n' >"$tree/top.txt"
  printf 'a needle\n' >"$tree/a/one.txt"
  printf 'no match\nneedle in b\n' >"$tree/a/b/two.txt"
  printf 'deep needle\n' >"$tree/a/b/c/three.txt"
  printf 'needle also in markdown\n' >"$tree/a/notes.md"
  printf 'needle behind a blank\n' >"$tree/dir with blanks/name with blanks.txt"
  printf 'inner needle\n' >"$tree/dir with blanks/inner dir/x y z.txt"
  printf 'needle ü 日本\nü but no match\n' >"$tree/ünïcödé/日本語/ファイル 名.txt"
  printf 'grüße needle\n' >"$tree/ünïcödé/straße.txt"
  printf 'first needle\r\nplain\r\n\r\nsecond needle\r\n' >"$tree/crlf.txt"
  printf 'needle without a newline' >"$tree/no-newline.txt"
  : >"$tree/empty.txt"
  : >"$tree/a/b/empty.txt"
  {
    printf '%0300d' 0 | tr 0 x
    printf 'needle'
    printf '%0300d' 0 | tr 0 y
    printf '\nshort needle\n'
  } >"$tree/long.txt"
  printf 'hidden needle\n' >"$tree/.hidden.txt"
  printf 'hidden needle\n' >"$tree/a/.dot.txt"
  printf 'needle in a hidden directory\n' >"$tree/.hidden dir/inside.txt"
  printf 'needle deeper in a hidden directory\n' >"$tree/.hidden dir/sub/deeper.txt"
  printf 'needle in the volume\n' >"$tree/vol/in volume.txt"
  printf 'needle deeper in the volume\n' >"$tree/vol/deeper/deep.txt"
  local name
  for ((i = 0; i < kManyEntries; i++)); do
    printf -v name '%s/many/entry-%03d.txt' "$tree" "$i"
    if ((i % 7 == 0)); then
      printf 'line %03d\nneedle %03d\n' "$i" "$i" >"$name"
    else
      printf 'line %03d\n' "$i" >"$name"
    fi
  done
  mkdir "$tree/many/sub dir"
  printf 'needle in a subdirectory of many\n' >"$tree/many/sub dir/inner.txt"
}

# The searches compared, one a line: options (or -), search string, file specification.
readonly kSearches='-	needle	*.*
-s	needle	*.*
-sf	needle	*.*
-sn	needle	*.txt
-f	needle	a/*.txt
-sc	NEEDLE	*.*
-sn	ü*日本	*.*
-s	needle	many/*.txt
-sn	needle	dir with blanks/*.*'

# normalise < OUTPUT: the output as sorted lines, "F<TAB>path" for a header and
# "L<TAB>path<TAB>line" for a result line, so that the listing order does not count.
normalise() {
  awk '/^\*\*\* File: /{ path = substr($0, 11); print "F\t" path; next }
       $0 == " " { next }
       { print "L\t" path "\t" $0 }' | sort
}

# search DIRECTORY NAME OPTIONS STRING SPEC: runs tessik-batch in DIRECTORY; its normalised
# output, standard error and status go to $work/NAME.{out,err,status}.
search() {
  local directory=$1 name=$2 options=$3 status=0
  local arguments=()
  [ "$options" = - ] || arguments+=("$options")
  arguments+=(-- "$4" "$5")
  (cd "$directory" && exec timeout "$kSearchSeconds" "$batch" "${arguments[@]}") \
    >"$work/$name.raw" 2>"$work/$name.err" || status=$?
  normalise <"$work/$name.raw" >"$work/$name.out"
  echo "$status" >"$work/$name.status"
}

# compare_searches MOUNTED-TREE FILE-SYSTEM: every search of kSearches on the local tree and
# on MOUNTED-TREE; reports each difference and fails when there is one.
compare_searches() {
  local mounted=$1 label=$2 options string spec n=0 differences=0
  while IFS=$'\t' read -r options string spec; do
    n=$((n + 1))
    local what="tessik-batch $options '$string' '$spec'"
    search "$work/tree" "local-$n" "$options" "$string" "$spec"
    search "$mounted" "fs-$n" "$options" "$string" "$spec"
    # The local run is the yardstick; it must be sound itself.
    [ "$(cat "$work/local-$n.status")" = 0 ] && [ ! -s "$work/local-$n.err" ] ||
      fail "on the local disk, $what: status $(cat "$work/local-$n.status"), $(cat "$work/local-$n.err")"
    local status
    status=$(cat "$work/fs-$n.status")
    if [ "$status" != 0 ]; then
      echo "$label, $what: status $status, expected 0" >&2
      differences=$((differences + 1))
    fi
    if [ -s "$work/fs-$n.err" ]; then
      echo "$label, $what: wrote on standard error:" >&2
      head -n 5 "$work/fs-$n.err" | sed 's/^/  /' >&2
      differences=$((differences + 1))
    fi
    if ! cmp -s "$work/local-$n.out" "$work/fs-$n.out"; then
      local missing extra
      missing=$(comm -23 "$work/local-$n.out" "$work/fs-$n.out" | wc -l)
      extra=$(comm -13 "$work/local-$n.out" "$work/fs-$n.out" | wc -l)
      echo "$label, $what: $missing of $(wc -l <"$work/local-$n.out") lines missing, $extra extra:" >&2
      diff "$work/local-$n.out" "$work/fs-$n.out" | head -n 8 | sed 's/^/  /' >&2 || true
      differences=$((differences + 1))
    fi
  done <<<"$kSearches"
  [ "$differences" -eq 0 ] || fail "$label: $differences differences in $n searches"
  echo "$label: the same results as on the local disk in $n searches"
}

# same_entries MOUNTED-TREE: fails unless the mount holds the tree's entries, so that a
# difference found later is the search's and not the copy's.
same_entries() {
  # Besides the tree, an ext4 volume holds its lost+found.
  diff <(cd "$work/tree" && find . | sort) <(cd "$1" && find . ! -path ./lost+found | sort) \
    >"$work/entries.diff" ||
    { head -n 20 "$work/entries.diff" >&2; fail "the file system does not hold the tree as copied"; }
}

# mount_at MOUNT-POINT COMMAND...: runs the mounting COMMAND and remembers MOUNT-POINT to undo.
mount_at() {
  local point=$1
  shift
  mkdir -p "$point"
  timeout "$kStartSeconds" "$@" || fail "cannot mount: $*"
  mounts+=("$point")
}

# attach FILE: attaches FILE to a free loop device, which it sets $device to.
attach() {
  [ -e /dev/loop-control ] || skip "no loop devices (/dev/loop-control is missing)"
  device=$(losetup --find --show "$1") || fail "cannot attach $1 to a loop device"
  loops+=("$device")
}

copy_tree() {
  cp -R "$work/tree/." "$1/" || fail "cannot copy the tree onto the file system"
  sync -f "$1"
}

# A block-device file system made with MKFS-COMMAND on an image of SIZE, mounted, the tree
# copied in. Sets $mounted.
on_block_device() {
  local type=$1 size=$2
  shift 2
  need_root "$type"
  need_kernel "$type"
  truncate -s "$size" "$work/image"
  "$@" "$work/image" >"$work/mkfs.log" 2>&1 || { cat "$work/mkfs.log" >&2; fail "$* failed"; }
  attach "$work/image"
  mount_at "$work/mnt" mount -t "$type" "$device" "$work/mnt"
  mounted=$work/mnt
}

# A private sshd on a free localhost port, with its own host key, which lets in only a key
# made for this run. Sets $ssh_port and $ssh_options (for sshfs -o).
start_sshd() {
  need_tool /usr/sbin/sshd openssh-server
  need_tool ssh-keygen openssh-client
  need_tool sshfs sshfs
  need_fuse
  local ssh=$work/ssh user
  user=$(id -un)
  mkdir -m 700 "$ssh"
  ssh-keygen -q -t ed25519 -N '' -C tessik-test-host -f "$ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -C tessik-test-user -f "$ssh/user_key"
  cp "$ssh/user_key.pub" "$ssh/authorized_keys"
  # sshd running as root wants its privilege separation directory, which the system's
  # service would make at its start.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -m 0755 /run/sshd
  fi
  local pid
  for _ in 1 2 3 4 5 6 7 8; do
    ssh_port=$((20000 + RANDOM % 40000))
    cat >"$ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $ssh_port
HostKey $ssh/host_key
PidFile none
AuthorizedKeysFile $ssh/authorized_keys
AllowUsers $user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
X11Forwarding no
AllowTcpForwarding no
PrintMotd no
Subsystem sftp internal-sftp
EOF
    /usr/sbin/sshd -D -e -f "$ssh/sshd_config" 2>"$ssh/sshd.log" &
    pid=$!
    local tick
    for ((tick = 0; tick < kStartSeconds * 10; tick++)); do
      grep -q 'Server listening' "$ssh/sshd.log" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q 'Server listening' "$ssh/sshd.log" && kill -0 "$pid" 2>/dev/null; then
      pids+=("$pid")
      printf '[127.0.0.1]:%s %s\n' "$ssh_port" "$(cut -d' ' -f1,2 "$ssh/host_key.pub")" \
        >"$ssh/known_hosts"
      ssh_options="IdentityFile=$ssh/user_key,IdentitiesOnly=yes,BatchMode=yes"
      ssh_options+=",UserKnownHostsFile=$ssh/known_hosts,StrictHostKeyChecking=yes"
      ssh_options+=",LogLevel=ERROR"
      ssh_target="$user@127.0.0.1"
      return
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # A port already taken is tried again elsewhere; anything else is a fault.
    grep -q 'Address already in use' "$ssh/sshd.log" ||
      { cat "$ssh/sshd.log" >&2; fail "sshd did not start"; }
  done
  fail "sshd found no free port"
}

# mount_sshfs MOUNT-POINT [OPTION]: the local tree through sshfs, with sshfs's own options
# besides the connection's.
mount_sshfs() {
  local options=$ssh_options
  [ -z "${2:-}" ] || options+=",$2"
  mount_at "$1" sshfs -F /dev/null -p "$ssh_port" -o "$options" "$ssh_target:$work/tree" "$1"
}

# Puts the tree on FILE-SYSTEM and sets $mounted to where it is seen.
place_tree() {
  case $1 in
    tmpfs)
      need_root tmpfs
      mount_at "$work/mnt" mount -t tmpfs -o size=64m tessik-test "$work/mnt"
      copy_tree "$work/mnt"
      mounted=$work/mnt
      ;;
    ext4)
      need_tool mkfs.ext4 e2fsprogs
      on_block_device ext4 64M mkfs.ext4 -q -F
      copy_tree "$mounted"
      ;;
    ext4-nofiletype)
      # Without the filetype feature every name is listed as DT_UNKNOWN.
      need_tool mkfs.ext4 e2fsprogs
      on_block_device ext4 64M mkfs.ext4 -q -F -O ^filetype
      copy_tree "$mounted"
      ;;
    xfs)
      need_tool mkfs.xfs xfsprogs
      on_block_device xfs 320M mkfs.xfs -q -f
      copy_tree "$mounted"
      ;;
    btrfs)
      # vol/ is a subvolume, so it lies on another st_dev than the rest of the tree.
      need_tool mkfs.btrfs btrfs-progs
      on_block_device btrfs 256M mkfs.btrfs -q -f
      btrfs -q subvolume create "$mounted/vol" >/dev/null || fail "cannot make the subvolume"
      copy_tree "$mounted"
      [ "$(stat -c %d "$mounted/vol")" != "$(stat -c %d "$mounted")" ] ||
        fail "the subvolume has the st_dev of its parent"
      ;;
    squashfs)
      need_tool mksquashfs squashfs-tools
      need_root squashfs
      need_kernel squashfs
      mksquashfs "$work/tree" "$work/image" -quiet -no-progress -noappend >/dev/null ||
        fail "mksquashfs failed"
      attach "$work/image"
      mount_at "$work/mnt" mount -t squashfs -o ro "$device" "$work/mnt"
      mounted=$work/mnt
      ;;
    erofs)
      need_tool mkfs.erofs erofs-utils
      need_root erofs
      need_kernel erofs
      mkfs.erofs --quiet "$work/image" "$work/tree" >/dev/null || fail "mkfs.erofs failed"
      attach "$work/image"
      mount_at "$work/mnt" mount -t erofs -o ro "$device" "$work/mnt"
      mounted=$work/mnt
      ;;
    overlay)
      # The lower layer holds what the mount then deletes (whiteouts and an opaque
      # directory) and old contents that it rewrites (copied up); what it lacks is
      # written through the mount (upper only).
      need_root overlay
      need_kernel overlay
      local lower=$work/lower
      cp -R "$work/tree" "$lower"
      rm -rf "$lower/ünïcödé" "$lower/a/b/c"
      printf 'needle that was deleted\n' >"$lower/deleted.txt"
      mkdir -p "$lower/deleted dir/sub"
      printf 'needle in a deleted directory\n' >"$lower/deleted dir/sub/gone.txt"
      printf 'needle from the lower layer only\n' >"$lower/vol/deeper/old.txt"
      printf 'old needle, before the copy-up\n' >"$lower/top.txt"
      mkdir -p "$work/upper" "$work/overlay-work"
      mount_at "$work/mnt" mount -t overlay tessik-test \
        -o "lowerdir=$lower,upperdir=$work/upper,workdir=$work/overlay-work" "$work/mnt"
      mounted=$work/mnt
      rm -f "$mounted/deleted.txt"
      rm -rf "$mounted/deleted dir" "$mounted/vol/deeper"
      cp -R "$work/tree/vol/deeper" "$mounted/vol/deeper"  # opaque now
      cp -R "$work/tree/ünïcödé" "$mounted/"
      cp -R "$work/tree/a/b/c" "$mounted/a/b/"
      cp "$work/tree/top.txt" "$mounted/top.txt"
      [ -c "$work/upper/deleted.txt" ] && [ -c "$work/upper/deleted dir" ] ||
        fail "the upper layer holds no whiteouts"
      ;;
    sshfs | sshfs-nocache | sshfs-nodircache)
      local option=
      [ "$1" = sshfs-nocache ] && option=cache=no
      [ "$1" = sshfs-nodircache ] && option=dir_cache=no
      start_sshd
      mount_sshfs "$work/mnt" "$option"
      mounted=$work/mnt
      ;;
    bindfs)
      need_tool bindfs bindfs
      need_fuse
      mount_at "$work/mnt" bindfs "$work/tree" "$work/mnt"
      mounted=$work/mnt
      ;;
    exfat)
      # Through the FUSE driver, as a USB stick is mounted where the kernel has none.
      need_tool mkfs.exfat exfatprogs
      need_tool mount.exfat-fuse exfat-fuse
      need_root exfat
      need_fuse
      truncate -s 64M "$work/image"
      mkfs.exfat "$work/image" >"$work/mkfs.log" 2>&1 || { cat "$work/mkfs.log" >&2; fail "mkfs.exfat failed"; }
      attach "$work/image"
      mount_at "$work/mnt" mount.exfat-fuse -o quiet "$device" "$work/mnt"
      copy_tree "$work/mnt"
      mounted=$work/mnt
      ;;
    ntfs)
      need_tool mkntfs ntfs-3g
      need_tool ntfs-3g ntfs-3g
      need_root ntfs
      need_fuse
      truncate -s 64M "$work/image"
      mkntfs -q -F -Q "$work/image" >"$work/mkfs.log" 2>&1 || { cat "$work/mkfs.log" >&2; fail "mkntfs failed"; }
      attach "$work/image"
      mount_at "$work/mnt" ntfs-3g "$device" "$work/mnt"
      copy_tree "$work/mnt"
      mounted=$work/mnt
      ;;
    fuse-zip)
      # The archive is written through a first mount, then searched read-only.
      need_tool fuse-zip fuse-zip
      need_fuse
      # fuse-zip writes the archive when it ends, after the unmount has returned.
      mkdir -p "$work/zip-write"
      fuse-zip -f "$work/tree.zip" "$work/zip-write" &
      local writer=$!
      pids+=("$writer")
      local tick
      for ((tick = 0; tick < kStartSeconds * 10; tick++)); do
        mountpoint -q "$work/zip-write" && break
        sleep 0.1
      done
      mountpoint -q "$work/zip-write" || fail "fuse-zip did not mount"
      mounts+=("$work/zip-write")
      copy_tree "$work/zip-write"
      fusermount3 -u "$work/zip-write" || fail "cannot unmount the archive being written"
      unset 'mounts[-1]'
      wait "$writer" || fail "fuse-zip did not write the archive"
      unset 'pids[-1]'
      mount_at "$work/mnt" fuse-zip -r "$work/tree.zip" "$work/mnt"
      mounted=$work/mnt
      ;;
    btrfs-damaged)
      # many/'s listing spans several small leaves of the file-system tree; one in its
      # middle, which holds nothing but many/'s index, is damaged on the image, and with
      # one copy of the metadata the kernel has nothing to mend it from: a listing of
      # many/ fails part-way with EIO, and nothing else does.
      need_tool mkfs.btrfs btrfs-progs
      need_tool btrfs-map-logical btrfs-progs
      on_block_device btrfs 256M mkfs.btrfs -q -f -m single -d single -n 4096
      copy_tree "$mounted"
      local inode
      inode=$(stat -c %i "$mounted/many")
      umount "$mounted" || fail "cannot unmount the btrfs volume"
      unset 'mounts[-1]'
      losetup -d "$device"
      unset 'loops[-1]'
      btrfs inspect-internal dump-tree -t fs "$work/image" >"$work/tree.dump" 2>/dev/null ||
        fail "cannot dump the file-system tree"
      local leaf
      leaf=$(awk -v index_key="key ($inode DIR_INDEX " '
        /^leaf / { leaf = $2; items[leaf] = 0; ours[leaf] = 0; order[++leaves] = leaf }
        /^\titem / { items[leaf]++; if (index($0, index_key)) ours[leaf]++ }
        END { for (i = 1; i <= leaves; i++) if (ours[order[i]] && ours[order[i]] == items[order[i]]) only[++n] = order[i]
              if (n >= 3) print only[int((n + 1) / 2)] }' "$work/tree.dump")
      [ -n "$leaf" ] || fail "many/'s index fills no leaf of its own"
      local physical
      physical=$(btrfs-map-logical -l "$leaf" "$work/image" 2>/dev/null |
        awk '/physical/ { print $6; exit }')
      [ -n "$physical" ] || fail "cannot find leaf $leaf on the image"
      # Past the leaf's header, so that its checksum no longer holds.
      printf '%0512d' 0 | dd of="$work/image" bs=1 seek=$((physical + 512)) conv=notrunc \
        status=none
      attach "$work/image"
      mount_at "$work/mnt" mount -t btrfs -o ro "$device" "$work/mnt"
      mounted=$work/mnt
      ;;
    *)
      echo "unknown file system $1" >&2
      exit 2
      ;;
  esac
}

# On a volume where many/ cannot be listed to its end: the search says so on standard error
# and ends with status 2, lists some of many/ and everything else as on the local disk.
compare_damaged() {
  local mounted=$1
  search "$work/tree" local -s needle '*.*'
  search "$mounted" damaged -s needle '*.*'
  local status
  status=$(cat "$work/damaged.status")
  [ "$status" = 2 ] || fail "a listing that failed part-way: status $status, expected 2"
  local message
  message="tessik-batch: cannot read directory ./many: $(strerror EIO)"
  [ "$(cat "$work/damaged.err")" = "$message" ] ||
    { cat "$work/damaged.err" >&2; fail "expected '$message' once and nothing else"; }
  grep -v $'\t./many/' "$work/local.out" >"$work/local-rest.out"
  grep -v $'\t./many/' "$work/damaged.out" >"$work/damaged-rest.out"
  diff "$work/local-rest.out" "$work/damaged-rest.out" >&2 ||
    fail "outside many/, the results differ from the local disk's"
  local listed all
  listed=$(grep -c $'^F\t./many/' "$work/damaged.out") || true
  all=$(grep -c $'^F\t./many/' "$work/local.out")
  comm -13 "$work/local.out" "$work/damaged.out" | grep -q . && fail "results the local disk has not"
  ((listed > 0 && listed < all)) || fail "$listed of many/'s $all matching files listed, expected some"
  echo "btrfs-damaged: many/ listed up to its damaged leaf ($listed of $all matching files), the rest as on the local disk, '$message', status 2"
}

# The text of the C library's message for the error number named NAME.
strerror() {
  perl -MPOSIX -e 'local $! = POSIX::'"$1"'(); print "$!"'
}

check_batch() {
  batch=$1
  make_tree "$work/tree"
  place_tree "$2"
  if [ "$2" = btrfs-damaged ]; then
    compare_damaged "$mounted"
    return
  fi
  same_entries "$mounted"
  compare_searches "$mounted" "$2"
}

check_batch_cli() {
  [ $# -eq 2 ] || { echo "usage: check.sh batch TESSIK-BATCH FILE-SYSTEM" >&2; exit 2; }
  check_batch "$@"
}

# The dialog as a user drives it, on an X server of its own: a search typed in on an sshfs
# mount that caches nothing, its results taken with the line menu's Copy All Results and
# compared with tessik-batch's on the local disk; then Escape ends it with status 1.
check_dialog() {
  [ $# -eq 3 ] || { echo "usage: check.sh dialog TESSIK TESSIK-BATCH LEAK-SUPPRESSIONS" >&2; exit 2; }
  local tessik=$1 leaks=$3
  batch=$2
  need_tool Xvfb xvfb
  need_tool xdotool xdotool
  need_tool xclip xclip
  make_tree "$work/tree"
  start_sshd
  mount_sshfs "$work/mnt" cache=no
  search "$work/tree" local -s needle '*.*'

  # The server picks a free display and writes its number to fd 3. It does not reset when
  # its last client leaves: the program's start-up probe connects and leaves just before
  # the toolkit connects.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    2>/dev/null &
  pids+=($!)
  local tick
  for ((tick = 0; tick < kStartSeconds * 10; tick++)); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(tr -d '\n' <"$work/display")"
  unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE
  export QT_QPA_PLATFORM=xcb

  # In a sanitizer build the X and D-Bus libraries keep what the leak checker would report.
  (cd "$work/mnt" &&
    LSAN_OPTIONS=suppressions=$leaks:print_suppressions=0 exec "$tessik") 2>"$work/tessik.err" &
  local program=$!
  pids+=("$program")
  local window=
  for ((tick = 0; tick < kStartSeconds; tick++)); do
    window=$(timeout 5 xdotool search --sync --onlyvisible --name 'Tessik Text Search Utility' \
      2>/dev/null | head -n 1) || true
    [ -n "$window" ] && timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null && break
    window=
    kill -0 "$program" 2>/dev/null || break
  done
  [ -n "$window" ] || { cat "$work/tessik.err" >&2; fail "the dialog did not open"; }

  # Search string, file spec, Search Subdirectories ticked; Enter presses Search.
  xdotool type --delay 20 needle
  xdotool key Tab
  xdotool type --delay 20 '*.*'
  xdotool key --delay 30 Tab Tab space Return
  # The results once the search has ended: a right click on the list's second line and the
  # line menu's Copy All Results, asked for until two copies agree (or they are as expected).
  local copied= previous=
  for ((tick = 0; tick < kStartSeconds * 2; tick++)); do
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 90)) $((Y + HEIGHT * 41 / 100)) click 3
    sleep 0.2
    xdotool key a
    sleep 0.2
    copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | normalise) || true
    [ "$copied" = "$(cat "$work/local.out")" ] && break
    [ -n "$copied" ] && [ "$copied" = "$previous" ] && break
    previous=$copied
  done
  xdotool windowfocus --sync "$window" key Escape
  local status=0
  wait "$program" || status=$?
  unset 'pids[-1]'
  if [ "$copied" != "$(cat "$work/local.out")" ]; then
    echo "the dialog on sshfs listed:" >&2
    diff "$work/local.out" <(printf '%s\n' "$copied") | head -n 8 | sed 's/^/  /' >&2 || true
    fail "the dialog on sshfs did not list what tessik-batch lists on the local disk"
  fi
  [ "$status" -eq 1 ] || { cat "$work/tessik.err" >&2; fail "tessik ended with $status, expected 1"; }
  echo "the dialog on sshfs: the same results as tessik-batch on the local disk"
}

case $mode in
  batch) check_batch_cli "$@" ;;
  dialog) check_dialog "$@" ;;
  *)
    echo "usage: check.sh batch TESSIK-BATCH FILE-SYSTEM | dialog TESSIK TESSIK-BATCH" >&2
    exit 2
    ;;
esac
