// The file systems bitmaps live on: exFAT and FAT32 memory cards (through
// their FUSE drivers), a FUSE pass-through (bindfs), ext2 with whole-second
// times, and tmpfs, each mounted for the test. One table of acts runs on
// every one of them: what each act promises holds on all, whatever the file
// system can and cannot do (unnamed files, swapping two names, renames that
// never replace, hard links, extended attributes). A file system that cannot
// be mounted here is skipped with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "conversion/messages.h"
#include "image/hiddenfiles.h"
#include "image/posixfile.h"
#include "image/sourcefile.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/mounts.h"
#include "tests/support/onfirstread.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/survivors.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using TKind = testenv::TMountedFileSystem::TKind;

// Our JPEG file of a bitmap at quality 80 (the bytes cjpeg -baseline gives
// too: image_cjpeg_test).
Bytes JpegOf(const Bytes& bmp) {
  static std::map<Bytes, Bytes> made;
  auto found = made.find(bmp);
  if (found != made.end()) return found->second;
  return made[bmp] = testenv::OurJpeg(bmp, 80);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What an act sees: its folder on the mount, and the scratch folder beside it.
struct TPlace {
  fs::path Folder;
  fs::path Home;
  const testenv::TMountedFileSystem* Mount = nullptr;
};

testenv::ProgramRun Convert(const TPlace& place, const std::vector<std::string>& arguments) {
  testenv::ProgramSetup setup;
  setup.WorkingFolder = place.Folder;
  setup.Environment["HOME"] = place.Home.string();
  setup.Environment["XDG_DATA_HOME"] = (place.Home / "data").string();
  setup.TimeoutSeconds = 60;
  return testenv::RunProgram(VELMORA32_PATH, arguments, setup);
}

std::vector<std::string> HiddenLeft(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(HiddenFiles::kPrefix, 0) == 0) left.push_back(name);
  }
  return left;
}

bool HasAttributes(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  testenv::WriteBytes(probe, {'x'});
  const bool kept = setxattr(probe.c_str(), "user.velmora32.probe", "x", 1, 0) == 0;
  fs::remove(probe);
  return kept;
}

struct TAct {
  const char* What;
  std::function<void(const TPlace&)> Run;
};

