// The heap sites whose failure the program reports to the user. Each site asks
// MayAllocate() before it allocates, and treats false (or std::bad_alloc) as an exhausted
// heap. Outside tests the answer is always true; tests put a gate in place to make one
// chosen allocation fail.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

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

// Frees what MakeWithoutException made.
template <class T>
struct HeapDeleter {
  void operator()(T* object) const {
    object->~T();
    std::free(object);
  }
};

template <class T>
using HeapPointer = std::unique_ptr<T, HeapDeleter<T>>;

// Makes a T on the heap with no exception anywhere on the way, or gives null when there is
// no memory for it. For start-up under a tight limit on memory: the runtime may then have
// found none for its own reserve of exceptions, and since the runtime's nothrow new throws
// and catches inside, even that would end the program on a signal. T's constructor must
// not throw.
template <class T, class... Args>
HeapPointer<T> MakeWithoutException(Args&&... args) {
  static_assert(std::is_nothrow_constructible_v<T, Args...>);
  constexpr std::size_t kAlignment =
      alignof(T) > alignof(std::max_align_t) ? alignof(T) : alignof(std::max_align_t);
  constexpr std::size_t kSize = (sizeof(T) + kAlignment - 1) / kAlignment * kAlignment;
  void* memory = std::aligned_alloc(kAlignment, kSize);
  if (memory == nullptr)
    return nullptr;
  return HeapPointer<T>(::new (memory) T(std::forward<Args>(args)...));
}

}  // namespace tessik
