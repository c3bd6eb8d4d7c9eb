// The built program without a display and without a terminal: conversions,
// the messages on standard error, NotExist.txt and the exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/bmpwriter.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

class TerminalRun : public ::testing::Test {
 protected:
  testenv::ProgramRun Run(const std::vector<std::string>& arguments) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
    return testenv::RunProgram(VELMORA32_PATH, arguments, setup);
  }
  std::vector<std::uint8_t> Reference(const std::string& name, int quality) {
    return testenv::OurJpeg(dir / name, quality);
  }
  testenv::TempDir dir;
};

TEST_F(TerminalRun, OverwriteAllConvertsEveryFile) {
  testenv::WriteGradientBmp(dir / "a.bmp", 40, 30);
  testenv::WriteGradientBmp(dir / "b.bmp", 41, 30);
  testenv::WriteOld(dir / "b.jpg");
  const auto expectedA = Reference("a.bmp", 60), expectedB = Reference("b.bmp", 60);
  const auto run = Run({"/q60", "/a", "a.bmp", "b.bmp"});
  EXPECT_EQ(run.Status, 0) << run.Errors;
  EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), expectedA);
  EXPECT_EQ(testenv::ReadBytes(dir / "b.jpg"), expectedB);
  EXPECT_EQ(run.Errors,
            "圧縮率 60% / 元のBMPファイル: 残す / 既存のJPEGファイル: 確認せずに上書き\n"
            "圧縮中: a.bmp\n"
            "圧縮中: b.bmp\n");
  EXPECT_EQ(run.Output, "");
  EXPECT_FALSE(fs::exists(dir / "NotExist.txt"));
}

TEST_F(TerminalRun, EraseForGoodOrToTheTrash) {
  testenv::WriteGradientBmp(dir / "a.bmp", 40, 30);
  testenv::WriteGradientBmp(dir / "b.bmp", 40, 30);
  const auto expected = Reference("a.bmp", 70);
  auto run = Run({"/q70", "/dd", "a.bmp"});
  EXPECT_EQ(run.Status, 0) << run.Errors;
  EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), expected);
  EXPECT_FALSE(fs::exists(dir / "a.bmp"));
  EXPECT_FALSE(fs::exists(dir.Path() / "data" / "Trash" / "files" / "a.bmp"));

  run = Run({"/d", "b.bmp"});
  EXPECT_EQ(run.Status, 0) << run.Errors;
  EXPECT_TRUE(fs::exists(dir / "b.jpg"));
  EXPECT_FALSE(fs::exists(dir / "b.bmp"));
  EXPECT_TRUE(fs::exists(dir.Path() / "data" / "Trash" / "files" / "b.bmp"));
  EXPECT_TRUE(fs::exists(dir.Path() / "data" / "Trash" / "info" / "b.bmp.trashinfo"));
}

