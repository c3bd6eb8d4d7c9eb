// The plan of a batch's look-ahead (see lookaheadplan.h).
#include "conversion/lookaheadplan.h"

#include <algorithm>

#include "image/paths.h"

// Keeps a sliding window of entries after the turn, all state guarded by the caller holding Lock.
// Claim extends the window lazily and marks an entry as begun; MoveTurn discards what lies before
// the new turn; Stop drops the rest and ends claiming. Files taken from dropped entries go back to
// the caller, to be closed after unlocking.
TLookAheadPlan::TLookAheadPlan(const TStrings& files, std::size_t first, std::size_t depth, std::uint8_t quality)
    : FFiles(files), FDepth(depth), FTurn(first), FNext(first + 1), FQuality(quality) {}

std::shared_ptr<TPlannedEntry> TLookAheadPlan::Claim() {
  if (FStopped) return nullptr;
  std::shared_ptr<TPlannedEntry> found;
  std::size_t ahead = 0;
  for (const auto& entry : FEntries) {
    if (entry->Index <= FTurn) continue;
    ++ahead;
    if (entry->State == TEntryState::Planned) {
      found = entry;
      break;
    }
  }
  // Reached only when all planned entries after the turn are begun. With a depth of 4 and four
  // such entries, ahead is 4 and nothing is added.
  while (!found && ahead < FDepth && FNext < FFiles.size()) {
    const std::size_t index = FNext++;
    if (!IsBitmapEntry(FFiles[index])) continue;
    FEntries.push_back(std::make_shared<TPlannedEntry>(index, FFiles[index]));
    found = FEntries.back();
  }
  if (!found) return nullptr;
  found->State = TEntryState::Loading;
  found->Quality = FQuality;
  return found;
}

std::shared_ptr<TPlannedEntry> TLookAheadPlan::MoveTurn(std::size_t index, std::uint8_t quality,
                                                        std::vector<std::unique_ptr<TUnnamedFile>>& spent) {
  while (!FEntries.empty() && FEntries.front()->Index < index) {
    spent.push_back(Drop(*FEntries.front()));
    FEntries.pop_front();
  }
  FTurn = index;
  // Never moves back, or an entry already planned would be planned twice.
  FNext = std::max(FNext, index + 1);
  FQuality = quality;
  Changed.notify_all();
  if (FEntries.empty() || FEntries.front()->Index != index) return nullptr;
  return FEntries.front();
}

std::unique_ptr<TUnnamedFile> TLookAheadPlan::Drop(TPlannedEntry& entry) {
  // A worker may still be using the bitmap, so only the state changes here.
  if (entry.WorkedOn()) {
    entry.State = TEntryState::Dropping;
  } else {
    entry.State = TEntryState::Dropped;
    entry.Bitmap = TBitmap();
  }
  return std::move(entry.File);
}

void TLookAheadPlan::Stop(std::vector<std::unique_ptr<TUnnamedFile>>& spent) {
  FStopped = true;
  for (const auto& entry : FEntries) spent.push_back(Drop(*entry));
  Changed.notify_all();
}
