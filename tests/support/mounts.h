// File systems made for one test: a test process moves into a mount
// namespace of its own (and a user namespace when it is not root), where it
// may mount a small tmpfs or make a folder read-only. The mounts vanish with
// the process and are never seen outside it; programs it starts see them.
#pragma once

#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <string>

namespace testenv {

// Enters the namespaces once per process. Returns an empty string on success,
// otherwise why it is not possible here (for a skip message).
std::string EnterPrivateMounts();

// Mounts a tmpfs of `bytes` (rounded up to whole pages) on `folder`. Empty
// string on success, otherwise the reason.
std::string MountTmpfs(const std::filesystem::path& folder, std::uint64_t bytes);
// Makes `folder` (and what is below it) read-only: a read-only bind mount of
// itself. Empty string on success, otherwise the reason.
std::string MakeReadOnly(const std::filesystem::path& folder);
// Undoes a mount on `folder` (so its TempDir can remove it).
void Unmount(const std::filesystem::path& folder);

// A file system where bitmaps live, made for one test in its mount namespace
// (so the superuser only): a small image of the kind with its driver, or a
// FUSE pass-through of a scratch folder. Unmounted when it goes, its FUSE
// driver ended and its loop device let go; a test process that dies takes
// its drivers with it (they end with their parent, and unmount then).
class TMountedFileSystem {
 public:
  enum class TKind { Tmpfs, Ext2, ExFat, Fat32, Bindfs };
  static const char* Name(TKind kind);
  // Name(kind) as a test case's name ('-' becomes '_'), for a table of kinds.
  static std::string CaseName(const ::testing::TestParamInfo<TKind>& info);

  // Mounts `kind` on `folder`, keeping its image or backing folder in
  // `scratch` (a folder of the test's own).
  TMountedFileSystem(TKind kind, const std::filesystem::path& folder, const std::filesystem::path& scratch);
  ~TMountedFileSystem();
  TMountedFileSystem(const TMountedFileSystem&) = delete;
  TMountedFileSystem& operator=(const TMountedFileSystem&) = delete;

  // Empty when it is mounted; otherwise why not (for a skip message).
  const std::string& Why() const { return FWhy; }
  // Two names that differ only in case are one file here.
  bool FoldsCase() const { return FKind == TKind::ExFat || FKind == TKind::Fat32; }

 private:
  TKind FKind;
  std::filesystem::path FFolder;
  std::string FWhy;
  bool FMounted = false;
  int FDriver = -1;  // the FUSE driver's process
};

}  // namespace testenv
