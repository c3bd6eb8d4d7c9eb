// The batch with its look-ahead: whatever the workers made ahead, a person
// sees the same questions, errors, displays and files as with the batch
// alone, and what was made ahead from a quality or a source that changed
// before the entry's turn is made again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "conversion/conversion.h"
#include "image/imageerrors.h"
#include "platform/application.h"
#include "signals/processowner.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/fakewindow.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/scopedenv.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

// Everything a person can see of one batch, the scratch folder's name
// replaced by "DIR".
struct TSeen {
  std::vector<std::string> Window, Dialogs;
  std::string Error;
  std::map<std::string, std::vector<std::uint8_t>> Folder;  // every entry left, with its bytes
  bool operator==(const TSeen&) const = default;
};

struct TBatchCase {
  const char* Name;
  // Makes the files in the folder and returns the batch's list.
  std::function<Files(const testenv::TempDir&)> Make;
  std::vector<int> Answers;
  bool Erase = false;
};

std::string Hidden(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "DIR");
  return text;
}

TSeen RunBatch(const TBatchCase& c, unsigned threads) {
  testenv::TempDir dir;
  testenv::ScopedEnvironment environment;
  environment.Set("VELMORA32_THREADS", std::to_string(threads));
  environment.Set("XDG_DATA_HOME", (dir.Path() / "data").string());
  *Application = TApplication();
  TScriptedPresenter presenter;
  presenter.Answers.assign(c.Answers.begin(), c.Answers.end());
  TFakeWindow window;
  TConversion conversion(window);
  conversion.FormShow(nullptr, {});
  window.EraseChecked = c.Erase;
  window.AllowUndoChecked = false;
  const Files files = c.Make(dir);
  window.Log.clear();
  TSeen seen;
  const std::string root = dir.Path().string();
  try {
    conversion.DropDst1FileDrop(nullptr, files, 0, 0);
  } catch (const Exception& e) {
    seen.Error = Hidden(e.Message, root);
  }
  seen.Window = window.Log;
  for (const TMessageRequest& r : presenter.Requests) seen.Dialogs.push_back(Hidden(r.Text, root));
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    if (!entry.is_regular_file()) continue;
    seen.Folder[Hidden(entry.path().string(), root)] = testenv::ReadBytes(entry.path());
  }
  *Application = TApplication();
  return seen;
}

std::string Bmp(const testenv::TempDir& dir, const std::string& name, int seed) {
  testenv::WriteBmp(dir / name, testenv::GradientPicture(40 + seed, 30));
  return dir / name;
}

