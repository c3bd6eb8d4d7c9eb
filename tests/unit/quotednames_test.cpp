// How names are shown everywhere, and names quoted in the window's dialogs:
// shown by that rule, the message's own line breaks staying.
#include <gtest/gtest.h>

#include "platform/quotednames.h"

namespace {

TEST(ShownName, ControlsInvalidBytesSeparatorsAndBidiControlsAreEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"photo.bmp", "photo.bmp"},
      {"写真 (1).bmp", "写真 (1).bmp"},
      {"a\nb.bmp", "a\\nb.bmp"},
      {"a\r\n.bmp", "a\\r\\n.bmp"},
      {"tab\there", "tab\\there"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},  // so "\n" typed as two bytes stays apart from a newline
      {"c1 \xc2\x9b"
       "2J \xc2\x85",
       "c1 \\xc2\\x9b2J \\xc2\\x85"},    // CSI and NEL as UTF-8
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // U+00A0 is printable
      {"\xff\xfe latin \xe9t\xe9", "\\xff\\xfe latin \\xe9t\\xe9"},
      {"\x95\x5c", "\\x95\\\\"},                       // Shift-JIS 表
      {"cut \xe5\x86", "cut \\xe5\\x86"},              // a character cut short
      {"over \xc0\xaf long", "over \\xc0\\xaf long"},  // an overlong '/'
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"emoji \xf0\x9f\x93\xb7", "emoji \xf0\x9f\x93\xb7"},
      {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
      // Invisible characters that break the line or reorder the text around them.
      {"line\xe2\x80\xa8sep\xe2\x80\xa9", "line\\u2028sep\\u2029"},
      {"txt.\xe2\x80\xae"
       "pmb",
       "txt.\\u202epmb"},  // would read "bmp.txt"
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"lrm\xe2\x80\x8e rlm\xe2\x80\x8f alm\xd8\x9c", "lrm\\u200e rlm\\u200f alm\\u061c"},
      {"zwj\xe2\x80\x8d \xe2\x80\xaf \xe2\x81\xaa", "zwj\xe2\x80\x8d \xe2\x80\xaf \xe2\x81\xaa"},  // neighbours stay
      {"עברית.bmp", "עברית.bmp"},  // right-to-left letters are text
  };
  for (const auto& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << testing::PrintToString(c.name);
}

TEST(QuotedNames, OnlyTheNamesAreShownByTheRule) {
  const std::vector<std::string> names = {"a\nb.jpg",
                                          "x\r\n[情報].bmp",
                                          "tab\t",
                                          "c1\xc2\x85",
                                          "b\\\xff.jpg",
                                          "\xe2\x80\xae"
                                          "gpj.bmp"};
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"a\nb.jpgはすでに存在します。\n上書きしてよろしいですか？",
       "a\\nb.jpgはすでに存在します。\n上書きしてよろしいですか？"},
      {"ﾌｧｲﾙ x\r\n[情報].bmp を作成できません\r\n次へ", "ﾌｧｲﾙ x\\r\\n[情報].bmp を作成できません\r\n次へ"},
      {"tab\t\ttail", "tab\\t\ttail"},  // the byte after the name is the text's
      {"c1\xc2\x85 and \xc2\x85", "c1\\xc2\\x85 and \xc2\x85"},
      {"one\r\ntwo\rthree", "one\r\ntwo\rthree"},         // no name: nothing changes
      {"back\\slash a\nb.jpg", "back\\slash a\\nb.jpg"},  // texts are otherwise unchanged
      {"b\\\xff.jpgはすでに存在します。", "b\\\\\\xff.jpgはすでに存在します。"},
      {"\xe2\x80\xae"
       "gpj.bmpはすでに存在します。",
       "\\u202egpj.bmpはすでに存在します。"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeQuotedNames(c.text, names), c.shown) << testing::PrintToString(c.text);
}

TEST(QuotedNames, ABatchNamesItsFilesAndTheirJpegsWholeAndBare) {
  AddQuotedNames({"/tmp/dir/p\nq.BMP", "plain.bmp", "/tmp/new\nline/x.bmp", "/tmp/\xff.bmp"});
  const std::vector<std::string>& quoted = QuotedNames();
  for (const char* name : {"/tmp/dir/p\nq.BMP", "/tmp/dir/p\nq.jpg", "p\nq.BMP", "p\nq.jpg", "/tmp/new\nline/x.jpg",
                           "\xff.bmp", "\xff.jpg"})
    EXPECT_NE(std::find(quoted.begin(), quoted.end(), name), quoted.end()) << testing::PrintToString(name);
  // A name with nothing to escape reads the same either way; "x.bmp" alone holds none.
  for (const char* name : {"plain.bmp", "x.bmp", "x.jpg"})
    EXPECT_EQ(std::find(quoted.begin(), quoted.end(), name), quoted.end()) << name;
}

}  // namespace
