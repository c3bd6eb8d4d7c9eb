// The host of the test programs' precompiled header (see CMakeLists.txt):
// it compiles nothing of its own.
