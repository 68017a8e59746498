// Tessik: a text search utility in one dialog window.
#include "platform/os.h"
#include "shell/program.h"

int main() {
  tessik::os::RaiseOpenFileLimit();  // a deep tree holds a directory open per level
  return tessik::RunTessik();
}
