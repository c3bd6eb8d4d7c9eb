// Other programs, other runs and links touching the files of a conversion,
// with real processes: two runs for one target, a source rewritten in place
// (its date put back) while it is encoded, a JPEG name that is a link to
// another bitmap or one planted in a shared folder, twins split across runs,
// a source touched while its question waits, an editor's save between two
// conversions of one bitmap, and a source cut short. Whatever happens, every
// picture ends as its bitmap or as a complete JPEG file of exactly it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "conversion/batch.h"
#include "conversion/messages.h"
#include "image/posixfile.h"
#include "image/sourcefile.h"
#include "platform/application.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/onfirstread.h"
#include "tests/support/ourjpeg.h"
#include "tests/support/programrun.h"
#include "tests/support/survivors.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// One race: the folder, the program's runs, and the pictures that must survive.
struct TRace {
  testenv::TempDir Dir;
  std::vector<Bytes> Pictures;  // each must survive
  std::vector<std::string> Names;
  std::vector<Bytes> EarlierVersions;  // may have left a complete JPEG file, need not survive
  fs::path Folder() const { return Dir.Path(); }

  void Put(const std::string& name, const Bytes& bytes) {
    testenv::WriteBytes(Dir.Path() / name, bytes);
    Pictures.push_back(bytes);
    Names.push_back(name);
  }
  testenv::ProgramRun Run(const std::vector<std::string>& arguments) const {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = Dir.Path();
    setup.Environment["XDG_DATA_HOME"] = (Dir.Path() / ".data").string();
    return testenv::RunProgram(VELMORA32_PATH, arguments, setup);
  }
  // Types `answer(n)` for the n-th prompt once it is shown.
  testenv::ProgramRun RunOnPty(const std::vector<std::string>& arguments,
                               std::function<std::string(std::size_t)> answer) const {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = Dir.Path();
    setup.Environment["XDG_DATA_HOME"] = (Dir.Path() / ".data").string();
    return testenv::RunOnPty(VELMORA32_PATH, arguments, setup, testenv::AnswerPrompts(std::move(answer)));
  }
  // The check every race ends with.
  void ExpectNothingLost(const std::string& what) const {
    EXPECT_EQ(testenv::LostPictures(Folder(), Pictures, Names, 80), std::vector<std::string>{}) << what;
    std::vector<Bytes> known = Pictures;
    known.insert(known.end(), EarlierVersions.begin(), EarlierVersions.end());
    EXPECT_EQ(testenv::StrayJpegs(Folder(), known, 80), std::vector<std::string>{}) << what;
  }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using testenv::TOnFirstRead;

// Writes `bytes` over the file's own bytes (no new file, same size) and puts
// its access and modification times back. False when the file was gone
// already.
bool RewriteInPlace(const fs::path& path, const Bytes& bytes) {
  struct stat before {};
  const TFileHandle file(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file || fstat(file.Get(), &before) != 0) return false;
  EXPECT_TRUE(WriteAll(file.Get(), bytes));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  EXPECT_EQ(futimens(file.Get(), times), 0);
  return true;
}

bool HasExtendedAttributes(const fs::path& folder) {
  const fs::path probe = folder / ".probe";
  testenv::WriteBytes(probe, {'x'});
  const bool kept = setxattr(probe.c_str(), "user.velmora32.probe", "x", 1, 0) == 0;
  fs::remove(probe);
  return kept;
}

// Two runs at once, photo.bmp and photo.BMP (two pictures, one target), with
// erasing and without /a: the name goes to one of them; the other finds it
// taken (when it checked, or when it linked its file), keeps its JPEG out
// and its bitmap, and says so in its status.
TEST(FaultRace, TwoRunsForOneTarget) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TRace race;
    race.Put("photo.bmp", testenv::SurvivorPicture(1200, 800, 1));
    race.Put("photo.BMP", testenv::SurvivorPicture(1200, 800, 2));
    testenv::ProgramRun runs[2];
    std::thread other([&] { runs[1] = race.Run({"/q80", "/dd", "photo.BMP"}); });
    runs[0] = race.Run({"/q80", "/dd", "photo.bmp"});
    other.join();
    EXPECT_EQ(runs[0].Status + runs[1].Status, 1) << runs[0].Errors << runs[1].Errors;
    race.ExpectNothingLost("two runs");
  }
}

// The races against one run, in a table.
struct TCase {
  const char* What;
  std::function<void(TRace&)> Play;  // sets up, runs, checks what is particular to the case
};

