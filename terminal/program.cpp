// Placeholder until the terminal front-end lands.
#include "terminal/program.h"

#include <cstdio>

bool DisplayAvailable() { return false; }

int RunTerminalProgram(int, char**) {
  std::fputs("velmora32: the terminal front-end is not built yet\n", stderr);
  return 1;
}
