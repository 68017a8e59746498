#include "search/wait_watch.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "search/messages.h"

namespace tessik {
namespace {

WaitWatch* watchInForce = nullptr;

// The longest text " s" and a count of seconds add to the path and the two messages.
constexpr std::size_t kMaxCountText = 24;

}  // namespace

WaitWatch::WaitWatch(ResultSink& sink) : sink_(sink), previous_(watchInForce), inForce_(*this) {
  watchInForce = this;
}

WaitWatch::~WaitWatch() {
  watchInForce = previous_;
}

void WaitWatch::Note(std::string_view path) {
  subjectLength_ = path.size() < kWalkBufferSize ? path.size() : kWalkBufferSize - 1;
  std::memcpy(subject_, path.data(), subjectLength_);
}

void WaitWatch::StillWaiting(std::chrono::milliseconds waited) {
  // The window's turn: it repaints, and a close request is seen.
  sink_.ReadingGoesOn();
  if (waited <= kQuietWait)
    return;
  const long seconds = static_cast<long>(std::chrono::floor<std::chrono::seconds>(waited).count());
  if (seconds == shownSeconds_)
    return;
  shownSeconds_ = seconds;
  // Put together without the heap, as every text a search shows.
  char text[kStatusWaitingFor.size() + kWalkBufferSize + kStatusNoAnswerFor.size() + kMaxCountText];
  std::size_t length = 0;
  const auto append = [&](std::string_view part) {
    assert(length + part.size() <= sizeof text);
    std::memcpy(text + length, part.data(), part.size());
    length += part.size();
  };
  append(kStatusWaitingFor);
  append(std::string_view(subject_, subjectLength_));
  append(kStatusNoAnswerFor);
  char count[kMaxCountText];
  const int counted = std::snprintf(count, sizeof count, "%ld s", seconds);
  append(std::string_view(count, counted > 0 ? static_cast<std::size_t>(counted) : 0));
  sink_.SetStatusText(std::string_view(text, length));
}

void WaitWatch::Answered() {
  if (shownSeconds_ == 0)
    return;
  shownSeconds_ = 0;
  sink_.SetStatusText(std::string_view(subject_, subjectLength_));
}

void NoteWaitSubject(std::string_view path) {
  if (watchInForce != nullptr)
    watchInForce->Note(path);
}

}  // namespace tessik
