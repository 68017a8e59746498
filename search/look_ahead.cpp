#include "search/look_ahead.h"

#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/allocation.h"
#include "platform/os.h"
#include "platform/ring_calls.h"
#include "search/file_scanner.h"

namespace tessik {
namespace {

// A tag names the slot and what finished for it.
enum class Request : std::uint64_t { kOpen = 0, kRead = 1, kClose = 2, kStatus = 3 };
constexpr std::uint64_t kRequestKinds = 4;

std::uint64_t Tag(unsigned slot, Request request) {
  return std::uint64_t{slot} * kRequestKinds + static_cast<std::uint64_t>(request);
}

Request KindOf(std::uint64_t tag) {
  return static_cast<Request>(tag % kRequestKinds);
}

// Descriptors held ahead stay within an eighth of the open-file limit, so that the walk's
// own (one directory per level) always find room: per slot a file, perhaps its directory,
// and a scanned file still being closed.
constexpr unsigned kLimitShare = 24;

// DirectoryFor's answer when the directory could not be duplicated.
constexpr int kNoDuplicate = -2;

// The cached-lookup probe is asked only where it tells the truth about the open that would
// follow: with the system's own open, or where a stand-in for the probe is in force.
bool ProbeApplies(const os::Calls& calls) {
  return calls.openatCached != nullptr && (calls.openat == os::SystemCalls().openat ||
                                           calls.openatCached != os::SystemCalls().openatCached);
}

}  // namespace

// A duplicate of a walk directory that held files still need: the walk closes its own
// when it has listed the directory.
struct LookAhead::Directory {
  os::FileDescriptor fd;
  unsigned users = 0;
};

struct LookAhead::Slot {
  enum class Stage : int { kOpening = 0, kReading = 1, kAskingStatus = 2, kReady = 3 };

