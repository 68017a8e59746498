// Whether the block searches may use 32-byte AVX2 instructions. They do whenever the
// processor has them; tests turn them off to run the 16-byte and byte-by-byte paths that
// other processors take.
#pragma once

namespace tessik {

bool WideVectorsEnabled();

// Turns the wide paths off for its lifetime (tests only).
class ScopedNarrowVectors {
 public:
  ScopedNarrowVectors();
  ~ScopedNarrowVectors();
  ScopedNarrowVectors(const ScopedNarrowVectors&) = delete;
  ScopedNarrowVectors& operator=(const ScopedNarrowVectors&) = delete;

 private:
  bool previous_;
};

}  // namespace tessik