TEST_F(TerminalRun, AnExistingJpegIsKeptWhenNobodyCanBeAsked) {
  testenv::WriteGradientBmp(dir / "a.bmp", 40, 30);
  testenv::WriteGradientBmp(dir / "b.bmp", 40, 30);
  testenv::WriteOld(dir / "a.jpg");
  const auto run = Run({"/q80", "a.bmp", "b.bmp"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(testenv::IsOld(dir / "a.jpg"));
  EXPECT_TRUE(fs::exists(dir / "b.jpg"));
  EXPECT_NE(run.Errors.find("圧縮中: a.bmp\n"
                            "[警告] a.jpgはすでに存在します。\n上書きしてよろしいですか？\n"
                            "-> いいえ(N)（入力が端末ではないため）\n"
                            "圧縮中: b.bmp\n"),
            std::string::npos)
      << run.Errors;
}

TEST_F(TerminalRun, AMissingFileIsListedInNotExist) {
  testenv::WriteGradientBmp(dir / "a.bmp", 40, 30);
  const auto run = Run({"/a", "a.bmp", "missing.bmp"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(testenv::ReadText(dir / "NotExist.txt"), "missing.bmp\r\n");
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  EXPECT_EQ(
      run.Errors.rfind("[情報] 指定されたパラメータのうち、不正なもの（存在しないファイル、オプション）がありました。\n"
                       "不正なパラメータのリストをファイル(NotExist.txt)に書き出します\n"
                       "Velmoraをインストールしたフォルダを確認してください\n",
                       0),
      0u)
      << run.Errors;
}

// VELMORA32_THREADS takes a positive decimal number (a very large one means
// as many as the program runs at most); anything else is said once on
// standard error, and the conversion goes on with the default.
TEST_F(TerminalRun, ThreadsTakeOnlyAPositiveDecimalNumber) {
  testenv::WriteGradientBmp(dir / "a.bmp", 40, 30);
  const auto expected = Reference("a.bmp", 80);
  const std::string refused = "VELMORA32_THREADS が正の整数ではないため、既定のスレッド数で変換します\n";
  const struct {
    const char* Value;
    bool Taken;
  } cases[] = {{"3", true},    {"18446744073709551617", true},
               {"", true},     {"-1", false},
               {"0", false},   {"+2", false},
               {" 2", false},  {"2x", false},
               {"0x4", false}, {"many", false}};
  for (const auto& c : cases) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.Environment["VELMORA32_THREADS"] = c.Value;
    fs::remove(dir / "a.jpg");
    const auto run = testenv::RunProgram(VELMORA32_PATH, {"/q80", "a.bmp"}, setup);
    EXPECT_EQ(run.Status, 0) << c.Value << "\n" << run.Errors;
    EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), expected) << c.Value;
    const std::size_t at = run.Errors.find(refused);
    EXPECT_EQ(at != std::string::npos, !c.Taken) << c.Value << "\n" << run.Errors;
    if (at != std::string::npos) {
      EXPECT_EQ(run.Errors.find(refused, at + 1), std::string::npos) << "said once";
    }
  }
}

// One bad bitmap ends the batch, as in the window; the terminal says which
// file it was and which bitmaps after it were left, so a script's user can
// go on from there.
TEST_F(TerminalRun, ABadBitmapEndsTheBatchAndTheLinesSayWhatWasLeft) {
  testenv::WriteGradientBmp(dir / "photo.bmp", 40, 30);
  fs::create_directory(dir.Path() / "in");
  testenv::WriteBytes(dir.Path() / "in" / "bad.bmp", {'B', 'M', 'x'});
  for (const char* name : {"pal8.bmp", "comma, two.bmp", "b.bmp", "c.bmp", "d.bmp"})
    testenv::WriteGradientBmp(dir / name, 40, 30);
  // photo.bmp again: its JPEG file was written before the error, so it is
  // not among the bitmaps left; a name with a comma reads as one.
  const auto run = Run({"/q80", "/a", "photo.bmp", "in/bad.bmp", "notes.txt", "pal8.bmp", "photo.bmp", "comma, two.bmp",
                        "b.bmp", "c.bmp", "d.bmp"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(fs::exists(dir / "photo.jpg"));
  EXPECT_FALSE(fs::exists(dir / "pal8.jpg"));
  const std::string end =
      "（ファイル: in/bad.bmp）\n"
      "エラーのため、残りのBMPファイル 5 個は変換していません: pal8.bmp, comma\\x2c two.bmp, b.bmp ほか 2 個\n";
  ASSERT_GE(run.Errors.size(), end.size()) << run.Errors;
  EXPECT_EQ(run.Errors.substr(run.Errors.size() - end.size()), end) << run.Errors;
  EXPECT_NE(run.Errors.find("圧縮中: bad.bmp\n[Velmora32] "), std::string::npos) << run.Errors;
}

// The other outcomes and failures, by their status and what they say.
TEST_F(TerminalRun, OutcomesAndExitStatus) {
  testenv::WriteGradientBmp(dir / "a.bmp", 40, 30);
  testenv::WriteBytes(dir / "bad.bmp", {'x'});
  testenv::WriteBytes(dir / "notes.txt", {'x'});
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string says;
  } cases[] = {
      {{}, 2, "使い方: velmora32"},
      {{"/q60", "/dd"}, 2, "使い方: velmora32"},
      {{"/a", "missing.bmp"}, 1, "[ｴﾗｰ] ファイルが見つかりませんでした\n"},
      {{"/a", "bad.bmp"}, 1, "[Velmora32] "},
      {{"a.bmp", "gone.bmp"}, 1, "見つからないファイル: gone.bmp\n待機中のファイル 1 個は変換しません"},
      {{"/qx", "/a", "notes.txt"},
       0,
       "[ｴﾗｰ] 圧縮率指定のパラメータ書式は\"/q(Quality:100までの整数)\"です\n"
       "デフォルトのQuality(80)で処理します\n"},
      {{"/a", "notes.txt"}, 0, ""},  // not a bitmap: skipped on purpose
  };
  for (const auto& c : cases) {
    const auto run = Run(c.arguments);
    EXPECT_EQ(run.Status, c.status) << testing::PrintToString(c.arguments) << run.Errors;
    EXPECT_NE(run.Errors.find(c.says), std::string::npos) << run.Errors;
  }
  EXPECT_FALSE(fs::exists(dir / "a.jpg"));  // waiting for GO without a terminal converts nothing
}

}  // namespace