  char path[kWalkBufferSize];
  std::size_t length = 0;
  std::size_t nameOffset = 0;
  int directory = -1;  // index into directories_, -1: opened by its whole path
  os::FileDescriptor file;
  std::uint64_t warmed = 0;  // bytes read ahead so far
  // What the first read gave from the file's start, still in the slot's buffer; -1: none
  // (not read, failed, or overwritten by the reads after it).
  long startBytes = -1;
  Stage stage = Stage::kReady;
  // What the status asked for after the read lands in, for the scan, which then asks for
  // none of its own.
  struct statx status;
  bool statusKnown = false;
};

LookAhead::LookAhead(FileScanner& scanner, ReadAheadRecord& record)
    : scanner_(scanner), record_(record), watch_(scanner.Sink()) {
  record_.engaged = false;
  record_.directoriesLookedUp = 0;
}

LookAhead::~LookAhead() {
  Disengage();
}

void LookAhead::Begin(int startFd, bool subdirectories) {
  startFd_ = subdirectories ? startFd : -1;
  struct stat status;
  remote_ = os::Current().fstat(startFd, &status) == 0 &&
            os::IsServedFromElsewhere(status.st_dev, startFd);
  // Served from elsewhere, the ring is there before the walk opens its first directory.
  if (remote_ && !starved_)
    Engage();
}

bool LookAhead::Engage() {
  if (record_.ringUnavailable)
    return false;
  window_ = kMaxFiles;
  const unsigned limitShare = static_cast<unsigned>(os::OpenFileLimit() / kLimitShare);
  if (limitShare < window_)
    window_ = limitShare;
  if (window_ == 0 || !MayAllocate(AllocationSite::kReadAhead))
    return false;
  try {
    slots_ = std::make_unique<Slot[]>(window_);
    directories_ = std::make_unique<Directory[]>(window_);
    buffers_ = std::make_unique_for_overwrite<char[]>(std::size_t{window_} * kWarmBytes);
  } catch (const std::bad_alloc&) {
    Disengage();
    return false;  // the search goes on without reading ahead
  }
  // Where the files are at hand, requests go in batches: a submission thread would spin
  // for the whole search, a core's worth of time, while the batches cost a fraction of
  // that. Served from elsewhere, each request is a wait for the server and goes at once.
  ring_ = os::IoRing::Open(window_ + DirectoryLookAhead::kLookups, kMaxWorkers,
                           remote_ ? os::RingMode::kAhead : os::RingMode::kAheadBatched);
  if (ring_ == nullptr) {
    record_.ringUnavailable = true;  // refused once, refused for good: not asked again
    Disengage();
    return false;
  }
  oldest_ = held_ = closing_ = 0;
  currentDirectory_ = -1;
  record_.engaged = true;
  reclaimer_.emplace(&LookAhead::Reclaim, this);
  if (remote_ && ringCalls_ == nullptr)
    ringCalls_ = os::ScopedRingCalls::Start();
  // The walk's own directories may be no more in memory than its files; without the
  // directory look-ahead (no memory or descriptor for it) the walk lists them as before.
  if (startFd_ >= 0 && !remote_ && directoryAhead_.Start(startFd_))
    directoryAhead_.Step(*ring_);
  return true;
}

ScanOutcome LookAhead::Take(const FoundFile& found) {
  // Served from elsewhere, the first file starts the look-ahead: each open waits for the
  // server, found in memory or not.
  if (ring_ == nullptr && !starved_ && !(remote_ && Engage())) {
    const os::Calls& calls = os::Current();
    if (record_.ringUnavailable || record_.probeUnsupported || found.directoryFd < 0 ||
        !ProbeApplies(calls))
      return scanner_.Take(found);
    // The probe is the file's open when it succeeds, so a cached tree pays nothing for it.
    const int fd =
        calls.openatCached(found.directoryFd, found.path.data() + found.nameOffset, kScanOpenFlags);
    if (fd >= 0) {
      NoteWaitSubject(found.path);
      return scanner_.TakeOpened(found.path, {os::FileDescriptor(fd), os::Error()});
    }
    const os::Error probe = os::Error::Last();
    // An old kernel (ENOSYS, EINVAL) or a sandbox (EPERM) cannot answer: not asked again.
    if (probe.number == ENOSYS || probe.number == EINVAL || probe.number == EPERM)
      record_.probeUnsupported = true;
    // Opened as usual, so that a failure is the one the ordinary open reports.
    if (probe.number != EAGAIN || !Engage())
      return scanner_.Take(found);
  }
  if (ring_ != nullptr && held_ == window_ && ScanOldest() == ScanOutcome::kStop)
    return ScanOutcome::kStop;
  // Descriptors ran short (no ring any more), or there is none to spare for the file's
  // directory: the files held are scanned, then this one, as without the look-ahead.
  const int directory = ring_ != nullptr ? DirectoryFor(found) : kNoDuplicate;
  if (directory == kNoDuplicate) {
    if (ScanHeld() == ScanOutcome::kStop)
      return ScanOutcome::kStop;
    return scanner_.Take(found);
  }
  Hold(found, directory);
  Collect();
  return ScanOutcome::kGoOn;
}

ScanOutcome LookAhead::ScanHeld() {
  while (held_ > 0) {
    if (ScanOldest() == ScanOutcome::kStop)
      return ScanOutcome::kStop;
  }
  return ScanOutcome::kGoOn;
}

int LookAhead::DirectoryFor(const FoundFile& found) {
  if (found.directoryFd < 0)
    return -1;
  if (currentDirectory_ >= 0 && currentListing_ == found.listing) {
    ++directories_[currentDirectory_].users;
    return currentDirectory_;
  }
  // A free entry is always there: each one in use is held by at least one slot, and a slot
  // is free (the caller has made room).
  unsigned free = 0;
  while (directories_[free].users != 0)
    ++free;
  assert(free < window_);
  Directory& directory = directories_[free];
  directory.fd = os::FileDescriptor(os::Current().duplicate(found.directoryFd));
  if (!directory.fd.IsOpen())
    return kNoDuplicate;
  directory.users = 1;
  currentDirectory_ = static_cast<int>(free);
  currentListing_ = found.listing;
  return currentDirectory_;
}

void LookAhead::Release(int directory) {
  if (directory < 0)
    return;
  Directory& entry = directories_[directory];
  assert(entry.users > 0);
  if (--entry.users == 0) {
    entry.fd.Close();
    if (currentDirectory_ == directory)
      currentDirectory_ = -1;
  }
}

void LookAhead::Hold(const FoundFile& found, int directory) {
  const std::string_view path = found.path;
  assert(held_ < window_ && path.size() < kWalkBufferSize);
  const unsigned index = (oldest_ + held_) % window_;
  Slot& slot = slots_[index];
  std::memcpy(slot.path, path.data(), path.size());
  slot.path[path.size()] = '\0';
  slot.length = path.size();
  slot.nameOffset = found.directoryFd >= 0 ? found.nameOffset : 0;
  slot.directory = directory;
  slot.startBytes = -1;
  slot.statusKnown = false;
  slot.stage = Slot::Stage::kReady;  // opened at its turn, unless the request below is queued
  ++held_;
  const int at = slot.directory >= 0 ? directories_[slot.directory].fd.get() : AT_FDCWD;
  if (ring_->QueueOpen(at, slot.path + slot.nameOffset, kScanOpenFlags,
                       Tag(index, Request::kOpen))) {
    slot.stage = Slot::Stage::kOpening;
    ring_->Submit();
  }
}

void LookAhead::Handle(const os::RingCompletion& completion) {
  if ((completion.tag & DirectoryLookAhead::kTagBit) != 0) {
    directoryAhead_.Handle(completion);
    return;
  }
  const auto request = KindOf(completion.tag);
  if (request == Request::kClose) {
    --closing_;  // a scanned file: nothing is left to do
    return;
  }
  const auto index = static_cast<unsigned>(completion.tag / kRequestKinds);
  assert(index < window_);
  Slot& slot = slots_[index];
  if (request == Request::kRead) {
    // What it read is there to be in memory, and, a whole file in one read, to be scanned.
    slot.stage = Slot::Stage::kReady;
    // (Where the files are at hand the request only asked the bytes in, and brought none.)
    slot.startBytes =
        remote_ && slot.warmed == 0 && completion.result >= 0 ? completion.result : -1;
    if (remote_ && completion.result == static_cast<int>(kWarmBytes)) {
      slot.warmed += kWarmBytes;
      if (slot.warmed < kRemoteWarmBytes && QueueWarmRead(index)) {
        slot.startBytes = -1;
        return;
      }
    }
    // Served from elsewhere, the scan's own fstat would wait for the server at the file's
    // turn (the read has made the kernel's copy of its access time stale): a worker asks
    // now for what the scan looks at, which the kernel's copy still answers.
    if (remote_ &&
        ring_->QueueStatus(slot.file.get(), &slot.status, Tag(index, Request::kStatus))) {
      slot.stage = Slot::Stage::kAskingStatus;
      ring_->Submit();
    }
    return;
  }
  if (request == Request::kStatus) {
    slot.stage = Slot::Stage::kReady;
    slot.statusKnown = completion.result == 0;
    return;
  }
  slot.stage = Slot::Stage::kReady;
  if (completion.result < 0)
    return;  // opened again at its turn, which reports the failure as usual
  slot.file = os::FileDescriptor(completion.result);
  slot.warmed = 0;
  slot.startBytes = -1;
  slot.statusKnown = false;
  QueueWarmRead(index);
}

bool LookAhead::QueueWarmRead(unsigned index) {
  Slot& slot = slots_[index];
  // Where the files are at hand, the kernel is only asked to bring the bytes in: a worker
  // starts the device's reads and is free again, and nothing is copied out to be thrown
  // away. The scan's own read may then wait for them, but not long, and copies them once.
  if (!remote_) {
    if (!ring_->QueueAdvise(slot.file.get(), 0, kWarmBytes, Tag(index, Request::kRead)))
      return false;
  } else if (!ring_->QueueRead(slot.file.get(), buffers_.get() + std::size_t{index} * kWarmBytes,
                               kWarmBytes, Tag(index, Request::kRead), slot.warmed)) {
    return false;
  }
  slot.stage = Slot::Stage::kReading;
  ring_->Submit();
  return true;
}

void LookAhead::Collect() {
  os::RingCompletion completion;
  while (ring_->Peek(completion))
    Handle(completion);
  directoryAhead_.Step(*ring_);
}

ScanOutcome LookAhead::ScanOldest() {
  assert(held_ > 0);
  Slot& slot = slots_[oldest_];
  NoteWaitSubject(std::string_view(slot.path, slot.length));
  os::RingCompletion completion;
  while (slot.stage != Slot::Stage::kReady && ring_ != nullptr && ring_->Wait(completion))
    Handle(completion);
  assert(slot.stage == Slot::Stage::kReady);
  os::Result<os::FileDescriptor> opened{std::move(slot.file), os::Error()};
  // What was read and asked ahead of a file opened ahead spares the scan its own calls.
  struct stat status;
  FileAhead ahead;
  if (opened.value.IsOpen()) {
    if (slot.statusKnown) {
      os::StatFromStatx(slot.status, status);
      ahead.status = &status;
    }
    if (slot.startBytes >= 0) {
      ahead.start = buffers_.get() + std::size_t{oldest_} * kWarmBytes;
      ahead.startBytes = static_cast<std::size_t>(slot.startBytes);
    }
  } else {
    const int at = slot.directory >= 0 ? directories_[slot.directory].fd.get() : AT_FDCWD;
    opened = os::OpenFile(at, slot.path + slot.nameOffset, kScanOpenFlags);
  }
  oldest_ = (oldest_ + 1) % window_;
  --held_;
  const int directory = slot.directory;
  os::FileDescriptor done;
  const ScanOutcome outcome = scanner_.TakeOpened(std::string_view(slot.path, slot.length),
                                                  std::move(opened), &done, &ahead);
  // A scanned file is closed by a worker too: the thread goes on at once.
  if (done.IsOpen() && ring_ != nullptr && closing_ < window_ &&
      ring_->QueueClose(done.get(), Tag(0, Request::kClose))) {
    done.Release();
    ++closing_;
    ring_->Submit();
  }
  Release(directory);
  return outcome;
}

ScanOutcome LookAhead::Finish() {
  const ScanOutcome outcome = ScanHeld();
  Abandon();  // what a stop left held goes unscanned
  return outcome;
}

void LookAhead::Abandon() {
  StopRing();
  for (unsigned i = 0; i < held_; ++i) {
    Slot& slot = slots_[(oldest_ + i) % window_];
    slot.file.Close();
    Release(slot.directory);
  }
  held_ = 0;
  Disengage();
  startFd_ = -1;
  starved_ = false;
}

bool LookAhead::GiveBack() {
  if (ring_ == nullptr)
    return false;
  // Every request ends first: what a late open gave is closed, every close is done.
  StopRing();
  for (unsigned i = 0; i < held_; ++i) {
    Slot& slot = slots_[(oldest_ + i) % window_];
    slot.file.Close();  // opened again at its turn
    slot.stage = Slot::Stage::kReady;
    slot.startBytes = -1;
    slot.statusKnown = false;
  }
  starved_ = true;
  return true;
}

void LookAhead::Drain() {
  ring_->Submit();
  os::RingCompletion completion;
  while (ring_->Wait(completion)) {
    // A file opened now is not read any more: only its descriptor is given back.
    const bool fileOpen = (completion.tag & DirectoryLookAhead::kTagBit) == 0 &&
                          KindOf(completion.tag) == Request::kOpen;
    if (!fileOpen)
      Handle(completion);
    else if (completion.result >= 0)
      os::Current().close(completion.result);
  }
}

void LookAhead::StopRing() {
  // The requests end first: they use the buffers, the names and the descriptors.
  if (ring_ != nullptr)
    Drain();
  ring_.reset();
  reclaimer_.reset();
  if (record_.engaged)
    record_.directoriesLookedUp = directoryAhead_.LookedUp();
  directoryAhead_.Stop();
}

void LookAhead::Disengage() {
  StopRing();
  ringCalls_.reset();
  slots_.reset();
  directories_.reset();
  buffers_.reset();
  currentDirectory_ = -1;
}

}  // namespace tessik
