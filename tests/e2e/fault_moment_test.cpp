// Promises kept at the moment of their act, with real processes acting in
// between: twin bitmaps of one JPEG name converted by two runs at once, a
// writer that holds the source open while /dd would erase it, a source
// rewritten within one second on a file system with whole-second times, and
// the folder of a batch swapped for a link to another folder while it runs.
// Every case ends with the check that no picture is lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "conversion/messages.h"
#include "image/posixfile.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/mounts.h"
#include "tests/support/onfirstread.h"
#include "tests/support/programrun.h"
#include "tests/support/survivors.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

testenv::ProgramRun Convert(const fs::path& folder, const std::vector<std::string>& arguments) {
  testenv::ProgramSetup setup;
  setup.WorkingFolder = folder;
  setup.Environment["XDG_DATA_HOME"] = (folder / ".data").string();
  setup.TimeoutSeconds = 60;
  return testenv::RunProgram(VELMORA32_PATH, arguments, setup);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void ExpectNothingLost(const fs::path& folder, const std::vector<Bytes>& pictures,
                       const std::vector<std::string>& names, std::vector<Bytes> earlier = {}) {
  EXPECT_EQ(testenv::LostPictures(folder, pictures, names, 80), std::vector<std::string>{});
  earlier.insert(earlier.end(), pictures.begin(), pictures.end());
  EXPECT_EQ(testenv::StrayJpegs(folder, earlier, 80), std::vector<std::string>{});
}

// One run converts a.BMP with /a, the other a.bmp with /a /dd (or both with
// /dd), at once: whichever order their steps take, the picture of a bitmap
// that was erased is never replaced by its twin's.
TEST(FaultMoment, TwinsConvertedByTwoRunsAtOnce) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testenv::TempDir dir;
    const std::vector<Bytes> pictures = {testenv::SurvivorPicture(900, 600, 1), testenv::SurvivorPicture(900, 600, 2)};
    testenv::WriteBytes(dir / "a.bmp", pictures[0]);
    testenv::WriteBytes(dir / "a.BMP", pictures[1]);
    const bool bothErase = round % 4 == 3;
    testenv::ProgramRun runs[2];
    std::thread other([&] {
      runs[1] = Convert(dir.Path(), bothErase ? std::vector<std::string>{"/q80", "/a", "/dd", "a.BMP"}
                                              : std::vector<std::string>{"/q80", "/a", "a.BMP"});
    });
    runs[0] = Convert(dir.Path(), {"/q80", "/a", "/dd", "a.bmp"});
    other.join();
    for (const auto& run : runs) {
      EXPECT_TRUE(run.Status == 0 || run.Status == 1) << run.Errors;
      // A run that kept its entry says why.
      if (run.Status == 1) {
        EXPECT_TRUE(Contains(run.Errors, "a.jpg")) << run.Errors;
      }
    }
    ExpectNothingLost(dir.Path(), pictures, {"a.bmp", "a.BMP"});
  }
}

