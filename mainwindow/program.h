// The program with its window: application object, Form1, message loop.
#pragma once

int RunWindowProgram(int argc, char** argv);
