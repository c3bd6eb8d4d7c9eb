// The hidden files a run makes beside a target while it writes it, and the
// mark that ties each of them (and the erasing mark on a JPEG file) to the run
// that made it, so that nothing outlives its run unnoticed.
//
// A run is named by its mark: the start of this boot's id, the process id and
// the process's start time (in clock ticks since boot). The three together
// never name two processes, also after a process id was used again, and a
// mark of another boot names a run that is gone.
//
// A hidden file's name carries its run's mark and what the file is:
// ".velmora32-<mark>-<random>" is new content not yet named (removed when
// its run is gone), ".velmora32-<mark>-<random>~<name>" a file moved out of
// `name` for a moment (given its name back when its run is gone). The first
// commit of a run in a folder clears what runs that are gone left there
// (Sweep). Files of another form (an earlier version's) are left alone: they
// name no run.
//
// While a run lives, its hidden files and erasing marks are also listed here,
// for the signal owner to put in order when a signal ends the run
// (CleanUpOnSignal); the list is a fixed table, so that its handler reads it
// without taking a lock or memory.
#pragma once

#include <sys/types.h>

#include <string>

#include "image/folderhandle.h"

namespace HiddenFiles {

// Every hidden name begins with this.
inline constexpr const char kPrefix[] = ".velmora32-";

// This run's mark.
const std::string& RunMark();
// True when `mark` names a run that still lives on this machine.
bool RunAlive(const std::string& mark);

// A new name for a file being written.
std::string NewTempName();
// A new name for the file that had the name `leaf`, moved out for a moment;
// empty when the two do not fit in one name.
std::string MovedOutName(const std::string& leaf);

// Clears, once per run and folder, what runs that are gone left in `folder`:
// files being written are removed, files moved out get their names back
// where those are free. Safe to call from any thread.
void Sweep(const TFolderHandle& folder);

// Lists a hidden file of this run, `name` in the folder `dir` (which stays
// open while it is listed): on a signal it is removed; or with `restoreTo`
// given, renamed back to it where that name is free; or with `swappedWith`,
// first swapped back with that name when the file under `name` is no longer
// the one of inode `own` (the swap was made: `name` holds what had
// `swappedWith`). A slot number for Forget, or -1 when the table is full (the
// next run's Sweep then clears it).
int Watch(int dir, const std::string& name, const std::string& restoreTo = {});
// Changes what a listed file is (the same rules as Watch).
void Rewatch(int slot, const std::string& name, const std::string& swappedWith = {}, ino_t own = 0);
void Forget(int slot);
// Lists the open file `fd`, whose extended attribute `attribute` is to go
// when a signal ends the run. A slot for Forget, or -1.
int WatchAttribute(int fd, const char* attribute);

// True once a signal is ending the run: other threads make no new hidden
// file then (one made in the moment before is left for the next run).
bool Ending();

// Called by the signal owner's handler for a signal that ends the run:
// removes, restores and unmarks every listed file. Only system calls that
// are safe in a signal handler.
void CleanUpOnSignal() noexcept;

}  // namespace HiddenFiles
