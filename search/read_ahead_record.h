// What searches learn of reading ahead that holds for the searches after them, and what the
// last one did (for tests and benchmarks). The search state keeps it; the read-ahead of each
// search reads and writes it.
#pragma once

#include <cstdint>

namespace tessik {

struct ReadAheadRecord {
  bool ringUnavailable = false;           // the kernel refused a submission ring: not asked again
  bool probeUnsupported = false;          // the cached-lookup probe cannot answer: not asked again
  bool engaged = false;                   // the last search read ahead
  std::uint64_t directoriesLookedUp = 0;  // by the last search, ahead of its walk
};

}  // namespace tessik
