/*
 * Puts allocation requests to one process-wide gate, whose null function grants them all.
 */
#include "platform/allocation.h"

namespace tessik {

AllocationGate& AllocationGateInForce() {
  // Built on first call, so even static initializers may ask.
  static AllocationGate gate;
  return gate;
}

bool MayAllocate(AllocationSite site) {
  const AllocationGate& gate = AllocationGateInForce();
  return gate.function == nullptr || gate.function(site, gate.context);
}

}  // namespace tessik
