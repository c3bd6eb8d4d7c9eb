// Builds the platform's parameterised texts (see messages.h).
#include "platform/messages.h"

namespace Messages {

std::string NotTrashed(const std::string& name, const std::string& reason) {
  return "ファイル " + name + " をゴミ箱へ移動できません。ファイルは元の場所に残っています。\n" + reason;
}

std::string NotErased(const std::string& name, const std::string& reason) {
  return "ファイル " + name + " を削除できません。\n" + reason;
}

}  // namespace Messages
