// The libFuzzer entry point of one differential target; TESSIK_FUZZ_CHECK names its check
// in fuzz/checks.h. A difference is printed and ends the run like a crash, so that
// libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string difference =
      tessik::fuzz::TESSIK_FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!difference.empty()) {
    std::fprintf(stderr, "DIFFERENCE: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
