// The program with its window: application object, Form1, message loop.
#pragma once

#include <functional>

// Runs the window program; `started` is called once the toolkit has its
// connection to the window system. Gives the exit status (see
// conversion/commandline.h).
int RunWindowProgram(int argc, char** argv, const std::function<void()>& started = {});
