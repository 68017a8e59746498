/*
 * Hands each reported call name to one process-wide hook, or does nothing without a function.
 */
#include "platform/pm/pm_trace.h"

namespace pm {

CallTrace& CallTraceInForce() {
  static CallTrace trace;
  return trace;
}

void TraceCall(const char* call) {
  const CallTrace& trace = CallTraceInForce();
  if (trace.function != nullptr)
    trace.function(call, trace.context);
}

}  // namespace pm
