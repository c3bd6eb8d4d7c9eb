// Writing the JPEG file: every failure's class, message and what is left
// (the target is checked first and replaced only by a finished
// file), and the progress notifications, on an injected clock.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <typeinfo>

#include "image/atomicfile.h"
#include "image/bitmap.h"
#include "image/imageerrors.h"
#include "image/jpegimage.h"
#include "image/tickcount.h"
#include "signals/signalowner.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/testenv.h"

using namespace testenv;
namespace fs = std::filesystem;

namespace {

struct Note {
  TProgressStage stage;
  int percent;
  bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
  return out << (n.stage == psStarting ? "starting " : n.stage == psRunning ? "running " : "ending ") << n.percent;
}

// A JPEG image object whose notifications are recorded.
struct Recorder {
  TJPEGImage jpeg;
  std::vector<Note> notes;
  bool wellFormed = true;

  Recorder() {
    jpeg.SetCompressionQuality(80);
    jpeg.OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                             const TRect& r, const std::string& msg) {
      wellFormed = wellFormed && sender == &jpeg && !redrawNow && r.Left == 0 && r.Top == 0 && r.Right == 0 &&
                   r.Bottom == 0 && msg.empty();
      notes.push_back({stage, percent});
    };
  }

  void Load(const std::string& bmp) {
    TBitmap bitmap;
    bitmap.LoadFromFile(bmp);
    jpeg.Assign(bitmap);
  }
};

// Replaces the tick count for one test: each reading returns the next value
// of `next`.
struct InjectedClock {
  explicit InjectedClock(std::function<std::uint32_t()> next) { SetTickCountSource(std::move(next)); }
  ~InjectedClock() { SetTickCountSource(nullptr); }
};

std::vector<std::string> FolderContent(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

template <typename E>
void ExpectError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(E)) << e.Message;
    EXPECT_EQ(e.Message, message);
  }
}

const std::vector<std::uint8_t> kOldContent = {'o', 'l', 'd'};

// --- The target cannot be created: EFCreateError with the path, before any
// encoding or notification; nothing changes in the folder.

TEST(ImageWrite, TargetThatCannotBeCreated) {
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(20, 10));
  WriteBytes(dir / "readonly.jpg", kOldContent);
  fs::permissions(dir / "readonly.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir / "folder.jpg");
  const std::string cases[] = {dir / "readonly.jpg", dir / "folder.jpg", dir / "missing/out.jpg",
                               dir / "in.bmp/out.jpg"};
  const auto before = FolderContent(dir.Path());
  for (const std::string& target : cases) {
    Recorder r;
    r.Load(dir / "in.bmp");
    ExpectError<EFCreateError>([&] { r.jpeg.SaveToFile(target); }, "ﾌｧｲﾙ " + target + " を作成できません");
    EXPECT_TRUE(r.notes.empty()) << target;
    EXPECT_TRUE(r.jpeg.CompressedData().empty()) << target << ": encoded";
  }
  EXPECT_EQ(FolderContent(dir.Path()), before);
  EXPECT_EQ(ReadBytes(dir / "readonly.jpg"), kOldContent);
}

TEST(ImageWrite, FolderWithoutWritePermission) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(20, 10));
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  Recorder r;
  r.Load(dir / "in.bmp");
  ExpectError<EFCreateError>([&] { r.jpeg.SaveToFile(dir / "locked/out.jpg"); },
                             "ﾌｧｲﾙ " + (dir / "locked/out.jpg") + " を作成できません");
  EXPECT_TRUE(r.notes.empty());
}

// --- The picture is too big for JPEG: starting 0, ending 0, EJPEG #40; no
// file is made and an existing one stays as it was.

