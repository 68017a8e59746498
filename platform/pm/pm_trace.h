// A test seam: while a ScopedCallTrace is alive, every call of the windowing layer's
// interface reports its name (e.g. "WinDestroyWindow") to the hook, in call order.
#pragma once

namespace pm {

class ScopedCallTrace {
 public:
  using Hook = void (*)(const char* call, void* context);
  ScopedCallTrace(Hook hook, void* context);
  ~ScopedCallTrace();
  ScopedCallTrace(const ScopedCallTrace&) = delete;
  ScopedCallTrace& operator=(const ScopedCallTrace&) = delete;

 private:
  Hook previousHook_;
  void* previousContext_;
};

}  // namespace pm
