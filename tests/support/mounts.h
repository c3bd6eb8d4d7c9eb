// File systems made for one test: a test process moves into a mount
// namespace of its own (and a user namespace when it is not root), where it
// may mount a small tmpfs or make a folder read-only. The mounts vanish with
// the process and are never seen outside it; programs it starts see them.
#pragma once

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

}  // namespace testenv
