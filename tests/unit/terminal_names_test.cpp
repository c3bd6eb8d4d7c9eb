// How the terminal shows names: one escaping rule for every control byte and
// every byte that is not UTF-8, and message texts whose line breaks stay lines
// while a name's line breaks do not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "image/posixfile.h"
#include "platform/quotednames.h"
#include "terminal/terminalio.h"
#include "terminal/terminalpresenter.h"
#include "tests/support/testenv.h"

namespace {

TEST(TerminalNames, EveryControlAndInvalidByteIsShownEscaped) {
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
      {"back\\slash", "back\\\\slash"},               // so "\n" typed as two bytes stays apart from a newline
      {"c1 \xc2\x9b" "2J \xc2\x85", "c1 \\xc2\\x9b2J \\xc2\\x85"},  // CSI and NEL as UTF-8
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},               // U+00A0 is printable
      {"\xff\xfe latin \xe9t\xe9", "\\xff\\xfe latin \\xe9t\\xe9"},
      {"\x95\x5c", "\\x95\\\\"},                      // Shift-JIS 表
      {"cut \xe5\x86", "cut \\xe5\\x86"},             // a character cut short
      {"over \xc0\xaf long", "over \\xc0\\xaf long"},  // an overlong '/'
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"emoji \xf0\x9f\x93\xb7", "emoji \xf0\x9f\x93\xb7"},
      {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.name), c.shown) << testing::PrintToString(c.name);
}

TEST(TerminalNames, AMessageKeepsItsLinesButNotTheNamesLineBreaks) {
  const std::string name = "x\r\n[情報] forged.jpg";
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"one\r\ntwo\rthree\nfour", "one\ntwo\nthree\nfour"},
      {name + "はすでに存在します。\n上書きしてよろしいですか？",
       "x\\r\\n[情報] forged.jpgはすでに存在します。\n上書きしてよろしいですか？"},
      {"ﾌｧｲﾙ " + name + " を作成できません\r\n\x1b[31m", "ﾌｧｲﾙ x\\r\\n[情報] forged.jpg を作成できません\n\\x1b[31m"},
      // A name's last byte never joins the text after it into a character.
      {"n\n\xe3" "\x81\x82", "n\\n\\xe3\\x81\\x82"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PrintableMessage(c.text, {"x.bmp", name, "x", "n\n\xe3"}), c.shown) << testing::PrintToString(c.text);
}

TEST(TerminalNames, ThePresenterShowsNamesByTheSameRule) {
  testenv::TempDir dir;
  TFileHandle out(open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
  TTerminalOutput output(out.Get(), false);
  TTerminalPresenter presenter(output, -1, false);
  AddQuotedNames({"a\nb.bmp"});
  presenter.Present({"警告", mtWarning, "a\nb.jpgはすでに存在します。\n上書きしてよろしいですか？", {mbYes, mbNo}});
  out.Reset();
  EXPECT_EQ(testenv::ReadText(dir / "out"),
            "[警告] a\\nb.jpgはすでに存在します。\n上書きしてよろしいですか？\n"
            "-> いいえ(N)（入力が端末ではないため）\n");
}

}  // namespace