const TCase kCases[] = {
    {"a source rewritten in place while it is encoded, its date put back",
     [](TRace& race) {
       race.Put("a.bmp", testenv::SurvivorPicture(3000, 2000, 1));
       const Bytes changed = testenv::SurvivorPicture(3000, 2000, 2);
       testenv::ProgramRun run;
       bool rewritten = false;
       {
         TOnFirstRead rewrite(race.Folder() / "a.bmp",
                              [&] { rewritten = RewriteInPlace(race.Folder() / "a.bmp", changed); });
         run = race.Run({"/q80", "/dd", "a.bmp"});
       }
       // The first version goes with the rewrite (the test's doing); a
       // complete JPEG file of it may stay beside the kept source. On a busy
       // machine the rewrite may come after the run erased the source; the
       // first picture is the one to keep then.
       if (rewritten) {
         race.EarlierVersions = race.Pictures;
         race.Pictures = {changed};
       }
       // Encoded once more after the change; or (a change after the
       // encoding) kept with the changed-file message; or, where the date
       // put back (a change of its own) falls in the second encoding,
       // refused as a file changed while it was read.
       if (fs::exists(race.Folder() / "a.bmp")) {
         EXPECT_EQ(run.Status, 1) << run.Errors;
         EXPECT_TRUE(Contains(run.Errors, Messages::SourceChangedAfterConverting("a.bmp")) ||
                     Contains(run.Errors, Messages::SourceChangedAfterLoading("a.bmp")))
             << run.Errors;
       } else {
         EXPECT_EQ(run.Status, 0) << run.Errors;
       }
     }},
    {"a JPEG name that links to another bitmap",
     [](TRace& race) {
       race.Put("x.bmp", testenv::SurvivorPicture(40, 30, 1));
       race.Put("y.bmp", testenv::SurvivorPicture(40, 30, 2));
       fs::create_symlink("y.bmp", race.Folder() / "x.jpg");
       const auto run = race.Run({"/q80", "/a", "/dd", "x.bmp", "y.bmp"});
       EXPECT_EQ(run.Status, 0) << run.Errors;
       EXPECT_FALSE(fs::is_symlink(race.Folder() / "x.jpg"));  // the link itself was replaced
       EXPECT_FALSE(fs::exists(race.Folder() / "x.bmp"));
       EXPECT_FALSE(fs::exists(race.Folder() / "y.bmp"));
     }},
    {"twins split across runs",
     [](TRace& race) {
       if (!HasExtendedAttributes(race.Folder())) GTEST_SKIP() << "no extended attributes here";
       race.Put("photo.bmp", testenv::SurvivorPicture(40, 30, 1));
       race.Put("photo.BMP", testenv::SurvivorPicture(40, 30, 2));
       const std::string command =
           "printf '%s\\0' photo.bmp photo.BMP | xargs -0 -n1 '" + std::string(VELMORA32_PATH) + "' /q80 /a /dd";
       testenv::ProgramSetup setup;
       setup.WorkingFolder = race.Folder();
       setup.Environment["XDG_DATA_HOME"] = (race.Folder() / ".data").string();
       const auto run = testenv::RunProgram("/bin/sh", {"-c", command}, setup);
       EXPECT_NE(run.Status, 0);  // xargs: a run ended with 1
       EXPECT_TRUE(Contains(run.Errors, Messages::WrittenFromAnother("photo.jpg", "photo.bmp", "photo.BMP")))
           << run.Errors;
       EXPECT_TRUE(fs::exists(race.Folder() / "photo.BMP"));
     }},
    {"a source touched while its overwrite question waits",
     [](TRace& race) {
       race.Put("a.bmp", testenv::SurvivorPicture(40, 30, 1));
       race.Put("b.bmp", testenv::SurvivorPicture(40, 30, 2));
       testenv::WriteBytes(race.Folder() / "a.jpg", {'o', 'l', 'd'});
       const auto run = race.RunOnPty({"/q80", "/dd", "a.bmp", "b.bmp"}, [&](std::size_t prompt) -> std::string {
         if (prompt == 0) utimensat(AT_FDCWD, (race.Folder() / "a.bmp").c_str(), nullptr, 0);
         return "y";
       });
       EXPECT_EQ(run.Status, 0) << run.Output;
       EXPECT_FALSE(fs::exists(race.Folder() / "a.bmp"));
       EXPECT_FALSE(fs::exists(race.Folder() / "b.bmp"));
     }},
    {"an editor saves a bitmap anew between its two entries",
     [](TRace& race) {
       race.Put("a.bmp", testenv::SurvivorPicture(40, 30, 1));
       race.Put("b.bmp", testenv::SurvivorPicture(40, 30, 2));
       testenv::WriteBytes(race.Folder() / "b.jpg", {'o', 'l', 'd'});
       const Bytes edited = testenv::SurvivorPicture(40, 30, 3);
       race.Pictures.push_back(edited);
       race.Names.push_back("a.bmp as edited");
       const auto run = race.RunOnPty({"/q80", "a.bmp", "b.bmp", "a.bmp"}, [&](std::size_t prompt) -> std::string {
         if (prompt == 0) {  // b's question: the editor writes a new file and renames it over a.bmp
           testenv::WriteBytes(race.Folder() / ".a.bmp.new", edited);
           fs::rename(race.Folder() / ".a.bmp.new", race.Folder() / "a.bmp");
         }
         return "y";
       });
       EXPECT_EQ(run.Status, 0) << run.Output;
       EXPECT_EQ(testenv::ReadBytes(race.Folder() / "a.jpg"), testenv::OurJpeg(race.Folder() / "a.bmp", 80));
       // The first a.bmp was the editor's to replace.
       race.EarlierVersions.push_back(race.Pictures.front());
       race.Pictures.erase(race.Pictures.begin());
       race.Names.erase(race.Names.begin());
     }},
    {"a source whose pixel data end early, with /dd",
     [](TRace& race) {
       Bytes cut = testenv::SurvivorPicture(40, 30, 1);
       cut.resize(cut.size() - 40 * 3 * 5);
       race.Put("a.bmp", cut);
       const auto run = race.Run({"/q80", "/dd", "a.bmp"});
       EXPECT_EQ(run.Status, 1) << run.Errors;
       EXPECT_TRUE(Contains(run.Errors, Messages::SourceShort("a.bmp"))) << run.Errors;
       EXPECT_EQ(testenv::ReadBytes(race.Folder() / "a.bmp"), cut);
       EXPECT_EQ(testenv::ReadBytes(race.Folder() / "a.jpg"), testenv::OurJpeg(race.Folder() / "a.bmp", 80));
     }},
};