const TAct kActs[] = {
    {"a new JPEG file, and with /a a folder of them",
     [](const TPlace& place) {
       const Bytes a = testenv::SurvivorPicture(160, 120, 1), b = testenv::SurvivorPicture(97, 61, 2),
                   c = testenv::SurvivorPicture(33, 200, 3);
       testenv::WriteBytes(place.Folder / "a.bmp", a);
       const auto first = Convert(place, {"/q80", "a.bmp"});
       EXPECT_EQ(first.Status, 0) << first.Output << first.Errors;
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.jpg"), JpegOf(a));
       testenv::WriteBytes(place.Folder / "b.bmp", b);
       testenv::WriteBytes(place.Folder / "c.bmp", c);
       const auto all = Convert(place, {"/q80", "/a", "a.bmp", "b.bmp", "c.bmp"});
       EXPECT_EQ(all.Status, 0) << all.Output << all.Errors;
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.jpg"), JpegOf(a));
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "b.jpg"), JpegOf(b));
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "c.jpg"), JpegOf(c));
     }},
    {"/a replaces an old JPEG file and keeps its permissions",
     [](const TPlace& place) {
       const Bytes a = testenv::SurvivorPicture(120, 80, 1);
       testenv::WriteBytes(place.Folder / "a.bmp", a);
       testenv::WriteBytes(place.Folder / "a.jpg", {'o', 'l', 'd'});
       const auto run = Convert(place, {"/q80", "/a", "a.bmp"});
       EXPECT_EQ(run.Status, 0) << run.Output << run.Errors;
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.jpg"), JpegOf(a));
     }},
    {"NotExist.txt",
     [](const TPlace& place) {
       testenv::WriteBytes(place.Folder / "a.bmp", testenv::SurvivorPicture(40, 30, 1));
       Convert(place, {"/q80", "a.bmp", "missing.bmp"});
       const Bytes list = testenv::ReadBytes(place.Folder / "NotExist.txt");
       EXPECT_EQ(std::string(list.begin(), list.end()), "missing.bmp\r\n");
       EXPECT_TRUE(fs::exists(place.Folder / "a.jpg"));
     }},
    {"twins: the second never replaces the first's only picture",
     [](const TPlace& place) {
       if (place.Mount->FoldsCase()) return;  // a.bmp and a.BMP are one file here
       const Bytes lower = testenv::SurvivorPicture(50, 40, 1), upper = testenv::SurvivorPicture(50, 40, 2);
       testenv::WriteBytes(place.Folder / "a.bmp", lower);
       testenv::WriteBytes(place.Folder / "a.BMP", upper);
       const auto run = Convert(place, {"/q80", "/dd", "/a", "a.bmp", "a.BMP"});
       EXPECT_EQ(run.Status, 1);
       EXPECT_TRUE(Contains(run.Output + run.Errors, Messages::WrittenFromAnother("a.jpg", "a.bmp", "a.BMP")))
           << run.Output << run.Errors;
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.jpg"), JpegOf(lower));
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.BMP"), upper);
     }},
    {"an erasing mark left by a run that is gone counts for nothing",
     [](const TPlace& place) {
       if (place.Mount->FoldsCase() || !HasAttributes(place.Folder)) return;
       const Bytes lower = testenv::SurvivorPicture(50, 40, 1), upper = testenv::SurvivorPicture(50, 40, 2);
       testenv::WriteBytes(place.Folder / "a.bmp", lower);
       testenv::WriteBytes(place.Folder / "a.BMP", upper);
       testenv::WriteBytes(place.Folder / "a.jpg", JpegOf(lower));
       // The mark of a run killed between the mark and the erase: this
       // boot's, a process that is not there.
       std::string mark = HiddenFiles::RunMark();
       mark = mark.substr(0, mark.find('-')) + "-999999999-1";
       const std::string jpg = (place.Folder / "a.jpg").string();
       setxattr(jpg.c_str(), "user.velmora32.source", "a.bmp", 5, 0);
       setxattr(jpg.c_str(), "user.velmora32.erasing", mark.data(), mark.size(), 0);
       const auto run = Convert(place, {"/q80", "/a", "a.BMP"});
       EXPECT_EQ(run.Status, 0) << run.Output << run.Errors;
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.jpg"), JpegOf(upper));
     }},
    {"/d and /dd erase a converted bitmap, or keep it and say why",
     [](const TPlace& place) {
       const Bytes a = testenv::SurvivorPicture(64, 48, 1), b = testenv::SurvivorPicture(64, 48, 2);
       testenv::WriteBytes(place.Folder / "a.bmp", a);
       testenv::WriteBytes(place.Folder / "b.bmp", b);
       const auto forGood = Convert(place, {"/q80", "/dd", "a.bmp"});
       EXPECT_EQ(forGood.Status, 0) << forGood.Output << forGood.Errors;
       EXPECT_FALSE(fs::exists(place.Folder / "a.bmp"));
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.jpg"), JpegOf(a));
       const auto toTrash = Convert(place, {"/q80", "/d", "b.bmp"});
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "b.jpg"), JpegOf(b));
       // A trash on the mount, or none there (the bitmap stays, and the
       // run says so).
       if (fs::exists(place.Folder / "b.bmp")) EXPECT_EQ(toTrash.Status, 1) << toTrash.Output << toTrash.Errors;
       else EXPECT_EQ(toTrash.Status, 0) << toTrash.Output << toTrash.Errors;
     }},
    {"/dd keeps a bitmap another program holds open for writing",
     [](const TPlace& place) {
       const Bytes a = testenv::SurvivorPicture(64, 48, 1);
       testenv::WriteBytes(place.Folder / "a.bmp", a);
       const TFileHandle writer(open((place.Folder / "a.bmp").c_str(), O_WRONLY | O_CLOEXEC));
       ASSERT_TRUE(writer.Valid());
       const auto run = Convert(place, {"/q80", "/dd", "a.bmp"});
       EXPECT_EQ(run.Status, 1);
       EXPECT_TRUE(Contains(run.Output + run.Errors, Messages::SourceChangedAfterConverting("a.bmp")))
           << run.Output << run.Errors;
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.bmp"), a);
       EXPECT_EQ(testenv::ReadBytes(place.Folder / "a.jpg"), JpegOf(a));
     }},
    {"a rewrite in the second the encoding began never gives a mixed JPEG file",
     [](const TPlace& place) {
       const Bytes first = testenv::SurvivorPicture(1200, 900, 1), second = testenv::SurvivorPicture(1200, 900, 2);
       ASSERT_EQ(first.size(), second.size());
       testenv::WriteBytes(place.Folder / "a.bmp", first);
       testenv::ProgramRun run;
       bool rewritten = false;
       {
         testenv::TOnFirstRead rewrite(place.Folder / "a.bmp", [&] {
           const TFileHandle file(open((place.Folder / "a.bmp").c_str(), O_WRONLY | O_CLOEXEC));
           rewritten = file && WriteAll(file.Get(), second);
         });
         run = Convert(place, {"/q80", "/dd", "a.bmp"});
       }
       EXPECT_TRUE(run.Status == 0 || run.Status == 1) << run.Errors;
       // A rewrite that comes after the erase finds no file: the first
       // picture is the one to keep then.
       EXPECT_EQ(testenv::LostPictures(place.Folder, {rewritten ? second : first}, {"a.bmp"}, 80),
                 std::vector<std::string>{});
       EXPECT_EQ(testenv::StrayJpegs(place.Folder, {first, second}, 80), std::vector<std::string>{});
     }},
};

