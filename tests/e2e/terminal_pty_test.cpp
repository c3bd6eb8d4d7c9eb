// The built program on a real terminal: answering the overwrite question and
// the question for waiting files by key, and the progress bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

class TerminalPty : public ::testing::Test {
 protected:
  // Types keys[i] once the i-th prompt has been shown.
  testenv::ProgramRun Run(const std::vector<std::string>& arguments, const std::vector<std::string>& keys) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
    return testenv::RunOnPty(VELMORA32_PATH, arguments, setup, testenv::AnswerPrompts(keys));
  }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  testenv::TempDir dir;
};

TEST_F(TerminalPty, AllAnswersTheOverwriteQuestionForTheRestOfTheBatch) {
  for (const char* name : {"a", "b", "c"}) {
    testenv::WriteBmp(dir / (std::string(name) + ".bmp"), testenv::GradientPicture(20, 20));
    testenv::WriteBytes(dir / (std::string(name) + ".jpg"), {'o', 'l', 'd'});
  }
  const auto run = Run({"/q75", "a.bmp", "b.bmp", "c.bmp"}, {"a"});
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(Count(run.Output, "上書きしてよろしいですか？"), 1u) << run.Output;
  EXPECT_NE(run.Output.find("はい(Y) / いいえ(N) / すべて(A)  [Enter: はい(Y), Esc: いいえ(N)] > すべて(A)\r\n"),
            std::string::npos)
      << run.Output;
  for (const char* jpg : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_NE(testenv::ReadText(dir / jpg), "old") << jpg;
}

TEST_F(TerminalPty, WaitingFilesAreConvertedWhenTheQuestionIsAnsweredYes) {
  testenv::WriteBmp(dir / "a.bmp", testenv::GradientPicture(20, 20));
  auto run = Run({"a.bmp", "missing.bmp"}, {"n"});
  EXPECT_EQ(run.Status, 1) << run.Output;  // missing.bmp
  EXPECT_NE(run.Output.find("[確認] 待機中のファイル 1 個を変換しますか？"), std::string::npos) << run.Output;
  EXPECT_FALSE(fs::exists(dir / "a.jpg"));

  run = Run({"a.bmp"}, {"\r"});
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(fs::exists(dir / "a.jpg"));
  EXPECT_FALSE(fs::exists(dir / "NotExist.txt"));
}

TEST_F(TerminalPty, TheProgressBarIsRedrawnInPlace) {
  // Large enough for the encoding to take a while.
  testenv::WriteBmp(dir / "big.bmp", testenv::GradientPicture(4000, 3000));
  const auto run = Run({"/a", "big.bmp"}, {});
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(fs::exists(dir / "big.jpg"));
  ASSERT_NE(run.Output.find("圧縮中: big.bmp\r\n"), std::string::npos) << run.Output;
  // Every drawing returns to the line's start; the percentages rise from 0
  // to 100, and the line is ended once, after 100.
  // Each drawing: CR, "  [", 30 marks, "] ", the percentage right-aligned in
  // three places, "%", then clear to the line's end.
  std::vector<int> percents;
  const std::string start = "\r  [";
  for (std::size_t at = run.Output.find(start); at != std::string::npos; at = run.Output.find(start, at + 1)) {
    const std::string drawing = run.Output.substr(at + start.size(), 30 + 2 + 3 + 1 + 3);
    ASSERT_EQ(drawing.size(), 39u);
    ASSERT_EQ(drawing.substr(30, 2), "] ");
    ASSERT_EQ(drawing.substr(35), "%\x1b[K");
    const int percent = std::stoi(drawing.substr(32, 3));
    EXPECT_EQ(drawing.substr(0, 30), std::string(percent * 30 / 100, '#') + std::string(30 - percent * 30 / 100, '-'));
    percents.push_back(percent);
  }
  ASSERT_GE(percents.size(), 2u) << run.Output;
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_NE(run.Output.find("] 100%\x1b[K\r\n"), std::string::npos);
}

}  // namespace
