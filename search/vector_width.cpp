#include "search/vector_width.h"

namespace tessik {
namespace {

bool ProcessorHasWideVectors() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

bool narrowed = false;

}  // namespace

bool WideVectorsEnabled() {
  static const bool available = ProcessorHasWideVectors();
  return available && !narrowed;
}

ScopedNarrowVectors::ScopedNarrowVectors() : previous_(narrowed) {
  narrowed = true;
}
ScopedNarrowVectors::~ScopedNarrowVectors() {
  narrowed = previous_;
}

}  // namespace tessik
