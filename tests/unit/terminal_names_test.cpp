// How the terminal shows names: by the rule of every place that shows one
// (its table is quotednames_test's), in message texts whose line breaks stay
// lines while a name's line breaks do not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "image/posixfile.h"
#include "platform/quotednames.h"
#include "terminal/terminalio.h"
#include "terminal/terminalpresenter.h"
#include "tests/support/testenv.h"

namespace {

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
      {"n\n\xe3"
       "\x81\x82",
       "n\\n\\xe3\\x81\\x82"},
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
