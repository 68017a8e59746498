#include "platform/allocation.h"

namespace tessik {
namespace {
ScopedAllocationGate::Gate currentGate = nullptr;
void* currentContext = nullptr;
}  // namespace

bool MayAllocate(AllocationSite site) {
  return currentGate == nullptr || currentGate(site, currentContext);
}

ScopedAllocationGate::ScopedAllocationGate(Gate gate, void* context)
    : previousGate_(currentGate), previousContext_(currentContext) {
  currentGate = gate;
  currentContext = context;
}

ScopedAllocationGate::~ScopedAllocationGate() {
  currentGate = previousGate_;
  currentContext = previousContext_;
}

}  // namespace tessik
