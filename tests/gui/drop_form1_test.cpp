// Files dropped on the main window: wherever they land on it, they are
// converted as one batch, and a batch that fails is reported while the
// window goes on taking drops.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "mainwindow/form1.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/drop_support.h"
#include "tests/support/qtapp.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

using namespace droptest;

namespace {

class DropOnTheMainWindow : public testenv::QtAppTest {
 protected:
  void SetUp() override {
    FForm = std::make_unique<TForm1>(std::vector<std::string>{});
    FForm->Show();
  }

  // A drop from the file manager over the given part of the window (Qt hands
  // it to the nearest widget that takes drops), and the messages it posted.
  static void DropOn(QWidget* part, const std::vector<std::string>& paths) {
    DropFiles(part, paths, {2, 2});
    DeliverPostedMessages();
  }

  testenv::TempDir FDir;
  TScriptedPresenter FDialogs;
  std::unique_ptr<TForm1> FForm;
};

TEST_F(DropOnTheMainWindow, DroppedBitmapsAreConvertedWhereverTheyLand) {
  for (const char* name : {"a.bmp", "b.bmp"}) testenv::WriteGradientBmp(FDir.Path() / name, 8, 6);

  DropOn(FForm->TrackBar1, {FDir / "a.bmp", FDir / "b.bmp"});

  EXPECT_TRUE(std::filesystem::exists(FDir.Path() / "a.jpg"));
  EXPECT_TRUE(std::filesystem::exists(FDir.Path() / "b.jpg"));
  EXPECT_TRUE(FDialogs.Requests.empty());
}

TEST_F(DropOnTheMainWindow, AFailedBatchIsReportedAndTheNextDropIsConverted) {
  testenv::WriteBytes(FDir.Path() / "bad.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
  testenv::WriteGradientBmp(FDir.Path() / "good.bmp", 8, 6);

  DropOn(FForm.get(), {FDir / "bad.bmp"});
  ASSERT_EQ(FDialogs.Requests.size(), 1u);
  EXPECT_EQ(FDialogs.Requests[0].Kind, mtError);

  DropOn(FForm.get(), {FDir / "good.bmp"});
  EXPECT_TRUE(std::filesystem::exists(FDir.Path() / "good.jpg"));
  EXPECT_EQ(FDialogs.Requests.size(), 1u);
}

}  // namespace