TEST(FaultRace, OneRunAgainstOthers) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.What);
    TRace race;
    c.Play(race);
    if (testing::Test::IsSkipped()) continue;
    race.ExpectNothingLost(c.What);
  }
}

// A link in a shared sticky folder, planted by another user, where the
// superuser converts: nothing is written through it (the protected-links
// rule of the machine, whichever it is, decides only whether the name is
// refused or replaced).
TEST(FaultRace, ALinkPlantedInAStickyFolderByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser";
  TRace race;
  fs::create_directory(race.Folder() / "shared");
  fs::permissions(race.Folder() / "shared", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(race.Folder() / "private");
  testenv::WriteBytes(race.Folder() / "private/passwd", {'r', 'o', 'o', 't'});
  testenv::WriteBmp(race.Folder() / "shared/a.bmp", testenv::GradientPicture(40, 30));
  race.Pictures.push_back(testenv::ReadBytes(race.Folder() / "shared/a.bmp"));
  race.Names.push_back("shared/a.bmp");
  fs::create_symlink(race.Folder() / "private/passwd", race.Folder() / "shared/a.jpg");
  ASSERT_EQ(lchown((race.Folder() / "shared/a.jpg").c_str(), 65534, 65534), 0);

  const auto run = race.Run({"/q80", "/a", "/dd", "shared/a.bmp"});
  EXPECT_EQ(testenv::ReadBytes(race.Folder() / "private/passwd"), (Bytes{'r', 'o', 'o', 't'}));
  std::ifstream rule("/proc/sys/fs/protected_symlinks");
  int protectedLinks = 0;
  rule >> protectedLinks;
  if (protectedLinks == 0) {
    EXPECT_EQ(run.Status, 0) << run.Errors;
    EXPECT_FALSE(fs::is_symlink(race.Folder() / "shared/a.jpg"));
  } else {
    EXPECT_EQ(run.Status, 1) << run.Errors;
  }
  EXPECT_EQ(testenv::LostPictures(race.Folder() / "shared", race.Pictures, race.Names, 80), std::vector<std::string>{});
}

}  // namespace
