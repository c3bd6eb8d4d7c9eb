// velmora32-window: the program with its window, started by velmora32 when a
// display answers. Run by itself without a display it works in the terminal.
#include "mainwindow/program.h"
#include "terminal/program.h"

int main(int argc, char** argv) {
  if (DisplayAvailable()) return RunWindowProgram(argc, argv);
  return RunTerminalProgram(argc, argv);
}
