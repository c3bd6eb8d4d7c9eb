// The program without a display: the same start-up step and batch in a terminal.
#pragma once

// True when a window system answers (X11 through DISPLAY or Wayland through
// WAYLAND_DISPLAY).
bool DisplayAvailable();

int RunTerminalProgram(int argc, char** argv);
