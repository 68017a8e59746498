/*
 * Combines a processor check, made once and kept, with a switch that may change between calls.
 */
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

}  // namespace

bool& VectorsNarrowed() {
  static bool narrowed = false;
  return narrowed;
}

bool WideVectorsEnabled() {
  static const bool available = ProcessorHasWideVectors();
  // The switch is not cached, so narrowing still works after the first call.
  return available && !VectorsNarrowed();
}

}  // namespace tessik