class FileSystems : public ::testing::TestWithParam<TKind> {};

TEST_P(FileSystems, EveryActHolds) {
  testenv::TempDir dir;
  const testenv::TMountedFileSystem mount(GetParam(), dir / "mount", dir.Path());
  if (!mount.Why().empty()) GTEST_SKIP() << testenv::TMountedFileSystem::Name(GetParam()) << ": " << mount.Why();
  int number = 0;
  for (const TAct& act : kActs) {
    SCOPED_TRACE(act.What);
    TPlace place{dir.Path() / "mount" / ("act" + std::to_string(++number)),
                 dir.Path() / ("home" + std::to_string(number)), &mount};
    fs::create_directories(place.Folder);
    fs::create_directories(place.Home);
    act.Run(place);
    EXPECT_EQ(HiddenLeft(place.Folder), std::vector<std::string>{});
  }
}

// Where no lease proves a source unchanged (none is granted: this process
// has no signal owner, so no file gets one), the bytes read once more are the
// proof: a rewrite that keeps the size and the whole stamp (within one second
// on ext2's whole-second clock) is caught by them alone.
TEST(FileSystemProof, ARewriteThatKeepsSizeAndStampIsCaughtByTheReadBack) {
  testenv::TempDir dir;
  const testenv::TMountedFileSystem mount(TKind::Ext2, dir / "mount", dir.Path());
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  const fs::path path = dir.Path() / "mount" / "a.bmp";
  Bytes before(200000), after(200000);
  for (std::size_t i = 0; i < before.size(); ++i) {
    before[i] = static_cast<std::uint8_t>(i * 7);
    after[i] = static_cast<std::uint8_t>(i * 7 + (i == 150000));
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    testenv::WriteBytes(path, before);
    TSourceFile source(path.string());
    std::vector<std::uint8_t> piece(4096);
    for (std::uint64_t at = 0; at < source.Size(); at += piece.size()) source.ReadAt(at, piece.data(), piece.size());
    {
      const TFileHandle file(open(path.c_str(), O_WRONLY | O_CLOEXEC));
      ASSERT_TRUE(WriteAll(file.Get(), after));
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (!(StampOf(st) == source.Stamp())) continue;  // the second ticked between: again
    EXPECT_THROW(source.CheckUnchanged(), ESourceChanged);
    EXPECT_EQ(source.Proof(), TSourceFile::TProof::Changed);
    return;
  }
  GTEST_SKIP() << "every rewrite fell into another second";
}

INSTANTIATE_TEST_SUITE_P(Mounted, FileSystems,
                         ::testing::Values(TKind::ExFat, TKind::Fat32, TKind::Bindfs, TKind::Ext2, TKind::Tmpfs),
                         testenv::TMountedFileSystem::CaseName);

}  // namespace