TEST(ImageWrite, PictureOverTheJpegLimit) {
  TempDir dir;
  for (auto [width, height] : {std::pair{65501, 1}, std::pair{1, 65501}}) {
    WriteBmp(dir / "wide.bmp", GradientPicture(width, height));
    for (bool existing : {false, true}) {
      if (existing) WriteBytes(dir / "out.jpg", kOldContent);
      Recorder r;
      r.Load(dir / "wide.bmp");
      ExpectError<EJPEG>([&] { r.jpeg.SaveToFile(dir / "out.jpg"); }, "JPEG ｴﾗｰ #40");
      EXPECT_EQ(r.notes, (std::vector<Note>{{psStarting, 0}, {psEnding, 0}}));
      EXPECT_TRUE(r.wellFormed);
      if (existing) EXPECT_EQ(ReadBytes(dir / "out.jpg"), kOldContent);
      else EXPECT_FALSE(fs::exists(dir / "out.jpg"));
      const std::vector<std::string> expected =
          existing ? std::vector<std::string>{"out.jpg", "wide.bmp"} : std::vector<std::string>{"wide.bmp"};
      EXPECT_EQ(FolderContent(dir.Path()), expected);
      fs::remove(dir / "out.jpg");
    }
  }
  // Far over the limit, with little data: refused by the library as well,
  // without the loader or the conversion touching memory for the whole line.
  {
    auto bytes = MakeBmp(RgbPicture(8, 1), {.BitCount = 1});
    PutLE32(bytes, kBiWidth, 1u << 28);
    WriteBytes(dir / "wide.bmp", bytes);
    Recorder r;
    r.Load(dir / "wide.bmp");
    ExpectError<EJPEG>([&] { r.jpeg.SaveToFile(dir / "out.jpg"); }, "JPEG ｴﾗｰ #40");
    EXPECT_EQ(r.notes, (std::vector<Note>{{psStarting, 0}, {psEnding, 0}}));
  }
  // 65500 is still allowed.
  WriteBmp(dir / "wide.bmp", GradientPicture(65500, 1));
  Recorder r;
  r.Load(dir / "wide.bmp");
  EXPECT_NO_THROW(r.jpeg.SaveToFile(dir / "out.jpg"));
}

// --- The disk takes fewer bytes than written (here: the file size limit,
// which would kill the process with SIGXFSZ but for the program's signal
// owner): EWriteError, the old file untouched, no temporary file left.

TEST(ImageWrite, ShortWriteIsAWriteError) {
  TSignalOwner signalOwner;
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(200, 200));
  WriteBytes(dir / "out.jpg", kOldContent);
  Recorder r;
  r.Load(dir / "in.bmp");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool raised = false;
  std::string message;
  try {
    r.jpeg.SaveToFile(dir / "out.jpg");
  } catch (const EWriteError& e) {
    raised = true;
    message = e.Message;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(raised);
  EXPECT_EQ(message, Messages::SWriteError);
  EXPECT_GT(r.jpeg.CompressedData().size(), 1000u);
  EXPECT_EQ(ReadBytes(dir / "out.jpg"), kOldContent);
  EXPECT_EQ(FolderContent(dir.Path()), (std::vector<std::string>{"in.bmp", "out.jpg"}));
}

// --- A handler that raises during the encoding: the error comes out as it
// is, after the ending 0 notification; nothing is written.

TEST(ImageWrite, ErrorFromTheProgressHandlerEndsTheEncoding) {
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(30, 400));
  std::uint32_t now = 1000;
  InjectedClock clock([&] { return now += 5; });
  Recorder r;
  r.Load(dir / "in.bmp");
  auto record = r.jpeg.OnProgress;
  r.jpeg.OnProgress = [&](TObject* s, TProgressStage stage, std::uint8_t p, bool d, const TRect& rect,
                          const std::string& m) {
    record(s, stage, p, d, rect, m);
    if (stage == psRunning) throw EAbort("");
  };
  EXPECT_THROW(r.jpeg.SaveToFile(dir / "out.jpg"), EAbort);
  EXPECT_EQ(r.notes, (std::vector<Note>{{psStarting, 0}, {psRunning, 25}, {psEnding, 0}}));
  EXPECT_FALSE(fs::exists(dir / "out.jpg"));
  EXPECT_TRUE(r.jpeg.CompressedData().empty());
}

// --- Success: the file, its permissions, links, and the empty bitmap.

