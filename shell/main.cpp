// Tessik: a text search utility in one dialog window.
#include <span>

#include "platform/os.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  tessik::os::RaiseOpenFileLimit();  // a deep tree holds a directory open per level
  // argv[0] is the program's name, when there is one.
  const std::span<const char* const> operands =
      argc > 1 ? std::span<const char* const>(argv + 1, argv + argc)
               : std::span<const char* const>();
  return tessik::RunTessik(operands);
}