// Another program has the source open for writing (an editor about to save
// it) when /dd would erase it: the source stays, with the changed-file
// notice, and the writer's later save lands in the file under its name.
TEST(FaultMoment, ASourceHeldOpenForWritingIsKept) {
  testenv::TempDir dir;
  const Bytes picture = testenv::SurvivorPicture(300, 200, 1);
  testenv::WriteBytes(dir / "a.bmp", picture);
  const TFileHandle writer(open((dir / "a.bmp").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(writer.Valid());
  const auto run = Convert(dir.Path(), {"/q80", "/dd", "a.bmp"});
  EXPECT_EQ(run.Status, 1) << run.Errors;
  EXPECT_TRUE(Contains(run.Errors, Messages::SourceChangedAfterConverting("a.bmp"))) << run.Errors;
  ASSERT_TRUE(fs::exists(dir / "a.bmp"));
  const Bytes saved = testenv::SurvivorPicture(300, 200, 2);
  ASSERT_EQ(pwrite(writer.Get(), saved.data(), saved.size(), 0), static_cast<ssize_t>(saved.size()));
  EXPECT_EQ(testenv::ReadBytes(dir / "a.bmp"), saved);
  ExpectNothingLost(dir.Path(), {saved}, {"a.bmp as saved"}, {picture});
}

using testenv::TOnFirstRead;

// A small ext2 file system of 128-byte inodes, whose times are whole
// seconds, mounted on `folder` in the test's own mount namespace. Empty
// string on success, otherwise why not.
std::string MountSmallExt2(const fs::path& image, const fs::path& folder) {
  if (geteuid() != 0) return "mounting a file system image needs the superuser";
  if (const std::string why = testenv::EnterPrivateMounts(); !why.empty()) return why;
  testenv::ProgramSetup setup;
  setup.WorkingFolder = image.parent_path();
  setup.Environment["PATH"] = "/usr/sbin:/sbin:/usr/bin:/bin";
  if (!testenv::OutputOf({"mke2fs", "-q", "-F", "-t", "ext2", "-I", "128", image.string(), "96M"}, setup))
    return "mke2fs cannot make an ext2 image";
  if (!testenv::OutputOf({"mount", "-o", "loop", image.string(), folder.string()}, setup))
    return "no loop device to mount an ext2 image on";
  return {};
}

// The source rewritten in place, same size, within the second its encoding
// began: its stamp cannot show it on ext2, and the bytes read are compared
// after the encoding. The JPEG file is always one whole version.
TEST(FaultMoment, ASameSecondRewriteOnWholeSecondTimes) {
  testenv::TempDir dir;
  fs::create_directory(dir / "ext2");
  if (const std::string why = MountSmallExt2(dir / "ext2.img", dir / "ext2"); !why.empty()) GTEST_SKIP() << why;
  const fs::path folder = dir / "ext2";
  struct TUnmount {
    fs::path Folder;
    ~TUnmount() { testenv::Unmount(Folder); }
  } unmount{folder};
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes first = testenv::SurvivorPicture(2000, 1400, 1), second = testenv::SurvivorPicture(2000, 1400, 2);
    fs::remove(folder / "a.jpg");
    testenv::WriteBytes(folder / "a.bmp", first);
    testenv::ProgramRun run;
    bool rewritten = false;
    {
      TOnFirstRead rewrite(folder / "a.bmp", [&] {
        const TFileHandle file(open((folder / "a.bmp").c_str(), O_WRONLY | O_CLOEXEC));
        rewritten = file && WriteAll(file.Get(), second);
      });
      run = Convert(folder, {"/q80", "/dd", "a.bmp"});
    }
    EXPECT_TRUE(run.Status == 0 || run.Status == 1) << run.Errors;
    // On a busy machine the rewrite may come after the run erased the
    // source: then the first picture is the one to keep.
    if (rewritten) ExpectNothingLost(folder, {second}, {"a.bmp as rewritten"}, {first});
    else ExpectNothingLost(folder, {first}, {"a.bmp"});
    fs::remove(folder / "a.bmp");
  }
}

// While a batch with /dd converts the bitmaps of work/, work/ is swapped,
// again and again, with a link to other/, which holds files of the same
// names that are no bitmaps (an entry that begins while the name leads there
// fails to load one, which ends the batch): nothing in other/ is written or
// erased, and no picture of work/ is lost. Rounds, since a batch may end at
// its first entry.
TEST(FaultMoment, AFolderSwappedForALinkMidBatch) {
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testenv::TempDir dir;
    fs::create_directory(dir / "work");
    fs::create_directory(dir / "other");
    fs::create_directory_symlink("other", dir / "swap");
    std::vector<Bytes> pictures, decoys;
    std::vector<std::string> names, arguments = {"/q80", "/a", "/dd"};
    for (int i = 0; i < 4; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bmp";
      pictures.push_back(testenv::SurvivorPicture(500, 400, 2 * i + 1));
      const std::string decoy = "not a picture " + std::to_string(i);
      decoys.emplace_back(decoy.begin(), decoy.end());
      testenv::WriteBytes(dir.Path() / "work" / name, pictures.back());
      testenv::WriteBytes(dir.Path() / "other" / name, decoys.back());
      names.push_back(name);
      arguments.push_back("work/" + name);
    }
    std::atomic<bool> done = false;
    std::thread swapper([&] {
      // renameat2 swaps the folder and the link in one step, so the name
      // always leads somewhere: to work/ itself, or to other/.
      while (!done) renameat2(AT_FDCWD, (dir / "work").c_str(), AT_FDCWD, (dir / "swap").c_str(), RENAME_EXCHANGE);
    });
    const auto run = Convert(dir.Path(), arguments);
    done = true;
    swapper.join();
    if (fs::is_symlink(dir / "work")) {
      ASSERT_EQ(renameat2(AT_FDCWD, (dir / "work").c_str(), AT_FDCWD, (dir / "swap").c_str(), RENAME_EXCHANGE), 0);
    }
    EXPECT_TRUE(run.Status == 0 || run.Status == 1) << run.Errors;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir / "other")) {
      ++files;
      EXPECT_EQ(entry.path().extension(), ".bmp") << entry.path();
    }
    EXPECT_EQ(files, decoys.size());
    for (std::size_t i = 0; i < decoys.size(); ++i) {
      EXPECT_EQ(testenv::ReadBytes(dir.Path() / "other" / names[i]), decoys[i]);
    }
    ExpectNothingLost(dir / "work", pictures, names);
  }
}

}  // namespace
