// How many threads the program's encodings may run on at once: the size of
// its executor (executor.h).
#pragma once

// VELMORA32_THREADS when it holds a positive decimal number, otherwise one
// per core this process may run on (its CPU set: taskset, cgroups); at most
// 64. A value that is not such a number is said once on standard error.
unsigned UsableThreads();