TEST(BatchLookAhead, WhatAPersonSeesIsTheSameWithOneThreadAndWithFour) {
  const TBatchCase cases[] = {
      {"seven bitmaps and a text file",
       [](const testenv::TempDir& d) {
         Files files;
         for (int i = 0; i < 7; ++i) files.push_back(Bmp(d, "p" + std::to_string(i) + ".bmp", i));
         files.insert(files.begin() + 3, testenv::WriteOld(d / "notes.txt"));
         return files;
       }},
      {"existing JPEG files: No, Yes, then All",
       [](const testenv::TempDir& d) {
         Files files;
         for (int i = 0; i < 6; ++i) {
           files.push_back(Bmp(d, "p" + std::to_string(i) + ".bmp", i));
           if (i % 2 == 0 || i == 5) testenv::WriteOld(d / ("p" + std::to_string(i) + ".jpg"));
         }
         return files;
       },
       {mrNo, mrYes, mrAll}},
      {"an unreadable bitmap ends the batch, erasing on",
       [](const testenv::TempDir& d) {
         Files files;
         for (int i = 0; i < 6; ++i) files.push_back(Bmp(d, "p" + std::to_string(i) + ".bmp", i));
         testenv::WriteBytes(files[2], {'B', 'M', 0, 0});
         return files;
       },
       {},
       true},
      {"a folder in the JPEG file's place ends the batch",
       [](const testenv::TempDir& d) {
         Files files;
         for (int i = 0; i < 5; ++i) files.push_back(Bmp(d, "p" + std::to_string(i) + ".bmp", i));
         fs::create_directory(d / "p3.jpg");
         return files;
       }},
      {"two bitmaps, one JPEG name, erasing on",
       [](const testenv::TempDir& d) {
         return Files{Bmp(d, "a.bmp", 1), Bmp(d, "a.BMP", 2), Bmp(d, "b.bmp", 3), Bmp(d, "c.bmp", 4)};
       },
       {},
       true},
      {"one bitmap twice, erased after the first",
       [](const testenv::TempDir& d) {
         const std::string a = Bmp(d, "a.bmp", 1);
         return Files{a, Bmp(d, "b.bmp", 2), a, Bmp(d, "c.bmp", 3)};
       },
       {},
       true},
      {"a run-length bitmap cut short, erasing on",
       [](const testenv::TempDir& d) {
         Files files{Bmp(d, "a.bmp", 1), d / "b.bmp", Bmp(d, "c.bmp", 3), Bmp(d, "d.bmp", 4)};
         auto cut = testenv::MakeBmp(testenv::PalettePicture(30, 20), {.BitCount = 8, .Compression = 1});
         cut.resize(cut.size() - 40);
         testenv::WriteBytes(files[1], cut);
         return files;
       },
       {mrOk},
       true},
      {"an empty bitmap file",
       [](const testenv::TempDir& d) {
         const Files files{Bmp(d, "a.bmp", 1), Bmp(d, "b.bmp", 2), Bmp(d, "c.bmp", 3)};
         testenv::WriteBytes(files[1], {});
         return files;
       }},
      {"a read-only JPEG file, replaced after Yes",
       [](const testenv::TempDir& d) {
         const Files files{Bmp(d, "a.bmp", 1), Bmp(d, "b.bmp", 2), Bmp(d, "c.bmp", 3)};
         testenv::WriteOld(d / "b.jpg");
         fs::permissions(d / "b.jpg", fs::perms::owner_read);
         return files;
       },
       {mrYes}},
  };
  for (const TBatchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSeen alone = RunBatch(c, 1), ahead = RunBatch(c, 4);
    EXPECT_EQ(alone.Window, ahead.Window);
    EXPECT_EQ(alone.Dialogs, ahead.Dialogs);
    EXPECT_EQ(alone.Error, ahead.Error);
    EXPECT_EQ(alone.Folder.size(), ahead.Folder.size());
    for (const auto& [name, bytes] : alone.Folder) {
      const auto found = ahead.Folder.find(name);
      EXPECT_TRUE(found != ahead.Folder.end() && found->second == bytes) << name;
    }
  }
}

