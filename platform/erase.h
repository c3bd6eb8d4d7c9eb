// Erasing one file: into the freedesktop.org trash, or for good. It shows
// nothing; what happened comes back for the caller to act on and to show.
#pragma once

#include <functional>
#include <string>

#include "image/folderhandle.h"

enum class TEraseMode { ToTrash, ForGood };

enum class TErased {
  Trashed,             // in the trash, where a file manager can restore it
  Erased,              // unlinked for good
  KeptNoTrashLibrary,  // GIO cannot be loaded: there is no trash to move it to
  KeptNoHome,          // no real home or no absolute data folder: no trash of the user's
  KeptBadName,         // its folder cannot be resolved, or the name is "." or ".."
  KeptTrashRefused,    // the trash did not take it (another device without one, ...)
  KeptNotUnlinked,     // the system refused to unlink it
  KeptByCaller,        // the caller's last look, just before the act, said no
};

struct TEraseOutcome {
  TErased What = TErased::Erased;
  int Code = 0;        // 0 when the file is gone; otherwise an errno value
  std::string Reason;  // the system's or the trash's words for a file kept
  bool Gone() const { return What == TErased::Trashed || What == TErased::Erased; }
};

// Erases `path`. A file the trash cannot take stays where it is: it is never
// deleted for good instead.
TEraseOutcome EraseSource(const std::string& path, TEraseMode mode);
// Erases the file named `path` in `folder`, held open: unlinked in that very
// folder, or, for the trash (which takes only a path), sent there only when
// the path's folder is still `folder`. `stillMayGo` is asked last, just
// before the act; false keeps the file (KeptByCaller).
TEraseOutcome EraseSource(const TFolderHandle& folder, const std::string& path, TEraseMode mode,
                          const std::function<bool()>& stillMayGo);
