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
// straight to ScanFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/io_ring.h"
#include "search/directory_look_ahead.h"

namespace tessik {

struct SearchState;
class ResultSink;
struct FoundFile;

class LookAhead {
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

  LookAhead();
  ~LookAhead();
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  // The walk starts in the open directory `startFd`, which stays open until Finish; with
  // `subdirectories`, the listings below it are brought in ahead of the walk too (unless
  // the tree is served from elsewhere: there a lookup brings no listing into memory, and
  // the thread's own listing of a directory ahead waits for the server as the walk's does).
  void Begin(int startFd, bool subdirectories);

  // The walk has opened one more directory below the start.
  void Entered() {
    if (ring_ != nullptr) {
      directoryAhead_.Entered();
      Collect();
    }
  }

  // A file found by the walk, in walk order, as ScanFile takes it. It is scanned now, or
  // held and scanned once the files before it are.
  void Take(SearchState& state, const FoundFile& found, ResultSink& sink);

  // Scans every file still held; called when the walk has ended. The next search starts
  // without a look-ahead again.
  void Finish(SearchState& state, ResultSink& sink);

  // Whether files are being held ahead in this search, and how many directories have been
  // looked up ahead of the walk (for tests).
  bool Engaged() const { return ring_ != nullptr; }
  // Whether this search's tree is served from elsewhere (for tests).
  bool Remote() const { return remote_; }
  std::uint64_t DirectoriesLookedUp() const { return directoryAhead_.LookedUp(); }

 private:
  struct Directory;
  struct Slot;

  bool Engage();
  // Gives back the ring, the slots and the buffers; held files must have been scanned.
  void Disengage();
  // Waits for every request still in flight, closing what they opened.
  void Drain();
  void Hold(const FoundFile& found, int directory);
  void ScanOldest(SearchState& state, ResultSink& sink);
  void Handle(const os::RingCompletion& completion);
  // Reads the next kWarmBytes of the slot's file ahead; false when the ring has no room.
  bool QueueWarmRead(unsigned index);
  void Collect();
  int DirectoryFor(const FoundFile& found);
  void Release(int directory);

  unsigned window_ = 0;  // files held ahead at most in this search
  bool probeUnsupported_ = false;
  bool remote_ = false;  // the walk's start is served from elsewhere
  bool ringUnavailable_ = false;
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
  // Last, so that it is destroyed first: it waits for the requests that still use the
  // slots' names and buffers.
  std::unique_ptr<os::IoRing> ring_;
};

}  // namespace tessik
