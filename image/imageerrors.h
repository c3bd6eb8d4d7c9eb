// The image library's error classes, with their hierarchy and their fixed
// Japanese messages (UTF-8). The rest of the program raises and catches the
// same classes.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

// The silent cancellation: the standard error report shows nothing for it.
class EAbort : public Exception {
  using Exception::Exception;
};

class EStreamError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFilerError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
  using EFilerError::EFilerError;
};
class EWriteError : public EFilerError {
  using EFilerError::EFilerError;
};

class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
class EJPEG : public EInvalidGraphic {
  using EInvalidGraphic::EInvalidGraphic;
};

class EOutOfMemory : public Exception {
  using Exception::Exception;
};
class EOutOfResources : public EOutOfMemory {
  using EOutOfMemory::EOutOfMemory;
};

// The messages, as the user reads them. Those with a parameter are built by
// the functions below.
namespace Messages {
inline constexpr const char* SReadError = "ｽﾄﾘｰﾑからの読み込みｴﾗｰ";
inline constexpr const char* SWriteError = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
inline constexpr const char* SInvalidBitmap = "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です";
inline constexpr const char* SOutOfMemory = "ﾒﾓﾘが足りません";
inline constexpr const char* SMemoryStreamError = "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました";
inline constexpr const char* SOutOfResources = "ｼｽﾃﾑ ﾘｿｰｽが足りません";

std::string FOpenError(const std::string& path);    // "ﾌｧｲﾙ %s は開けません"
std::string FCreateError(const std::string& path);  // "ﾌｧｲﾙ %s を作成できません"
std::string JPEGError(int code);                    // "JPEG ｴﾗｰ #%d"
// The error of a bitmap whose file changed between its loading and the end
// of its encoding (ESourceChanged). Not to be confused with the batch's
// notice that a source changed after its conversion and so was not erased,
// which is the batch's own text, not the image library's.
std::string SourceChangedAfterLoading(const std::string& path);  // "ﾌｧｲﾙ %s は読み込みの後に変更されました"
// Not an error but a line on standard error, written as the terminal's lines
// are (terminal/messages.h): VELMORA32_THREADS holds something other than a
// positive decimal number, so the threads are counted as without it.
inline constexpr const char* SThreadsNotANumber =
    "VELMORA32_THREADS が正の整数ではないため、既定のスレッド数で変換します\n";
}  // namespace Messages
