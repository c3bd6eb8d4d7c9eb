// Velmora32's entry: the window when a display answers, the terminal otherwise.
#include "mainwindow/program.h"
#include "terminal/program.h"

int main(int argc, char** argv) {
  if (DisplayAvailable()) return RunWindowProgram(argc, argv);
  return RunTerminalProgram(argc, argv);
}
