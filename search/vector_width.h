// Whether the block searches may use 32-byte AVX2 instructions. They do whenever the
// processor has them; tests turn them off to run the 16-byte and byte-by-byte paths that
// other processors take.
#pragma once

#include "platform/scoped_override.h"

namespace tessik {

bool WideVectorsEnabled();

// True while the wide paths are turned off.
bool& VectorsNarrowed();

// Turns the wide paths off for its lifetime (tests only).
class ScopedNarrowVectors : public ScopedOverride<bool> {
 public:
  ScopedNarrowVectors() : ScopedOverride(VectorsNarrowed(), true) {}
};

}  // namespace tessik
