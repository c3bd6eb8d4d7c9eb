// The start-up step: option table, quality values, outcomes, NotExist.txt and
// the step's messages, against the fake window and scripted dialogs.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "conversion/commandline.h"
#include "conversion/conversion.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/fakewindow.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Compared byte for byte with the Text of the request, the lone \r included, so any change of
// wording or line break fails the tests that use it.
const std::string QualityMessage =
    "\xE5\x9C\xA7\xE7\xB8\xAE\xE7\x8E\x87\xE6\x8C\x87\xE5\xAE\x9A\xE3\x81\xAE\xE3\x83\x91\xE3\x83\xA9\xE3\x83\xA1"
    "\xE3\x83\xBC\xE3\x82\xBF\xE6\x9B\xB8\xE5\xBC\x8F\xE3\x81\xAF\"/q(Quality:100\xE3\x81\xBE\xE3\x81\xA7\xE3\x81"
    "\xAE\xE6\x95\xB4\xE6\x95\xB0)\"\xE3\x81\xA7\xE3\x81\x99\r"
    "\xE3\x83\x87\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x88\xE3\x81\xAEQuality(80)\xE3\x81\xA7\xE5\x87\xA6"
    "\xE7\x90\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99";
const std::string NoFileMessage = "ファイルが見つかりませんでした";
// Shown only when options are given and some, but not all, of the named files are missing. With
// none found NoFileMessage takes its place, and without options nothing is shown.
const std::string NotExistMessage =
    "指定されたパラメータのうち、不正なもの（存在しないファイル、オプション）がありました。\r\n"
    "不正なパラメータのリストをファイル(NotExist.txt)に書き出します\r\n"
    "Velmoraをインストールしたフォルダを確認してください";

// Runs in a scratch working folder that holds a few files: x.txt and a.bmp
// exist (x.txt is skipped by the batch, so no image is encoded), dir is a folder.
class StartupTest : public ::testing::Test {
 protected:
  // Application is a global that outlives the fixture, so it is put back to a fresh state before
  // the test as well as after it.
  void SetUp() override {
    *Application = TApplication();
    // This title is the caption expected of messages that do not bring their own, such as a failed
    // batch. Loops that reset Application lose it, so they check only messages captioned ｴﾗｰ.
    Application->Title = "Velmora32";
    // Must come before the files are made: their names are relative, as are NotExist.txt and the
    // names the tests pass in.
    environment.ChangeFolder(dir.Path());
    testenv::WriteBytes("x.txt", {'x'});
    // Two bytes are enough for the file to exist but not for a picture, so tests naming it must
    // end before a batch would read it.
    testenv::WriteBytes("a.bmp", {'B', 'M'});
    fs::create_directory("dir");
  }
  // A finished conversion leaves Application terminated, which the next test in the process must
  // not inherit.
  void TearDown() override { *Application = TApplication(); }

  void Show(const Args& args) { conversion.FormShow(nullptr, args); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& r : presenter.Requests) texts.push_back(r.Text);
    return texts;
  }

  testenv::TempDir dir;
  testenv::ScopedEnvironment environment;  // goes before the folder it changed into
  // Receives messages without being handed to a conversion, so the loops that build their own
  // window and conversion still read their messages here.
  TScriptedPresenter presenter;
  TFakeWindow window;
  // Declared after the window it works on, so that it is destroyed first.
  TConversion conversion{window};
};

TEST_F(StartupTest, NoArgumentsOpensTheWindowAsLaidOut) {
  // Empty arguments count as none: {"", ""} must give the same log and outcome as an empty list.
  for (const Args& args : {Args{}, Args{"", ""}}) {
    TFakeWindow w;
    TConversion c(w);
    c.FormShow(nullptr, args);
    // The whole log is compared: with no arguments the quality is never set, unlike in
    // FilesWithoutOptionsWaitForGo, where "SetQuality 80" follows.
    EXPECT_EQ(w.Log, (std::vector<std::string>{"TrackBar1Change 80"}));
    EXPECT_EQ(c.StartupReport().Outcome, soInteractive);
    ASSERT_NE(c.FJpegImage(), nullptr);
    ASSERT_NE(c.PendingFiles(), nullptr);
    EXPECT_TRUE(c.PendingFiles()->empty());
  }
  EXPECT_TRUE(presenter.Requests.empty());
  EXPECT_FALSE(fs::exists("NotExist.txt"));
}

