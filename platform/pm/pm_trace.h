// A test seam: while a ScopedCallTrace is alive, every call of the windowing layer's
// interface reports its name (e.g. "WinDestroyWindow") to the hook, in call order.
#pragma once

#include "platform/scoped_override.h"

namespace pm {

using CallTrace = tessik::Hook<void(const char* call, void* context)>;

// The hook every traced call reports to; none outside tests.
CallTrace& CallTraceInForce();

class ScopedCallTrace : public tessik::ScopedOverride<CallTrace> {
 public:
  using Hook = void (*)(const char* call, void* context);
  ScopedCallTrace(Hook hook, void* context) : ScopedOverride(CallTraceInForce(), {hook, context}) {}
};

}  // namespace pm
