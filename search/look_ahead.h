// Reads ahead of the scan when the tree is not in memory. Read one after another, the files
// of a tree that is not cached yet cost a wait each; here the files the walk finds are
// opened, and their first bytes brought into memory, by the kernel's own workers while the
// thread scans the files before them. The scan itself is unchanged: every file is scanned
// at its turn, in walk order, by the ordinary reader, through the descriptor opened ahead.
// A file whose early open failed is opened again at its turn, so the message, its place
// and the status text are what a scan without the look-ahead shows.
//
// It starts only when a file's lookup cannot be done from memory (a cached tree is read as
// before, with no request in flight), or at the first file where the tree is served from
// elsewhere (a network file system, or one whose files a process serves): there every open
// waits for the server whatever the kernel holds, so that a lookup found in memory tells
// nothing. And only where the kernel offers submission rings; otherwise every file goes
// straight to the scanner. It stands between the walk and the scanner, as a consumer of the
// walk's files that hands each on to the scanner; the search run puts it there for one
// search, and the scanner does not know it exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/io_ring.h"
#include "search/directory_look_ahead.h"
#include "search/file_consumer.h"
#include "search/read_ahead_record.h"
#include "search/wait_watch.h"

namespace tessik::os {
class ScopedRingCalls;
}

namespace tessik {

class FileScanner;

class LookAhead final : public FileConsumer {
 public:
  // Files held ahead at most: each holds a descriptor and a read buffer (and may hold a
  // descriptor of its directory).
  static constexpr unsigned kMaxFiles = 128;
  // The bytes brought in ahead of each file's turn; the kernel reads on from there.
  static constexpr unsigned kWarmBytes = 64 * 1024;
  // Served from elsewhere, where each of the kernel's reads on is a wait for the server,
  // a longer file is brought in this far, kWarmBytes at a time into the same buffer.
  static constexpr unsigned kRemoteWarmBytes = 1024 * 1024;
  // The kernel workers that may carry out the requests at one time.
  static constexpr unsigned kMaxWorkers = 32;

  // Hands every file on to `scanner`; learns from and writes to `record`.
  LookAhead(FileScanner& scanner, ReadAheadRecord& record);
  ~LookAhead() override;
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  // With `subdirectories`, the listings below the start are brought in ahead of the walk
  // too (unless the tree is served from elsewhere: there a lookup brings no listing into
  // memory, and the thread's own listing of a directory ahead waits for the server as the
  // walk's does). A tree served from elsewhere is read ahead from here on, and the walk's
  // own opens of its directories go through the ring.
  void Begin(int startFd, bool subdirectories) override;

  void Entered() override {
    if (ring_ != nullptr) {
      directoryAhead_.Entered();
      Collect();
    }
  }

  // A file found by the walk, in walk order: scanned now, or held and scanned once the files
  // before it are.
  ScanOutcome Take(const FoundFile& found) override;

  // Scans every file still held, then gives back everything.
  ScanOutcome Finish() override;

  // Drops whatever is held without scanning it and gives back everything.
  void Abandon() override;

 private:
  struct Directory;
  struct Slot;

  bool Engage();
  // Gives back every descriptor it holds that the files held ahead do not need to be
  // scanned at their turn (files opened ahead, files being closed, the directory
  // look-ahead's, the ring's own), and reads ahead no more in this search: an open of the
  // walk or the scan found none left. Whether it held any.
  bool GiveBack();
  static bool Reclaim(void* self) { return static_cast<LookAhead*>(self)->GiveBack(); }
  // Waits for every request, then gives back the ring and the directory look-ahead.
  void StopRing();
  // Gives back the ring, the slots and the buffers; held files must have been scanned.
  void Disengage();
  // Waits for every request still in flight, closing what they opened.
  void Drain();
  void Hold(const FoundFile& found, int directory);
  ScanOutcome ScanOldest();
  // Scans every file held, oldest first, until one says stop.
  ScanOutcome ScanHeld();
  void Handle(const os::RingCompletion& completion);
  // Reads the next kWarmBytes of the slot's file ahead; false when the ring has no room.
  bool QueueWarmRead(unsigned index);
  void Collect();
  int DirectoryFor(const FoundFile& found);
  void Release(int directory);

  FileScanner& scanner_;
  ReadAheadRecord& record_;
  unsigned window_ = 0;  // files held ahead at most in this search
  // Descriptors ran short in this search: what is held is scanned, and no more is.
  bool starved_ = false;
  bool remote_ = false;  // the walk's start is served from elsewhere
  // The walk's directory the last held file came from, and the listing it came in.
  int currentDirectory_ = -1;
  std::uint64_t currentListing_ = 0;

  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<Directory[]> directories_;
  std::unique_ptr<char[]> buffers_;
  unsigned oldest_ = 0;
  unsigned held_ = 0;
  unsigned closing_ = 0;  // scanned files whose close has not finished yet
  int startFd_ = -1;      // the walk's, while a walk with subdirectories runs
  DirectoryLookAhead directoryAhead_;
  // While engaged: an open that finds no descriptor left asks for them back first.
  std::optional<os::ScopedDescriptorReclaimer> reclaimer_;
  // Names a long wait in any ring, and gives the window its turns meanwhile.
  WaitWatch watch_;
  // While engaged on a tree served from elsewhere: the search's own opens, status, reads
  // and closes go through a ring too, so that a server that stops answering holds the
  // thread where it still serves the window.
  std::unique_ptr<os::ScopedRingCalls> ringCalls_;
  // Last, so that it is destroyed first: it waits for the requests that still use the
  // slots' names and buffers.
  std::unique_ptr<os::IoRing> ring_;
};

}  // namespace tessik