TEST(ImageWrite, ReplacedFileKeepsItsPermissionsNewFileGetsTheUsualMode) {
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(20, 10));
  WriteBytes(dir / "old.jpg", kOldContent);
  fs::permissions(dir / "old.jpg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const mode_t savedMask = umask(027);
  Recorder r;
  r.Load(dir / "in.bmp");
  r.jpeg.SaveToFile(dir / "old.jpg");
  r.jpeg.SaveToFile(dir / "new.jpg");
  umask(savedMask);
  struct stat st {};
  ASSERT_EQ(stat((dir / "old.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((dir / "new.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 & ~027
  EXPECT_EQ(ReadBytes(dir / "old.jpg"), r.jpeg.CompressedData());
  EXPECT_EQ(ReadBytes(dir / "new.jpg"), r.jpeg.CompressedData());
  EXPECT_EQ(FolderContent(dir.Path()), (std::vector<std::string>{"in.bmp", "new.jpg", "old.jpg"}));
}

// A link under the name gives way to the new file; what it led to is never
// written, wherever it is.
TEST(ImageWrite, TheLinkItselfIsReplacedNotTheFileItLeadsTo) {
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(20, 10));
  fs::create_directory(dir / "real");
  WriteBytes(dir / "real/picture.jpg", kOldContent);
  fs::create_symlink("real/picture.jpg", dir / "link.jpg");
  Recorder r;
  r.Load(dir / "in.bmp");
  r.jpeg.SaveToFile(dir / "link.jpg");
  EXPECT_FALSE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(ReadBytes(dir / "link.jpg"), r.jpeg.CompressedData());
  EXPECT_EQ(ReadBytes(dir / "real/picture.jpg"), kOldContent);
  EXPECT_EQ(FolderContent(dir / "real"), std::vector<std::string>{"picture.jpg"});
}

// Without leave to replace, a name taken after the check (by another program
// or run) stays as it is, whatever it is; the data are kept for a second try.
TEST(ImageWrite, ANameTakenAfterTheCheckIsNotReplacedWithoutLeave) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> takers = {
      {"a file", [](const fs::path& p) { WriteBytes(p, kOldContent); }},
      {"a link", [](const fs::path& p) { fs::create_symlink("elsewhere.jpg", p); }},
  };
  for (const auto& [what, take] : takers) {
    SCOPED_TRACE(what);
    TempDir dir;
    WriteBmp(dir / "in.bmp", GradientPicture(20, 10));
    Recorder r;
    r.Load(dir / "in.bmp");
    TAtomicFile file(dir / "out.jpg");
    r.jpeg.SaveToFile(dir / "first.jpg");  // the data
    take(dir / "out.jpg");
    EXPECT_THROW(file.Commit(r.jpeg.CompressedData(), false), ETargetTaken);
    const fs::file_status status = fs::symlink_status(dir / "out.jpg");
    if (fs::is_symlink(status)) {
      EXPECT_EQ(fs::read_symlink(dir / "out.jpg"), "elsewhere.jpg");
    } else {
      EXPECT_EQ(ReadBytes(dir / "out.jpg"), kOldContent);
    }
    EXPECT_EQ(FolderContent(dir.Path()), (std::vector<std::string>{"first.jpg", "in.bmp", "out.jpg"}));
    // With leave, the same name is replaced in one step.
    file.Commit(r.jpeg.CompressedData(), true);
    EXPECT_EQ(ReadBytes(dir / "out.jpg"), r.jpeg.CompressedData());
  }
}

// With leave to replace, the file that had the name is looked at after it
// was displaced, as itself (its content, and a link as a link): one the
// check keeps has its name back with its content, one it lets go is gone,
// and no hidden name is left either way, for the file written here and for
// one written ahead.
TEST(ImageWrite, ADisplacedFileIsLookedAtAndKeptWhenTheCheckSaysSo) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> holders = {
      {"a file", [](const fs::path& p) { WriteBytes(p, kOldContent); }},
      {"a link to nothing", [](const fs::path& p) { fs::create_symlink("elsewhere.jpg", p); }},
  };
  for (const auto& [what, hold] : holders) {
    for (const bool ahead : {false, true}) {
      for (const bool keep : {true, false}) {
        SCOPED_TRACE(std::string(what) + (ahead ? ", written ahead" : "") + (keep ? ", kept" : ", let go"));
        TempDir dir;
        WriteBmp(dir / "in.bmp", GradientPicture(20, 10));
        Recorder r;
        r.Load(dir / "in.bmp");
        r.jpeg.Compress();
        const std::vector<std::uint8_t> data = r.jpeg.CompressedData();
        hold(dir / "out.jpg");
        TAtomicFile file(dir / "out.jpg");
        std::vector<std::uint8_t> seen;
        bool sawLink = false;
        file.SetDisplacedCheck([&](int handle, const struct stat& st) {
          sawLink = S_ISLNK(st.st_mode);
          seen.resize(static_cast<std::size_t>(st.st_size));
          if (handle >= 0) {
            EXPECT_EQ(pread(handle, seen.data(), seen.size(), 0), static_cast<ssize_t>(seen.size()));
          }
          return keep ? std::string("earlier.bmp") : std::string();
        });
        auto commit = [&] {
          if (!ahead) return file.Commit(data, true);
          const auto written = TUnnamedFile::Write(file, data);
          ASSERT_TRUE(written);
          EXPECT_TRUE(file.Commit(*written, true));
        };
        if (keep) {
          try {
            commit();
            ADD_FAILURE() << "no ETargetKept";
          } catch (const ETargetKept& kept) {
            EXPECT_EQ(kept.Earlier, "earlier.bmp");
          }
        } else {
          commit();
        }
        const bool isLink = std::string(what) == "a link to nothing";
        EXPECT_EQ(sawLink, isLink);
        if (isLink) {
          EXPECT_TRUE(!keep || fs::read_symlink(dir / "out.jpg") == "elsewhere.jpg");
        } else {
          EXPECT_EQ(seen, kOldContent);
          EXPECT_TRUE(!keep || ReadBytes(dir / "out.jpg") == kOldContent);
        }
        EXPECT_TRUE(keep || ReadBytes(dir / "out.jpg") == data);
        EXPECT_EQ(FolderContent(dir.Path()), (std::vector<std::string>{"in.bmp", "out.jpg"}));
      }
    }
  }
}

