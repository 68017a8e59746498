// Test seams: a ScopedOverride puts another value in a seam's slot for its lifetime and
// puts the previous one back when it ends, so that overrides nest (not across threads).
#pragma once

#include <utility>

namespace tessik {

template <typename T>
class ScopedOverride {
 public:
  ScopedOverride(T& slot, T value)
      : slot_(slot), previous_(std::exchange(slot, std::move(value))) {}
  ~ScopedOverride() { slot_ = std::move(previous_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  T& slot_;
  T previous_;
};

// A seam that a test fills with a plain function and the context it is called with.
template <typename Function>
struct Hook {
  Function* function = nullptr;
  void* context = nullptr;
};

}  // namespace tessik
