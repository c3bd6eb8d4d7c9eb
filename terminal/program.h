// The program without a display: the same start-up step and batch in a terminal.
#pragma once

// Runs the program with standard error as its window and prompts for its
// dialogs. Questions are put only to a person who can see and answer them
// (WhyNobodyCanAnswer); the program is never stopped for reading or writing
// its terminal from the background. The exit status (the rule is
// ExitStatus's in conversion/commandline.h):
//   0  every named bitmap was converted or deliberately skipped (not a bitmap,
//      or a person answered No);
//   1  something named was not converted and nobody chose so: an error was
//      shown (a failed conversion or erase, no named file found, NotExist.txt
//      not writable), a named file did not exist, or a question could not be
//      put to a person, so an existing JPEG file was kept or the waiting
//      files were not converted;
//   2  the command line kept anything from being converted: no file named
//      (the usage text is printed), or a /q value that is not a number when
//      no batch ran. Once a batch has run, the status says how it went; the
//      /q error has been shown all the same.
int RunTerminalProgram(int argc, char** argv);
