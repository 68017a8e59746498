// The layer's call trace: every call of the windowing layer's interface reports its name
// (e.g. "WinDestroyWindow") to the hook in force, in call order. A test seam: while a
// ScopedCallTrace is alive, its hook is the one in force.
#pragma once

#include "platform/scoped_override.h"

namespace pm {

using CallTrace = tessik::Hook<void(const char* call, void* context)>;

// The hook every traced call reports to; none outside tests.
CallTrace& CallTraceInForce();

// Reports a call of the layer's interface to the hook in force, if there is one.
void TraceCall(const char* call);

class ScopedCallTrace : public tessik::ScopedOverride<CallTrace> {
 public:
  using Hook = void (*)(const char* call, void* context);
  ScopedCallTrace(Hook hook, void* context) : ScopedOverride(CallTraceInForce(), {hook, context}) {}
};

}  // namespace pm
