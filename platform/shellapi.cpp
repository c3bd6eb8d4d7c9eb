// The shell's delete operation over the erase unit (erase.h): each name of
// the list goes to the trash (FOF_ALLOWUNDO) or is unlinked. A failure is
// shown in a message box, as the shell shows it, and the file stays where it
// was.
#include "platform/shellapi.h"

#include <cstring>

#include "platform/dialogs.h"
#include "platform/erase.h"

namespace {
constexpr int ERROR_INVALID_PARAMETER = 87;
}  // namespace

int SHFileOperationA(SHFILEOPSTRUCTA* lpFileOp) {
  if (!lpFileOp || lpFileOp->wFunc != FO_DELETE || !lpFileOp->pFrom) return ERROR_INVALID_PARAMETER;
  const TEraseMode mode = (lpFileOp->fFlags & FOF_ALLOWUNDO) ? TEraseMode::ToTrash : TEraseMode::ForGood;
  int result = 0;
  // pFrom: names ended by NUL, the list by an empty name.
  for (const char* name = lpFileOp->pFrom; *name; name += std::strlen(name) + 1) {
    const TEraseOutcome outcome = EraseSource(name, mode);
    if (outcome.Gone()) continue;
    ShowEraseFailure(name, outcome);
    result = outcome.Code;
  }
  return result;
}
