// Names quoted in the window's dialogs: their control characters are shown
// escaped, the message's own line breaks stay.
#include <gtest/gtest.h>

#include "platform/quotednames.h"

namespace {

TEST(QuotedNames, OnlyTheControlsInsideANameAreEscaped) {
  const std::vector<std::string> names = {"a\nb.jpg", "x\r\n[情報].bmp", "tab\t", "c1\xc2\x85"};
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"a\nb.jpgはすでに存在します。\n上書きしてよろしいですか？", "a\\nb.jpgはすでに存在します。\n上書きしてよろしいですか？"},
      {"ﾌｧｲﾙ x\r\n[情報].bmp を作成できません\r\n次へ", "ﾌｧｲﾙ x\\r\\n[情報].bmp を作成できません\r\n次へ"},
      {"tab\t\ttail", "tab\\t\ttail"},                  // the byte after the name is the text's
      {"c1\xc2\x85 and \xc2\x85", "c1\\xc2\\x85 and \xc2\x85"},
      {"one\r\ntwo\rthree", "one\r\ntwo\rthree"},       // no name: nothing changes
      {"back\\slash a\nb.jpg", "back\\slash a\\nb.jpg"},  // texts are otherwise unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeQuotedNames(c.text, names), c.shown) << testing::PrintToString(c.text);
}

TEST(QuotedNames, ABatchNamesItsFilesAndTheirJpegsWholeAndBare) {
  AddQuotedNames({"/tmp/dir/p\nq.BMP", "plain.bmp", "/tmp/new\nline/x.bmp"});
  const std::vector<std::string>& quoted = QuotedNames();
  for (const char* name : {"/tmp/dir/p\nq.BMP", "/tmp/dir/p\nq.jpg", "p\nq.BMP", "p\nq.jpg", "/tmp/new\nline/x.jpg"})
    EXPECT_NE(std::find(quoted.begin(), quoted.end(), name), quoted.end()) << testing::PrintToString(name);
  // A name without controls reads the same either way; "x.bmp" alone holds none.
  for (const char* name : {"plain.bmp", "x.bmp", "x.jpg"})
    EXPECT_EQ(std::find(quoted.begin(), quoted.end(), name), quoted.end()) << name;
}

}  // namespace
