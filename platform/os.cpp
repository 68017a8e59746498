#include "platform/os.h"

#include <fcntl.h>
#include <liburing.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace tessik::os {
namespace {

int SystemOpenat(int directoryFd, const char* path, int flags) {
  return ::openat(directoryFd, path, flags);
}

int Openat2(int directoryFd, const char* path, int flags, unsigned long long resolve) {
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, directoryFd, path, &how, sizeof how));
}

int SystemOpenatCached(int directoryFd, const char* path, int flags) {
  return Openat2(directoryFd, path, flags, RESOLVE_CACHED);
}

int SystemOpenatBeneath(int directoryFd, const char* path, int flags) {
  return Openat2(directoryFd, path, flags, kResolveBeneath);
}

ssize_t SystemGetdents(int fd, void* buffer, size_t size) {
  return ::getdents64(fd, buffer, size);
}

int SystemRingSetup(unsigned entries, io_uring* ring, io_uring_params* params) {
  return io_uring_queue_init_params(entries, ring, params);
}

int SystemDuplicate(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

const Calls kSystemCalls = {
    .openat = SystemOpenat,
    .read = ::read,
    .close = ::close,
    .fstat = ::fstat,
    .fstatfs = ::fstatfs,
    .fstatat = ::fstatat,
    .openatCached = SystemOpenatCached,
    .ringSetup = SystemRingSetup,
    .duplicate = SystemDuplicate,
    .openatBeneath = SystemOpenatBeneath,
    .getdents = SystemGetdents,
    .seek = ::lseek,
    .clockGettime = ::clock_gettime,
};

// The soft limit on open files before RaiseOpenFileLimit lifted it.
bool limitRaised = false;
rlim_t startingSoftLimit = 0;

// File systems whose files the kernel makes up when they are read. Some magic numbers are
// not in the exported header and are written out here.
constexpr unsigned long kConfigfsMagic = 0x62656570;
constexpr unsigned long kFusectlMagic = 0x65735543;
constexpr unsigned long kMqueueMagic = 0x19800202;
constexpr std::array<unsigned long, 21> kGeneratedFileSystems = {
    PROC_SUPER_MAGIC,  SYSFS_MAGIC,        DEBUGFS_MAGIC,        TRACEFS_MAGIC,
    SECURITYFS_MAGIC,  CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,  BPF_FS_MAGIC,
    kConfigfsMagic,    EFIVARFS_MAGIC,     PSTOREFS_MAGIC,       kFusectlMagic,
    BINFMTFS_MAGIC,    SELINUX_MAGIC,      SMACK_MAGIC,          AAFS_MAGIC,
    NSFS_MAGIC,        kMqueueMagic,       RDTGROUP_SUPER_MAGIC, OPENPROM_SUPER_MAGIC,
    XENFS_SUPER_MAGIC,
};

// File systems whose files are served from elsewhere: over the network, or by a process.
constexpr unsigned long kCephMagic = 0x00c36400;
constexpr unsigned long kCifsMagic = 0xff534d42;
constexpr unsigned long kSmb2Magic = 0xfe534d42;
constexpr std::array<unsigned long, 9> kRemoteFileSystems = {
    FUSE_SUPER_MAGIC, NFS_SUPER_MAGIC, kCifsMagic,   kSmb2Magic,       SMB_SUPER_MAGIC,
    V9FS_MAGIC,       kCephMagic,      AFS_FS_MAGIC, CODA_SUPER_MAGIC,
};

// The verdicts on the devices seen since the last ForgetFileSystems. A tree rarely spans
// more than a few devices; past kMaxDevices the oldest verdict makes room.
constexpr std::size_t kMaxDevices = 32;
// What a device's file system is, as far as the search cares.
struct Verdict {
  bool generated = false;
  bool remote = false;  // served from elsewhere
};
struct DeviceVerdict {
  dev_t device;
  Verdict verdict;
};
struct DeviceVerdicts {
  std::array<DeviceVerdict, kMaxDevices> known{};
  std::size_t count = 0;
  std::size_t next = 0;  // the slot the next new device takes once all are used
  std::size_t last = 0;  // the slot of the last answer, looked at first
};
DeviceVerdicts verdicts;

const DeviceVerdict* Known(dev_t device) {
  if (verdicts.count > 0 && verdicts.known[verdicts.last].device == device)
    return &verdicts.known[verdicts.last];
  for (std::size_t slot = 0; slot < verdicts.count; ++slot) {
    if (verdicts.known[slot].device == device) {
      verdicts.last = slot;
      return &verdicts.known[slot];
    }
  }
  return nullptr;
}

Verdict Keep(dev_t device, Verdict verdict) {
  const std::size_t slot = verdicts.count < kMaxDevices ? verdicts.count++ : verdicts.next;
  if (verdicts.count == kMaxDevices)
    verdicts.next = (slot + 1) % kMaxDevices;
  verdicts.known[slot] = {device, verdict};
  verdicts.last = slot;
  return verdict;
}

// The kernel's table of mounts, where each line names the device numbers ("MAJOR:MINOR",
// the third field) and, after a lone "-", the file system's type.
constexpr const char* kMountTable = "/proc/self/mountinfo";
// Types of file systems whose files come from a server (FUSE as "fuse", "fuseblk" or
// "fuse.NAME"; "fusectl" is the kernel's own, and generated).
constexpr std::array<std::string_view, 11> kRemoteTypes = {
    "fuse", "fuseblk", "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "afs", "coda",
};

bool IsRemoteType(std::string_view type) {
  return std::find(kRemoteTypes.begin(), kRemoteTypes.end(), type) != kRemoteTypes.end() ||
         type.starts_with("fuse.");
}

// The type of one line of the mount table when it is that of `device`'s mount.
std::optional<bool> LineServedFromElsewhere(std::string_view line, std::string_view device) {
  // Fields: mount id, parent id, MAJOR:MINOR, ...
  std::size_t at = 0;
  for (int field = 0; field < 2; ++field) {
    at = line.find(' ', at);
    if (at == std::string_view::npos)
      return std::nullopt;
    ++at;
  }
  if (line.substr(at, device.size()) != device || line.size() <= at + device.size() ||
      line[at + device.size()] != ' ') {
    return std::nullopt;
  }
  const std::size_t separator = line.find(" - ", at);
  if (separator == std::string_view::npos)
    return std::nullopt;
  std::string_view type = line.substr(separator + 3);
  type = type.substr(0, type.find(' '));
  return IsRemoteType(type);
}

// Whether the mount table says that `device` is served from elsewhere; nothing when it
// does not name the device (a btrfs subvolume's own number, say) or cannot be read. Asked
// before any question to the file system itself: a server that stopped answering would
// hold that question, but the table is the kernel's own.
std::optional<bool> MountServedFromElsewhere(dev_t device) {
  char name[32];
  const int written = std::snprintf(name, sizeof name, "%u:%u", major(device), minor(device));
  if (written <= 0 || static_cast<std::size_t>(written) >= sizeof name)
    return std::nullopt;
  const std::string_view wanted(name, static_cast<std::size_t>(written));
  // The table is the kernel's, never a file a test stands in for: the system's calls read it.
  const Calls& calls = SystemCalls();
  const int fd = calls.openat(AT_FDCWD, kMountTable, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  // A line longer than the buffer (a mount point of thousands of bytes) is passed over.
  constexpr std::size_t kBufferBytes = 8192;
  char buffer[kBufferBytes];
  std::size_t held = 0;
  std::optional<bool> verdict;
  bool skipping = false;  // within a line that did not fit
  while (!verdict.has_value()) {
    const ssize_t got = calls.read(fd, buffer + held, kBufferBytes - held);
    if (got <= 0)
      break;
    held += static_cast<std::size_t>(got);
    std::string_view text(buffer, held);
    std::size_t end;
    while (!verdict.has_value() && (end = text.find('\n')) != std::string_view::npos) {
      if (!skipping)
        verdict = LineServedFromElsewhere(text.substr(0, end), wanted);
      skipping = false;
      text.remove_prefix(end + 1);
    }
    if (text.size() == kBufferBytes) {
      skipping = true;
      text = {};
    }
    std::memmove(buffer, text.data(), text.size());
    held = text.size();
  }
  calls.close(fd);
  return verdict;
}

// Asks the file system of `fd`, on `device`. One whose kind cannot be learnt is taken as
// storing its files here, so that a file system without statfs is still searched.
Verdict AskFileSystem(dev_t device, int fd) {
  // A remote one is never asked itself: its statfs goes to the server.
  if (MountServedFromElsewhere(device).value_or(false))
    return {false, true};
  struct statfs status;
  if (Current().fstatfs(fd, &status) != 0)
    return {};
  const auto type = static_cast<unsigned long>(status.f_type);
  const auto holds = [type](const auto& types) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  return {holds(kGeneratedFileSystems), holds(kRemoteFileSystems)};
}

}  // namespace

DescriptorReclaimer& DescriptorReclaimerInForce() {
  static DescriptorReclaimer reclaimer;
  return reclaimer;
}

int OpenReclaiming(int directoryFd, const char* path, int flags) {
  const int fd = Current().openat(directoryFd, path, flags);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE))
    return fd;
  const int error = errno;
  const DescriptorReclaimer reclaimer = DescriptorReclaimerInForce();
  if (reclaimer.function == nullptr || !reclaimer.function(reclaimer.context)) {
    errno = error;
    return -1;
  }
  return Current().openat(directoryFd, path, flags);
}

