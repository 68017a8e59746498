// Names what the search waits for when a file's server is slow to answer. While the thread
// waits in a submission ring (reading ahead, or a call carried through one on a tree served
// from elsewhere), the ring tells this watch every tick: it gives the window its turn, and
// once one wait has lasted more than kQuietWait the status field says "Waiting for PATH: no
// answer for N s", each second anew, and the path alone again once the answer has come.
// Nothing gives up: a slow server is not a dead one, and the user may close the window.
//
// What is waited for is whatever the search last noted (NoteWaitSubject): the file being
// opened, read or closed, or the directory being opened or listed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/io_ring.h"
#include "search/result_sink.h"
#include "search/search_state.h"

namespace tessik {

class WaitWatch final : public os::RingWaitWatcher {
 public:
  // A wait up to this long is not worth a word.
  static constexpr std::chrono::seconds kQuietWait{5};

  // In force for its lifetime: the ring's waits and NoteWaitSubject reach it.
  explicit WaitWatch(ResultSink& sink);
  ~WaitWatch() override;
  WaitWatch(const WaitWatch&) = delete;
  WaitWatch& operator=(const WaitWatch&) = delete;

  void StillWaiting(std::chrono::milliseconds waited) override;
  void Answered() override;

  void Note(std::string_view path);

 private:
  ResultSink& sink_;
  WaitWatch* previous_;
  os::ScopedRingWaitWatcher inForce_;
  // The subject, copied: the buffer it was noted from moves on with the walk.
  // Invariant: subjectLength_ < kWalkBufferSize.
  char subject_[kWalkBufferSize];
  std::size_t subjectLength_ = 0;
  long shownSeconds_ = 0;  // the N on screen; 0: the wait is not named
};

// The path of what the search is about to wait for, to the watch in force (if any).
void NoteWaitSubject(std::string_view path);

}  // namespace tessik
