// The heap sites whose failure the program reports to the user. Each site asks
// MayAllocate() before it allocates, and treats false (or std::bad_alloc) as an exhausted
// heap. Outside tests the answer is always true; tests put a gate in place to make one
// chosen allocation fail.
#pragma once

#include "platform/scoped_override.h"

namespace tessik {

enum class AllocationSite : int {
  kPatternSegment = 1,  // one segment of a compiled search string
  kPatternLiteral = 2,  // the text of a literal segment
  kFileEntry = 3,       // one entry of the file index
  kListLine = 4,        // one line of the result list
  kWalkLevel = 5,       // the walk's record of one more directory level
  kListing = 6,         // an enumeration's slot and its buffer of entries
  kReadAhead = 7,       // the read-ahead's buffers and ring (without them: plain reads)
};

bool MayAllocate(AllocationSite site);

using AllocationGate = Hook<bool(AllocationSite site, void* context)>;

// The gate MayAllocate() asks; none outside tests.
AllocationGate& AllocationGateInForce();

// Decides for every allocation while it is in force (tests only).
class ScopedAllocationGate : public ScopedOverride<AllocationGate> {
 public:
  using Gate = bool (*)(AllocationSite site, void* context);
  ScopedAllocationGate(Gate gate, void* context)
      : ScopedOverride(AllocationGateInForce(), {gate, context}) {}
};

}  // namespace tessik