const Calls& SystemCalls() {
  return kSystemCalls;
}
const Calls*& CallsInForce() {
  static const Calls* current = &kSystemCalls;
  return current;
}
const Calls& Current() {
  return *CallsInForce();
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  if (!limitRaised) {
    limitRaised = true;
    startingSoftLimit = limit.rlim_cur;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void RestoreOpenFileLimit() {
  rlimit limit{};
  if (!limitRaised || getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == startingSoftLimit)
    return;
  limit.rlim_cur = startingSoftLimit;
  setrlimit(RLIMIT_NOFILE, &limit);
}

bool IsGeneratedFileSystem(dev_t device, int fd) {
  if (const DeviceVerdict* known = Known(device))
    return known->verdict.generated;
  return Keep(device, AskFileSystem(device, fd)).generated;
}

bool IsServedFromElsewhere(dev_t device, int fd) {
  if (const DeviceVerdict* known = Known(device))
    return known->verdict.remote;
  return Keep(device, AskFileSystem(device, fd)).remote;
}

bool IsGeneratedFileSystemAt(dev_t device, int directoryFd, const char* name) {
  if (const DeviceVerdict* known = Known(device))
    return known->verdict.generated;
  const int fd = Current().openat(directoryFd, name, O_PATH | O_CLOEXEC);
  if (fd < 0)
    return true;
  // The verdict is kept for the device that was asked, which is not `device` if the entry
  // has been changed since the caller looked at it; such an entry is not searched.
  struct stat status;
  bool generated = true;
  if (Current().fstat(fd, &status) == 0) {
    generated =
        Keep(status.st_dev, AskFileSystem(status.st_dev, fd)).generated || status.st_dev != device;
  }
  Current().close(fd);
  return generated;
}

void ForgetFileSystems() {
  verdicts = DeviceVerdicts();
}

unsigned AllowedCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
    return 1;
  return static_cast<unsigned>(CPU_COUNT(&cpus));
}

unsigned long OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 1024;
  return static_cast<unsigned long>(limit.rlim_cur);
}

}  // namespace tessik::os
