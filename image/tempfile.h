// The file new content is written to before it takes its name, and the ways
// it takes that name: each chosen from what the folder's file system
// answers, not from its name. The file is unnamed where the file system has
// such files (O_TMPFILE), else a hidden named one (hiddenfiles.h). It takes a
// free name with a link or a rename that never replaces; it replaces a file
// by swapping the two names in one step, or, where there is no such swap,
// by moving the old file out first; where there are neither hard links nor
// a rename that never replaces (FAT, exFAT), by a look and a plain rename.
// The windows those last ways leave are told where they are taken.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "image/filestamp.h"
#include "image/folderhandle.h"
#include "image/imageerrors.h"
#include "image/posixfile.h"

// Asked about the file a replacing commit displaced, before it goes: `file`
// is a descriptor of it open for reading (-1 when it cannot be opened: a
// symbolic link, say), `st` its status. The name of the bitmap whose only
// picture it is, or empty when it may go.
using TDisplacedCheck = std::function<std::string(int file, const struct stat& st)>;

// The name was free when the file was checked, and another program (or
// another run of this one) took it before the new file could: nothing was
// replaced and nothing written.
class ETargetTaken : public EFCreateError {
  using EFCreateError::EFCreateError;
};

// Replacing was allowed, but the file that had the name is the only picture
// of the bitmap `Earlier` (TDisplacedCheck): it has its name back, and the
// new file was not kept.
class ETargetKept : public EFCreateError {
 public:
  ETargetKept(const std::string& message, std::string earlier) : EFCreateError(message), Earlier(std::move(earlier)) {}
  std::string Earlier;
};

class TTempFile {
 public:
  // A new file in `folder`, made with the permissions `mode` narrowed by the
  // process's umask, as the kernel narrows them. Not Opened when it cannot
  // be made.
  TTempFile(std::shared_ptr<const TFolderHandle> folder, mode_t mode);
  // Removes the file unless it was given its name.
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  bool Opened() const { return FHandle.Valid(); }
  int Handle() const { return FHandle.Get(); }
  const TFolderHandle& Folder() const { return *FFolder; }
  // The file's identity, once it was given a name.
  const TFileStamp& Written() const { return FWritten; }

  // Gives the finished file the name `leaf` in its folder, replacing a file
  // of that name when `replace` (unless `keep` names a bitmap whose only
  // picture that file is: then it stays, and ETargetKept); otherwise a name
  // that is taken raises ETargetTaken. EWriteError when closing reports an
  // error of the data written; EFCreateError (with `shownPath`) when the
  // name cannot be given.
  void Publish(const std::string& leaf, bool replace, const std::string& shownPath, const TDisplacedCheck& keep);

 private:
  enum class TNaming { Named, Taken, Failed };
  TNaming NameWithoutReplacing(const std::string& leaf);
  TNaming TakeName(const std::string& from, const std::string& leaf) const;
  void Replace(const std::string& leaf, const TDisplacedCheck& keep, const std::string& shownPath);
  void MoveOutFirst(const std::string& leaf, const TDisplacedCheck& keep, const std::string& shownPath);
  void SwapBack(const std::string& leaf);
  std::string Displaced(const std::string& name, const TDisplacedCheck& keep) const;
  void Named();

  std::shared_ptr<const TFolderHandle> FFolder;
  std::string FName;  // the hidden name in the folder, while it has one
  int FSlot = -1;     // its entry in the run's list of hidden files
  TFileHandle FHandle;
  TFileStamp FWritten;
  bool FPublished = false;
};