// The unnamed files the workers have written in `folder` (open in this
// process, with no name).
int UnnamedFilesIn(const fs::path& folder) {
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (!error && target.starts_with(folder.string() + "/#") && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

class LookAheadChange : public ::testing::Test {
 protected:
  void SetUp() override {
    *Application = TApplication();
    environment.Set("VELMORA32_THREADS", "3");
    conversion.FormShow(nullptr, {});
    a = Bmp(dir, "a.bmp", 1);
    b = Bmp(dir, "b.bmp", 2);
    c = Bmp(dir, "c.bmp", 3);
    testenv::WriteOld(dir / "a.jpg");
  }
  void TearDown() override { *Application = TApplication(); }

  // Runs the batch a, b, c; while a's overwrite question is open and b and
  // c wait encoded ahead, `meanwhile` runs, then the question gets Yes.
  void RunWithQuestionOpen(const std::function<void()>& meanwhile) {
    presenter.OnPresent = [&](const TMessageRequest&) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (UnnamedFilesIn(dir.Path()) < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      EXPECT_EQ(UnnamedFilesIn(dir.Path()), 2) << "b and c were not encoded ahead";
      meanwhile();
    };
    presenter.Answers = {mrYes};
    conversion.DropDst1FileDrop(nullptr, {a, b, c}, 0, 0);
    EXPECT_EQ(UnnamedFilesIn(dir.Path()), 0);
  }

  testenv::TempDir dir;
  testenv::ScopedEnvironment environment;
  TScriptedPresenter presenter;
  TFakeWindow window;
  TConversion conversion{window};
  std::string a, b, c;
};

TEST_F(LookAheadChange, AQualityMovedBeforeTheTurnIsTheOneUsed) {
  RunWithQuestionOpen([&] { window.Quality = 50; });
  EXPECT_EQ(testenv::ReadBytes(dir / "a.jpg"), testenv::OurJpeg(a, 80));  // read at its turn, before the question
  EXPECT_EQ(testenv::ReadBytes(dir / "b.jpg"), testenv::OurJpeg(b, 50));
  EXPECT_EQ(testenv::ReadBytes(dir / "c.jpg"), testenv::OurJpeg(c, 50));
}

TEST_F(LookAheadChange, ASourceChangedBeforeItsTurnIsLoadedAgain) {
  RunWithQuestionOpen([&] {
    // Saved anew by another program: same size, another picture.
    testenv::WriteBmp(dir / "b.bmp.new", testenv::PalettePicture(42, 30, 16));
    fs::rename(dir / "b.bmp.new", b);
    testenv::WriteBmp(c, testenv::PalettePicture(43, 30, 8));
  });
  EXPECT_EQ(testenv::ReadBytes(dir / "b.jpg"), testenv::OurJpeg(b, 80));
  EXPECT_EQ(testenv::ReadBytes(dir / "c.jpg"), testenv::OurJpeg(c, 80));
}

// The memory resident in this process now, in KiB.
long ResidentKib() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
  std::fclose(statm);
  return read ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// A batch of large pictures on four threads holds at most a picture's
// compressed data and a few blocks of lines a thread while it runs, and
// gives them back as each job ends: after the batch the process holds
// about what it held before it, however large the pictures were.
TEST(BatchLookAhead, LargePicturesOnFourThreadsGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "resident memory is not the program's under a sanitizer";
#endif
  constexpr int kThreads = 4, kPictures = 5;
  testenv::TempDir dir;
  Files files;
  {
    // Noise, so that every JPEG file is large (about 3 MB).
    testenv::RgbPicture noise(2400, 2000);
    std::uint32_t seed = 1;
    for (std::uint8_t& byte : noise.Rgb) byte = std::uint8_t((seed = seed * 1103515245 + 12345) >> 24);
    for (int i = 0; i < kPictures; ++i) {
      noise.Rgb[std::size_t(i)] ^= 0xFF;  // each one its own file
      files.push_back(dir / ("p" + std::to_string(i) + ".bmp"));
      testenv::WriteBmp(files.back(), noise);
    }
  }
  // In a process of its own, so that the peak is the batch's; it reports
  // what it held before and after the batch, in KiB.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const testenv::ChildRun run = testenv::RunInChild([&] {
    close(report[0]);
    // The allocator's settings as the programs make them.
    const TProcessOwner processOwner;
    testenv::ScopedEnvironment environment;
    environment.Set("VELMORA32_THREADS", std::to_string(kThreads));
    environment.Set("XDG_DATA_HOME", (dir.Path() / "data").string());
    TFakeWindow window;
    TConversion conversion(window);
    conversion.FormShow(nullptr, {});
    long kib[2] = {ResidentKib(), 0};
    try {
      conversion.DropDst1FileDrop(nullptr, files, 0, 0);
    } catch (...) {
      return false;
    }
    kib[1] = ResidentKib();
    return write(report[1], kib, sizeof kib) == sizeof kib;
  });
  close(report[1]);
  long kib[2] = {};
  const bool reported = read(report[0], kib, sizeof kib) == sizeof kib;
  close(report[0]);
  ASSERT_TRUE(run.Succeeded && reported);
  const auto [before, after] = kib;
  const long peak = run.PeakKiB;
  ASSERT_GT(before, 0);
  std::uintmax_t largest = 0;
  for (int i = 0; i < kPictures; ++i)
    largest = std::max(largest, fs::file_size(dir / ("p" + std::to_string(i) + ".jpg")));
  const long jpegKib = long(largest / 1024);
  ASSERT_GT(jpegKib, 2048) << "the pictures were meant to be large";
  const std::string figures = "before " + std::to_string(before) + " KiB, after " + std::to_string(after) +
                              " KiB, peak " + std::to_string(peak) + " KiB, largest JPEG file " +
                              std::to_string(jpegKib) + " KiB";
  std::cout << "[          ] " << figures << "\n";
  EXPECT_LE(peak - before, kThreads * (jpegKib + 16 * 1024)) << figures;
  // What stays: the threads' stacks, a few kept blocks of lines, the
  // allocator's spare room; not a JPEG file's worth a thread.
  EXPECT_LT(after - before, kThreads * jpegKib) << figures;
}

}  // namespace