TEST(ImageWrite, EmptyBitmapIsRefusedWithoutFileOrNotification) {
  TempDir dir;
  WriteBytes(dir / "empty.bmp", {});
  WriteBytes(dir / "old.jpg", kOldContent);
  Recorder r;
  r.Load(dir / "empty.bmp");
  for (const char* target : {"empty.jpg", "old.jpg"}) {
    try {
      r.jpeg.SaveToFile(dir / target);
      ADD_FAILURE() << target << ": no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message, Messages::SInvalidBitmap);
    }
  }
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(FolderContent(dir.Path()), (std::vector<std::string>{"empty.bmp", "old.jpg"}));
  EXPECT_EQ(ReadBytes(dir / "old.jpg"), kOldContent);
}

TEST(ImageWrite, SecondWriteUsesTheHeldDataAndCopyInDropsThem) {
  TempDir dir;
  WriteBmp(dir / "in.bmp", GradientPicture(20, 10));
  Recorder r;
  r.Load(dir / "in.bmp");
  r.jpeg.SaveToFile(dir / "a.jpg");
  r.jpeg.SetCompressionQuality(10);  // read only when an encoding starts
  r.jpeg.SaveToFile(dir / "b.jpg");
  EXPECT_EQ(r.notes.size(), 2u);  // one encoding
  EXPECT_EQ(ReadBytes(dir / "a.jpg"), ReadBytes(dir / "b.jpg"));
  r.Load(dir / "in.bmp");
  EXPECT_TRUE(r.jpeg.CompressedData().empty());
  r.jpeg.SaveToFile(dir / "c.jpg");
  EXPECT_EQ(r.notes.size(), 4u);
  EXPECT_LT(fs::file_size(dir / "c.jpg"), fs::file_size(dir / "a.jpg"));
}

// --- Progress percentages on an injected clock. The library reads the clock
// once per line handed over.

struct ProgressCase {
  const char* name;
  int height;
  std::function<std::uint32_t(int reading)> clock;  // reading: 0, 1, 2, ...
  std::vector<Note> expected;
};

TEST(ImageWrite, ProgressNotifications) {
  const ProgressCase cases[] = {
      {"under 500 ms", 300, [](int) { return 5000u; }, {{psStarting, 0}, {psEnding, 100}}},
      {"under 500 ms, clock moving",
       300,
       [](int i) { return 5000u + std::uint32_t(i); },
       {{psStarting, 0}, {psEnding, 100}}},
      {"400 lines evenly over 2 s",
       400,
       [](int i) { return 1000u + 5u * std::uint32_t(i); },
       {{psStarting, 0}, {psRunning, 25}, {psRunning, 50}, {psRunning, 75}, {psEnding, 100}}},
      {"2 of 3 lines is 66",
       3,
       [](int i) { return i < 2 ? 1000u : 2000u; },
       {{psStarting, 0}, {psRunning, 66}, {psEnding, 100}}},
      {"the first call never reports",
       3,
       [](int i) { return 1000u + 600u * std::uint32_t(i); },
       {{psStarting, 0}, {psRunning, 33}, {psRunning, 66}, {psEnding, 100}}},
      {"a percentage is reported once", 1000, [](int i) { return 1000u + 600u * std::uint32_t(i / 2); },
       [] {
         std::vector<Note> notes{{psStarting, 0}};
         for (int p = 0; p <= 99; ++p)
           if (p > 0) notes.push_back({psRunning, p});
         notes.push_back({psEnding, 100});
         return notes;
       }()},
      {"tick count wrapping",
       400,
       [](int i) { return 0xFFFFFF00u + 5u * std::uint32_t(i); },
       {{psStarting, 0}, {psRunning, 25}, {psRunning, 50}, {psRunning, 75}, {psEnding, 100}}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteBmp(dir / "in.bmp", GradientPicture(8, c.height));
    int reading = 0;
    InjectedClock clock([&] { return c.clock(reading++); });
    Recorder r;
    r.Load(dir / "in.bmp");
    r.jpeg.SaveToFile(dir / "out.jpg");
    EXPECT_EQ(r.notes, c.expected) << c.name;
    EXPECT_TRUE(r.wellFormed) << c.name;
    EXPECT_EQ(reading, c.height) << c.name << ": one clock reading per line";
  }
}

}  // namespace
