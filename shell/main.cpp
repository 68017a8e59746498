// Tessik: a text search utility in one dialog window.
#include "shell/program.h"

int main() {
  return tessik::RunTessik();
}
