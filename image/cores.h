// How many threads the program's encodings may run on at once.
#pragma once

// VELMORA32_THREADS when it holds a number from 1 up, otherwise one per core
// this process may run on (its CPU set: taskset, cgroups); at most 64.
unsigned UsableThreads();