// Each option alone, followed by an existing file.
TEST_F(StartupTest, OptionTable) {
  // In the rows with fileArguments 2 the argument is itself taken for a file, beside x.txt. As it
  // gives no option, the outcome falls back to soWaitForGo. toRecycleBin is true wherever /dd is
  // not in force, even with erase off.
  const struct {
    std::string argument;
    int quality;
    bool erase, toRecycleBin, overwriteAll;
    TStartupOutcome outcome;
    int fileArguments;
  } rows[] = {
      {"/q60", 60, false, true, false, soConvertAtOnce, 1},
      {"/Q60", 60, false, true, false, soConvertAtOnce, 1},
      {"/qanything", 80, false, true, false, soWaitForGo, 1},  // /q whatever follows; the value fails
      {"/d", 80, true, true, false, soConvertAtOnce, 1},
      {"/D", 80, true, true, false, soConvertAtOnce, 1},
      {"/d ", 80, true, true, false, soConvertAtOnce, 1},  // trimmed
      {"\t/Dd\x01", 80, true, false, false, soConvertAtOnce, 1},
      {"/dd", 80, true, false, false, soConvertAtOnce, 1},
      {"/a", 80, false, true, true, soConvertAtOnce, 1},
      {"/A", 80, false, true, true, soConvertAtOnce, 1},
      {"/abc", 80, false, true, true, soConvertAtOnce, 1},
      // file arguments
      {"/dx", 80, false, true, false, soWaitForGo, 2},
      {"/ddd", 80, false, true, false, soWaitForGo, 2},
      {"/a/b.bmp", 80, false, true, false, soWaitForGo, 2},  // an absolute path is never an option
      {"/q/80", 80, false, true, false, soWaitForGo, 2},
      {"/", 80, false, true, false, soWaitForGo, 2},
      {" /q80", 80, false, true, false, soWaitForGo, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    *Application = TApplication();
    TFakeWindow w;
    TConversion c(w);
    // x.txt exists, so a file is always found and the outcome depends on the first argument alone.
    c.FormShow(nullptr, {row.argument, "x.txt"});
    EXPECT_EQ(w.Quality, row.quality);
    EXPECT_EQ(w.EraseChecked, row.erase);
    EXPECT_EQ(w.AllowUndoChecked, row.toRecycleBin);
    // The recycle bin switch can be used only while erasing is on, whatever its check mark says:
    // /dd leaves it enabled but unchecked.
    EXPECT_EQ(w.AllowUndoEnabled, row.erase);
    EXPECT_EQ(c.OverwriteAll(), row.overwriteAll);
    EXPECT_EQ(c.StartupReport().Outcome, row.outcome);
    EXPECT_EQ(c.StartupReport().FileArguments, row.fileArguments);
    // An argument taken for a file does not exist here, so it is counted in FileArguments but
    // never becomes pending.
    EXPECT_EQ(*c.PendingFiles(), Args{"x.txt"});
    // The batch skips x.txt, and that is no failure, so the window still closes.
    EXPECT_EQ(w.Closed, row.outcome == soConvertAtOnce);
  }
}

TEST_F(StartupTest, QualityValues) {
  // Values are clamped to 10..100: /q5 gives 10 and /q250 gives 100. A $ starts a hexadecimal
  // number, so /q$50 is 80 and /q$FF is 255, clamped to 100. Spaces before the number are accepted
  // but not after it, so "/q  8" is 8, raised to 10, while "/q 8 " fails. As no accepted value
  // ends below 10, 0 is free to mark failure.
  const struct {
    std::string argument;
    int quality;  // 0: the value fails
  } cases[] = {
      {"/q5", 10},     {"/q-20", 10}, {"/q250", 100}, {"/q$FF", 100}, {"/q$ff", 100}, {"/q$50", 80},
      {"/q1000", 100}, {"/q0", 10},   {"/Q80", 80},   {"/q 80", 80},  {"/q  8", 10},  {"/q+55", 55},
      {"/q", 0},       {"/q80x", 0},  {"/q$", 0},     {"/q-", 0},     {"/q+", 0},     {"/q 8 ", 0},
      {"/q$1g", 0},    {"/q-$1", 0},  {"/q   ", 0},   {"/q８０", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    *Application = TApplication();
    TFakeWindow w;
    TConversion conv(w);
    // The presenter is shared by all cases, and a failing one must show exactly one message of its
    // own.
    presenter.Requests.clear();
    w.Quality = 33;  // so that a failed value visibly sets 80
    conv.FormShow(nullptr, {c.argument, "x.txt"});
    if (c.quality) {
      EXPECT_EQ(w.Quality, c.quality);
      EXPECT_TRUE(presenter.Requests.empty());
      EXPECT_EQ(conv.StartupReport().Outcome, soConvertAtOnce);
    } else {
      EXPECT_EQ(w.Quality, 80);
      // Stops the test here if nothing was shown, since the next lines index the first request.
      ASSERT_EQ(presenter.Requests.size(), 1u);
      EXPECT_EQ(presenter.Requests[0].Text, QualityMessage);
      EXPECT_EQ(presenter.Requests[0].Caption, "ｴﾗｰ");
      EXPECT_EQ(presenter.Requests[0].Buttons, TMsgDlgButtons{mbOK});
      EXPECT_TRUE(conv.StartupReport().QualityRejected);
      EXPECT_EQ(conv.StartupReport().Outcome, soWaitForGo);  // a failed /q gives no option
    }
  }
}

TEST_F(StartupTest, QualityAndAFileAsTwoArguments) {
  // /q is not joined with the argument after it: its empty value is rejected first, then "80" is
  // looked for as a file and not found. Hence two messages, in this order.
  Show({"/q", "80"});
  EXPECT_EQ(Texts(), (std::vector<std::string>{QualityMessage, NoFileMessage}));
  EXPECT_EQ(window.Quality, 80);
  EXPECT_EQ(conversion.StartupReport().FileArguments, 1);
}

// The pair /d and /dd is tried both ways round, so /d has to check the recycle bin again after
// /dd, not merely leave it as it was.
TEST_F(StartupTest, LastOccurrenceWins) {
  const struct {
    Args args;
    int quality;
    bool erase, toRecycleBin;
  } cases[] = {
      {{"/q60", "/q70"}, 70, false, true}, {{"/q60", "/qx"}, 80, false, true},  // a failed /q sets 80 again
      {{"/qx", "/q60"}, 60, false, true},  {{"/d", "/dd"}, 80, true, false},   {{"/dd", "/d"}, 80, true, true},
  };
  for (const auto& c : cases) {
    *Application = TApplication();
    TFakeWindow w;
    TConversion conv(w);
    // No file is named, so no batch runs and the window keeps the switches to be checked.
    conv.FormShow(nullptr, c.args);
    EXPECT_EQ(w.Quality, c.quality);
    EXPECT_EQ(w.EraseChecked, c.erase);
    EXPECT_EQ(w.AllowUndoChecked, c.toRecycleBin);
    EXPECT_EQ(w.AllowUndoEnabled, c.erase);  // /dd after /d: enabled and not checked
  }
}

TEST_F(StartupTest, OptionsOnlyStayAppliedToTheWindow) {
  Show({"/q60", "/dd"});
  EXPECT_EQ(conversion.StartupReport().Outcome, soOptionsOnly);
  EXPECT_TRUE(presenter.Requests.empty());
  EXPECT_EQ(window.Quality, 60);
  EXPECT_EQ(window.QualityText, "60%");
  EXPECT_TRUE(window.EraseChecked);
  EXPECT_FALSE(window.AllowUndoChecked);
  EXPECT_TRUE(window.AllowUndoEnabled);
  EXPECT_FALSE(window.Closed);
  EXPECT_FALSE(window.GoVisible);
}

TEST_F(StartupTest, NoNamedFileExists) {
  // dir exists but is a folder, which does not count as a file, so all three names are missing.
  Show({"/d", "m1.bmp", "dir", "m2.bmp"});
  EXPECT_EQ(conversion.StartupReport().Outcome, soNoFileFound);
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_EQ(presenter.Requests[0].Text, NoFileMessage);
  EXPECT_EQ(presenter.Requests[0].Kind, mtError);
  EXPECT_EQ(presenter.Requests[0].Caption, "ｴﾗｰ");
  EXPECT_EQ(presenter.Requests[0].Buttons, TMsgDlgButtons{mbOK});
  // The list is written only when at least one file was found; here the message alone tells the
  // user.
  EXPECT_FALSE(fs::exists("NotExist.txt"));
  // The options are applied to the window even though the step ends in an error.
  EXPECT_TRUE(window.EraseChecked);
  EXPECT_FALSE(window.Closed);
  EXPECT_FALSE(window.GoVisible);
}

TEST_F(StartupTest, FilesWithoutOptionsWaitForGo) {
  // Without an option the missing name is dropped silently, with neither message nor list.
  Show({"a.bmp", "missing.bmp", "a.bmp"});
  EXPECT_EQ(conversion.StartupReport().Outcome, soWaitForGo);
  EXPECT_TRUE(presenter.Requests.empty());
  EXPECT_FALSE(fs::exists("NotExist.txt"));
  EXPECT_EQ(*conversion.PendingFiles(), (Args{"a.bmp", "a.bmp"}));  // duplicates kept, as typed
  // ShowGo comes last, after the quality is in place. Comparing the whole log also catches a
  // window call that is added, dropped or moved.
  EXPECT_EQ(window.Log, (std::vector<std::string>{"TrackBar1Change 80", "SetQuality 80", "TrackBar1Change 80",
                                                  "TrackBar1Change 80", "ShowGo"}));
  EXPECT_FALSE(window.Closed);
}

TEST_F(StartupTest, OptionsWithSomeMissingFilesWriteNotExistAndConvert) {
  testenv::WriteBytes("NotExist.txt", std::vector<std::uint8_t>(100, 'z'));  // replaced, not appended to
  testenv::WriteBmp("p.bmp", testenv::GradientPicture(8, 8));
  testenv::WriteBytes("p.jpg", {'o', 'l', 'd'});
  // Starts at a value the batch cannot reach, so a message that never came would fail the check
  // for 0 below.
  std::size_t begunAtMessage = 99;
  presenter.OnPresent = [&](const TMessageRequest&) { begunAtMessage = window.FilesBegun().size(); };
  // /a is the only option here; /ddd counts as a missing file. x.txt and p.bmp exist, but the
  // batch skips x.txt, so p.bmp is the only file begun.
  Show({"m 1.bmp", "/a", "x.txt", "日本.bmp", "dir", "p.bmp", "/ddd", "m1.bmp"});
  // The names stand in the order typed, each ended by \r\n, the last one too.
  EXPECT_EQ(testenv::ReadText("NotExist.txt"), "m 1.bmp\r\n日本.bmp\r\ndir\r\n/ddd\r\nm1.bmp\r\n");
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_EQ(presenter.Requests[0].Text, NotExistMessage);
  EXPECT_EQ(presenter.Requests[0].Kind, mtInformation);
  EXPECT_EQ(presenter.Requests[0].Caption, "情報");
  EXPECT_EQ(presenter.Requests[0].Buttons, TMsgDlgButtons{mbOK});
  EXPECT_EQ(begunAtMessage, 0u);  // the message comes before the batch
  EXPECT_EQ(window.FilesBegun(), std::vector<std::string>{"p.bmp"});
  EXPECT_NE(testenv::ReadText("p.jpg"), "old");  // /a: replaced without a question
  EXPECT_EQ(conversion.StartupReport().MissingArguments, (Args{"m 1.bmp", "日本.bmp", "dir", "/ddd", "m1.bmp"}));
  EXPECT_TRUE(window.Closed);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(StartupTest, OptionsWithAllFilesPresentWriteNoNotExist) {
  Show({"/d", "x.txt"});
  EXPECT_FALSE(fs::exists("NotExist.txt"));
  EXPECT_TRUE(presenter.Requests.empty());
  EXPECT_TRUE(fs::exists("x.txt"));  // not a bitmap: skipped, not erased
  EXPECT_TRUE(window.Closed);
}

TEST_F(StartupTest, NotExistThatCannotBeCreatedStopsTheStep) {
  // A folder under that name keeps the file from being created whatever rights the test runs with,
  // which a read-only folder would not do for root.
  fs::create_directory("NotExist.txt");
  Show({"/a", "a.bmp", "missing.bmp"});
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_EQ(presenter.Requests[0].Caption, "Velmora32");
  EXPECT_EQ(presenter.Requests[0].Kind, mtError);
  EXPECT_EQ(presenter.Requests[0].Text, "ﾌｧｲﾙ NotExist.txt を作成できません.");
  EXPECT_TRUE(conversion.StartupReport().NotExistFailed);
  // /a and the existing a.bmp would otherwise have started a conversion, so the empty list shows
  // that the failure stopped it.
  EXPECT_TRUE(window.FilesBegun().empty());  // no batch
  EXPECT_FALSE(window.Closed);
  EXPECT_FALSE(window.GoVisible);
  // The existing files were already gathered when the list failed, and they stay pending.
  EXPECT_EQ(*conversion.PendingFiles(), Args{"a.bmp"});
}

TEST_F(StartupTest, ABatchFailureIsReportedAndTheWindowStays) {
  testenv::WriteBytes("bad.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
  // Passes each message on to the scripted presenter, so Requests still fills while the errors are
  // counted.
  TErrorCounter errors(presenter);  // as both programs count them
  TMessagePresenterScope counting(&errors);
  Show({"/a", "bad.bmp"});
  ASSERT_EQ(presenter.Requests.size(), 1u);
  EXPECT_EQ(presenter.Requests[0].Caption, "Velmora32");
  EXPECT_FALSE(presenter.Requests[0].Text.empty());
  TRunOutcome outcome = conversion.Outcome();
  // The number of errors shown is kept by the counter, not the conversion, so it is filled in
  // before the exit status is worked out.
  outcome.ErrorsShown = errors.Count();
  EXPECT_EQ(ExitStatus(outcome), 1);  // the run failed
  // The file's display is closed even though its conversion failed.
  EXPECT_EQ(window.Displays(), (std::vector<std::string>{"Begin bad.bmp", "End"}));
  EXPECT_FALSE(window.Closed);
  EXPECT_FALSE(fs::exists("bad.jpg"));
}

// "--" ends the options: every later argument is a file, "--" included, so a
// file right under the root ("/alpha.bmp") can be named. It is no option
// itself: without another, existing files wait for GO.
TEST_F(StartupTest, DoubleDashEndsTheOptions) {
  // In the first case five arguments follow the first "--". Only x.txt exists, so the other four
  // are missing, and /dd and /q70 change nothing: quality stays 60 and erase off. A single "-" is
  // an ordinary file name, and the /a after it still works.
  const struct {
    Args args;
    TStartupOutcome outcome;
    int fileArguments;
    Args missing;
    int quality;
    bool erase, overwriteAll;
  } cases[] = {
      {{"/q60", "--", "/dd", "--", "x.txt", "/abc", "/q70"},
       soConvertAtOnce,
       5,
       {"/dd", "--", "/abc", "/q70"},
       60,
       false,
       false},
      {{"--", "x.txt"}, soWaitForGo, 1, {}, 80, false, false},
      {{"/d", "--"}, soOptionsOnly, 0, {}, 80, true, false},
      {{"--"}, soOptionsOnly, 0, {}, 80, false, false},
      {{"-", "/a", "x.txt"}, soConvertAtOnce, 2, {"-"}, 80, false, true},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    *Application = TApplication();
    // The folder and the presenter are shared by the cases, so what one case leaves must not be
    // taken for the next one's result.
    fs::remove("NotExist.txt");
    presenter.Requests.clear();
    TFakeWindow w;
    TConversion conv(w);
    conv.FormShow(nullptr, c.args);
    EXPECT_EQ(conv.StartupReport().Outcome, c.outcome);
    EXPECT_EQ(conv.StartupReport().FileArguments, c.fileArguments);
    EXPECT_EQ(conv.StartupReport().MissingArguments, c.missing);
    EXPECT_EQ(w.Quality, c.quality);
    EXPECT_EQ(w.EraseChecked, c.erase);
    EXPECT_EQ(conv.OverwriteAll(), c.overwriteAll);
    // The list is written only on the way to a conversion, so it is read only for cases that
    // convert with names missing.
    if (!c.missing.empty() && c.outcome == soConvertAtOnce) {
      std::string listed;
      for (const auto& m : c.missing) listed += m + "\r\n";
      EXPECT_EQ(testenv::ReadText("NotExist.txt"), listed);
    }
  }
}

}  // namespace
