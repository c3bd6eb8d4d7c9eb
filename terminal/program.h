// The program without a display: the same start-up step and batch in a terminal.
#pragma once

// True when a window system answers (X11 through DISPLAY or Wayland through
// WAYLAND_DISPLAY).
bool DisplayAvailable();

// Runs the program with standard error as its window and prompts for its
// dialogs. The exit status:
//   0  every named bitmap was converted or deliberately skipped (not a bitmap,
//      or a person answered No);
//   1  something named was not converted and nobody chose so: an error was
//      shown (a failed conversion or erase, no named file found, NotExist.txt
//      not writable), a named file did not exist, or a question could not be
//      put to a person (standard input not a terminal, or closed), so an
//      existing JPEG file was kept or the waiting files were not converted;
//   2  an unusable command line: no file named (the usage text is printed),
//      or a /q value that is not a number (the run goes on at quality 80).
int RunTerminalProgram(int argc, char** argv);
