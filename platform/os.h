// The one seam through which the engine reaches the operating system. Every system call
// the walk and the reader make goes through Os(), so that tests can stand in short reads,
// EINTR, EACCES or a file that vanishes between the listing and the open.
#pragma once

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <time.h>

#include "platform/scoped_override.h"
struct io_uring;
struct io_uring_params;

namespace tessik::os {

// How a path is resolved when it must stay below the directory it is opened from: no
// symbolic link on the way, and no other mount.
inline constexpr unsigned long long kResolveBeneath =
    RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;

struct Calls {
  // Opens `path` relative to the directory `directoryFd` (AT_FDCWD: the current one).
  int (*openat)(int directoryFd, const char* path, int flags);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*fstatfs)(int fd, struct statfs* status);
  int (*fstatat)(int directoryFd, const char* name, struct stat* status, int flags);
  // Opens like openat, but only when every step of the lookup is already in memory;
  // otherwise -1 with EAGAIN (and ENOSYS or EINVAL where the kernel cannot tell).
  int (*openatCached)(int directoryFd, const char* path, int flags);
  // Sets up a kernel submission ring (io_uring_queue_init_params): 0 or a negative errno.
  int (*ringSetup)(unsigned entries, io_uring* ring, io_uring_params* params);
  // A second descriptor of the same open file, closed on exec.
  int (*duplicate)(int fd);
  // Opens like openat, but only below `directoryFd`, through no symbolic link and onto no
  // other mount: a path that would leave the tree fails (EXDEV, ELOOP).
  int (*openatBeneath)(int directoryFd, const char* path, int flags);
  // Reads the next entries of an open directory as getdents64(2) gives them: the bytes
  // filled, 0 at its end, -1 on error.
  ssize_t (*getdents)(int fd, void* buffer, size_t size);
  // Moves an open file's offset (lseek(2)).
  off_t (*seek)(int fd, off_t offset, int whence);
  // Reads a clock (clock_gettime(2)); the reader asks CLOCK_MONOTONIC_COARSE, which costs no
  // entry into the kernel.
  int (*clockGettime)(clockid_t clock, timespec* now);
};

// The real calls of the C library.
const Calls& SystemCalls();

// The calls in force: the system's unless a ScopedCalls is alive.
const Calls& Current();

// The slot that Current() reads; ScopedCalls writes it.
const Calls*& CallsInForce();

// Puts other calls in force for its lifetime (tests only).
class ScopedCalls : public ScopedOverride<const Calls*> {
 public:
  explicit ScopedCalls(const Calls& calls) : ScopedOverride(CallsInForce(), &calls) {}
};

// Whoever holds descriptors that it can give back when an open finds none left (the
// read-ahead's files and copies): called with its context, it answers whether it gave any
// back.
using DescriptorReclaimer = Hook<bool(void* context)>;

// The reclaimer in force; none unless one has put itself there.
DescriptorReclaimer& DescriptorReclaimerInForce();

// Puts a reclaimer in force for its lifetime.
class ScopedDescriptorReclaimer : public ScopedOverride<DescriptorReclaimer> {
 public:
  ScopedDescriptorReclaimer(bool (*reclaim)(void* context), void* context)
      : ScopedOverride(DescriptorReclaimerInForce(), {reclaim, context}) {}
};

// Opens like Current().openat. When that finds no descriptor left (EMFILE, ENFILE) and the
// reclaimer in force gives some back, the open is made once more, so that descriptors held
// only to go faster never cost the search a file. A failure is the open's own, errno set.
int OpenReclaiming(int directoryFd, const char* path, int flags);

// Lifts the soft limit on open files to the hard one. A walk holds one directory open per
// level, so a deep tree needs more than the usual 1,024. The soft limit found at the first
// call is kept for RestoreOpenFileLimit.
void RaiseOpenFileLimit();

// Puts back the soft limit that RaiseOpenFileLimit found, in a child about to start another
// program: programs that select() or close every descriptor up to the limit expect the
// user's own limit, not ours. Does nothing if the limit was never raised.
void RestoreOpenFileLimit();

// Whether files on the device `device` are made up by the kernel when they are read
// (procfs, sysfs, debugfs, cgroup and the like) rather than stored. Such a file can be
// endless (/proc/self/pagemap reads as 256 GiB of zeros) or act when it is read, so it is
// never searched. The verdict is kept per device: the first time a device is seen, its file
// system is asked with fstatfs on `fd`, any descriptor on it (O_PATH will do); after that
// the answer costs no system call.
bool IsGeneratedFileSystem(dev_t device, int fd);

// The same for the entry `name` of the directory `directoryFd`, links followed, whose
// status (and so its device) the caller already has. Only a device not seen before makes it
// open the entry, with O_PATH, which reads nothing and runs no device's open. An entry that
// cannot be reached so counts as generated.
bool IsGeneratedFileSystemAt(dev_t device, int directoryFd, const char* name);

// Whether the file system on `device` serves its files from elsewhere: over the network
// (NFS, SMB, 9p, Ceph, AFS, Coda) or through a process (FUSE, which carries sshfs and the
// like), so that every open waits for the server however much the kernel holds. Learnt from
// the kernel's table of mounts (/proc/self/mountinfo), never by asking the file system,
// whose server may have stopped answering; a device the table does not name is asked with
// fstatfs. Kept together with the verdict above: no second query of a device.
bool IsServedFromElsewhere(dev_t device, int fd);

// Drops the kept verdicts (at the start of each search: a device number may be given to
// another file system once the first is unmounted).
void ForgetFileSystems();

// The soft limit on open files.
unsigned long OpenFileLimit();

// How many CPUs the process may run on (1 when it cannot be learnt).
unsigned AllowedCpus();

}  // namespace tessik::os
