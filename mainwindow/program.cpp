// Placeholder until the main window lands.
#include "mainwindow/program.h"

#include <cstdio>

int RunWindowProgram(int, char**) {
  std::fputs("velmora32: the window is not built yet\n", stderr);
  return 1;
}
