// The trash records as a file manager reads them: every name, however
// awkward, is given back as the path it had, and a file goes into the trash
// only when it can go to the right one. A home or data folder that is missing
// or made up keeps the file where it is, with the error shown.
//
// GLib reads HOME, XDG_DATA_HOME and the user database once per process, so
// every case runs in a child process of its own, which reports what it found
// wrong as text.
#include <gtest/gtest.h>

#include <glib.h>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include "image/posixfile.h"
#include "platform/shellapi.h"
#include "tests/support/scriptedpresenter.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSkip = 77;

int Trash(const std::string& path) {
  std::string from = path;
  from.push_back('\0');
  SHFILEOPSTRUCTA op;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY | FOF_ALLOWUNDO;
  return SHFileOperationA(&op);
}

// Runs body in a child process; its text (empty when all is well) comes back.
// A child that exits with kSkip skips the test.
std::string InChild(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  TFileHandle readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    readEnd.Reset();
    WriteAll(writeEnd.Get(), body());
    _exit(0);
  }
  writeEnd.Reset();
  std::string found;
  char buffer[4096];
  for (ssize_t n; (n = read(readEnd.Get(), buffer, sizeof buffer)) > 0;)
    found.append(buffer, static_cast<std::size_t>(n));
  readEnd.Reset();
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return found + "\nthe child died";
  if (WEXITSTATUS(status) == kSkip) return "skip";
  return found;
}

#define EXPECT_IN_CHILD(...)                        \
  do {                                              \
    const std::string found = InChild(__VA_ARGS__); \
    if (found == "skip") GTEST_SKIP();              \
    EXPECT_EQ(found, "");                           \
  } while (0)

std::string Escaped(const std::string& bytes) {
  gchar* text = g_strescape(bytes.c_str(), nullptr);
  std::string result = text;
  g_free(text);
  return result;
}

// The records of a trash folder as a file manager reads them: each
// info/N.trashinfo is a key file whose [Trash Info] Path is the original path,
// URL-escaped; the file itself is files/N. Maps each original path to N.
std::map<std::string, std::string> ReadRecords(const fs::path& trash, std::string& found) {
  std::map<std::string, std::string> records;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(trash / "info", ec)) {
    const std::string infoName = entry.path().filename().string();
    const std::string suffix = ".trashinfo";
    if (infoName.size() <= suffix.size() ||
        infoName.compare(infoName.size() - suffix.size(), suffix.size(), suffix) != 0) {
      found += "stray info entry " + Escaped(infoName) + "\n";
      continue;
    }
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), &g_key_file_free);
    GError* error = nullptr;
    if (!g_key_file_load_from_file(keys.get(), entry.path().c_str(), G_KEY_FILE_NONE, &error)) {
      found += "unreadable record " + Escaped(infoName) + ": " + error->message + "\n";
      g_clear_error(&error);
      continue;
    }
    gchar* value = g_key_file_get_string(keys.get(), "Trash Info", "Path", nullptr);
    gchar* date = g_key_file_get_string(keys.get(), "Trash Info", "DeletionDate", nullptr);
    // A file manager refuses an escaped "/" inside a name.
    gchar* path = value ? g_uri_unescape_string(value, "/") : nullptr;
    if (!path || !date) found += "record " + Escaped(infoName) + " lacks Path or DeletionDate\n";
    else records[path] = infoName.substr(0, infoName.size() - suffix.size());
    g_free(path);
    g_free(date);
    g_free(value);
  }
  return records;
}

// HOME and XDG_DATA_HOME point into a scratch folder; the working folder is
// an empty folder there, so anything a faulty trash leaves in it shows.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.Path() / "home";
    dataHome = dir.Path() / "data";
    work = dir.Path() / "work";
    fs::create_directory(home);
    fs::create_directory(work);
  }
  // In the child: the environment of a user with a home and a data folder.
  void Enter() {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    fs::current_path(work);
  }

  testenv::TempDir dir;
  fs::path home, dataHome, work;
};

TEST_F(TrashTest, EveryNameIsRecordedSoThatAFileManagerRestoresItsPath) {
  EXPECT_IN_CHILD([&] {
    Enter();
    TScriptedPresenter shown;
    std::string found;
    const fs::path photos = dir.Path() / "photos";
    fs::create_directories(photos / "sub");
    // Decoding "a\xFF.bmp" as UTF-8 would give this lookalike name.
    const fs::path lookalike = photos / "a\xEF\xBF\xBD.bmp";
    testenv::WriteBytes(lookalike, {'L'});
    const std::vector<fs::path> names = {
        photos / "a b.bmp",         photos / "a%20b.bmp", photos / "x%41.bmp", photos / "100%.bmp",
        photos / "new\nline.bmp",   photos / "a\xFF.bmp", photos / "写真.bmp", photos / "back\\slash #?.bmp",
        photos / "sub" / "a b.bmp",  // the same name twice: two records
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
      testenv::WriteBytes(names[i], {'B', 'M', static_cast<std::uint8_t>(i)});
      if (Trash(names[i]) != 0) found += "not trashed: " + Escaped(names[i]) + "\n";
      if (fs::exists(fs::symlink_status(names[i]))) found += "still there: " + Escaped(names[i]) + "\n";
    }
    const fs::path trash = dataHome / "Trash";
    const auto records = ReadRecords(trash, found);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto record = records.find(names[i].string());
      if (record == records.end()) {
        found += "no record gives back " + Escaped(names[i]) + "\n";
        continue;
      }
      std::error_code ec;
      if (!fs::exists(trash / "files" / record->second, ec) ||
          testenv::ReadBytes(trash / "files" / record->second) != std::vector<std::uint8_t>{'B', 'M', std::uint8_t(i)})
        found += "wrong file in the trash for " + Escaped(names[i]) + "\n";
    }
    if (records.size() != names.size()) found += "records: " + std::to_string(records.size()) + "\n";
    // The data folder and its trash were made for it, private.
    if ((fs::status(trash).permissions() & fs::perms::all) != fs::perms::owner_all)
      found += "the trash is not private\n";
    if (testenv::ReadBytes(lookalike) != std::vector<std::uint8_t>{'L'}) found += "the lookalike was touched\n";
    if (!shown.Requests.empty()) found += "an error was shown: " + shown.Requests[0].Text + "\n";
    if (!fs::is_empty(work)) found += "the working folder is not empty\n";
    return found;
  });
}

// GIO drops "." and ".." from a name by its text; the file trashed must be
// the one the system opens under that name, and the record its real place.
TEST_F(TrashTest, RelativeNamesAndLinkedFoldersTrashTheFileTheNameOpens) {
  EXPECT_IN_CHILD([&] {
    Enter();
    TScriptedPresenter shown;
    std::string found;
    fs::create_directories(work / "real" / "inner");
    fs::create_directory_symlink("real/inner", work / "link");
    testenv::WriteBytes(work / "real" / "a.bmp", {'r'});
    testenv::WriteBytes(work / "a.bmp", {'w'});  // where "link/../a.bmp" points by its text
    testenv::WriteBytes(work / "rel.bmp", {'l'});
    if (Trash("link/../a.bmp") != 0) found += "link/../a.bmp not trashed\n";
    if (Trash("rel.bmp") != 0) found += "rel.bmp not trashed\n";
    if (fs::exists(work / "real" / "a.bmp")) found += "real/a.bmp still there\n";
    if (!fs::exists(work / "a.bmp")) found += "the a.bmp beside the link was trashed\n";
    const auto records = ReadRecords(dataHome / "Trash", found);
    const fs::path realWork = fs::canonical(work);
    for (const fs::path& original : {realWork / "real" / "a.bmp", realWork / "rel.bmp"})
      if (!records.count(original.string())) found += "no record of " + original.string() + "\n";
    if (!shown.Requests.empty()) found += "an error was shown: " + shown.Requests[0].Text + "\n";
    return found;
  });
}

// Without HOME, GLib takes the home folder from the user database: the trash
// is the user's own. It is never made at /.local/share/Trash.
TEST_F(TrashTest, WithoutHomeTheUserDatabaseGivesTheHome) {
  if (fs::exists("/.local")) GTEST_SKIP() << "/.local exists here";
  EXPECT_IN_CHILD([&] {
    Enter();
    unsetenv("HOME");
    TScriptedPresenter shown;
    std::string found;
    const fs::path source = dir.Path() / "a.bmp";
    testenv::WriteBytes(source, {'a'});
    const int result = Trash(source);
    if (fs::exists("/.local")) found += "a trash was made at /.local\n";
    struct stat fileStat {};
    struct stat homeStat {};
    const passwd* user = getpwuid(geteuid());
    const bool homeDevice = user && stat(user->pw_dir, &homeStat) == 0 && stat(dir.Path().c_str(), &fileStat) == 0 &&
                            homeStat.st_dev == fileStat.st_dev;
    if (result == 0) {
      if (fs::exists(source)) found += "reported as trashed, but still there\n";
      // On the home folder's device the file goes to the data folder's trash
      // (elsewhere, to its device's own).
      if (homeDevice && !ReadRecords(dataHome / "Trash", found).count(source.string()))
        found += "not in the data folder's trash\n";
    } else if (!fs::exists(source) || shown.Requests.size() != 1) {
      found += "refused, but the file is gone or no error was shown\n";
    }
    return found;
  });
}

// No trash is made from a home or data folder that GLib makes up or takes as
// it is, relative, nor where the data folder cannot hold one: the file stays
// and the error is shown, once.
TEST_F(TrashTest, WhereNoRightTrashCanBeMadeTheFileStays) {
  if (fs::exists("/.local")) GTEST_SKIP() << "/.local exists here";
  struct TCase {
    const char* What;
    std::function<bool()> Set;  // false: cannot be arranged here
  };
  const std::vector<TCase> cases = {
      {"the data folder is a file", [&] { return (testenv::WriteBytes(dataHome, {'x'}), true); }},
      {"HOME empty", [] { return setenv("HOME", "", 1) == 0 && unsetenv("XDG_DATA_HOME") == 0; }},
      {"HOME relative", [] { return setenv("HOME", "home", 1) == 0 && unsetenv("XDG_DATA_HOME") == 0; }},
      {"HOME missing", [&] { return setenv("HOME", (dir.Path() / "gone").c_str(), 1) == 0; }},
      {"XDG_DATA_HOME relative", [] { return setenv("XDG_DATA_HOME", "data", 1) == 0; }},
      // No HOME and no entry in the user database: GLib would make up "/"
      // and, for root, the trash /.local/share/Trash. The database is emptied
      // in a private mount namespace, without the modules that make up an
      // entry for root.
      {"no HOME, no user entry",
       [&] {
         const fs::path passwdFile = dir.Path() / "passwd", nsswitch = dir.Path() / "nsswitch.conf";
         testenv::WriteBytes(passwdFile, {});
         const std::string filesOnly = "passwd: files\n";
         testenv::WriteBytes(nsswitch, {filesOnly.begin(), filesOnly.end()});
         return unsetenv("HOME") == 0 && unsetenv("XDG_DATA_HOME") == 0 && unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount(passwdFile.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
                mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == 0 && !getpwuid(geteuid());
       }},
  };
  std::string skipped;
  for (const TCase& c : cases) {
    fs::remove_all(work);
    fs::remove_all(dataHome);
    fs::create_directory(work);
    const std::string found = InChild([&]() -> std::string {
      Enter();
      fs::create_directory(work / "home");
      if (!c.Set()) _exit(kSkip);
      TScriptedPresenter shown;
      std::string wrong;
      const fs::path source = dir.Path() / "a.bmp";
      testenv::WriteBytes(source, {'a'});
      if (Trash(source) == 0) wrong += "reported as trashed\n";
      if (!fs::exists(source)) wrong += "the file is gone\n";
      if (fs::exists("/.local")) {
        wrong += "a trash was made at /.local\n";
        fs::remove_all("/.local");
      }
      for (const auto& entry : fs::recursive_directory_iterator(work))
        if (entry.path() != work / "home") wrong += "left in the working folder: " + entry.path().string() + "\n";
      if (fs::exists(dataHome / "Trash")) wrong += "a trash was made in the data folder\n";
      if (shown.Requests.size() != 1) return wrong + "errors shown: " + std::to_string(shown.Requests.size()) + "\n";
      const TMessageRequest& error = shown.Requests[0];
      if (error.Caption != "ファイルの削除エラー" || error.Kind != mtError ||
          !(error.Buttons == TMsgDlgButtons{mbOK}) ||
          error.Text.find("ファイル " + source.string() + " をゴミ箱へ移動できません。") == std::string::npos)
        wrong += "the error shown: " + error.Caption + " " + error.Text + "\n";
      return wrong;
    });
    if (found == "skip") {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.What;
      continue;
    }
    EXPECT_EQ(found, "") << c.What;
  }
  if (!skipped.empty()) std::cout << "not arranged here: " << skipped << "\n";
}

// A file on another device than the home folder goes to that device's own
// trash, $topdir/.Trash-$uid, recording its path from the device's top; when
// that cannot be made, or the device is a memory file system (GIO keeps no
// trash there), the file stays. Scratch devices are mounted in a private
// mount namespace; the test is skipped where that is not allowed.
TEST_F(TrashTest, OnAnotherDeviceTheDevicesOwnTrashOrNone) {
  const fs::path mnt = dir.Path() / "mnt";
  fs::create_directory(mnt);
  EXPECT_IN_CHILD([&]() -> std::string {
    Enter();
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("velmora-test", mnt.c_str(), "ramfs", 0, "mode=0755") != 0)
      _exit(kSkip);
    TScriptedPresenter shown;
    std::string found;
    const fs::path own = mnt / (".Trash-" + std::to_string(geteuid()));
    testenv::WriteBytes(mnt / "a b%.bmp", {'a'});
    if (Trash((mnt / "a b%.bmp").string()) != 0) found += "not trashed on the device\n";
    if (fs::exists(mnt / "a b%.bmp")) found += "still there\n";
    const auto records = ReadRecords(own, found);
    // A device's trash may record the path from the device's top.
    if (!records.count((mnt / "a b%.bmp").string()) && !records.count("a b%.bmp")) found += "no record on the device\n";
    if (fs::exists(dataHome / "Trash")) found += "went to the home trash\n";
    if (!shown.Requests.empty()) found += "an error was shown: " + shown.Requests[0].Text + "\n";

    // No usable trash on the device.
    fs::remove_all(own);
    testenv::WriteBytes(own, {'x'});
    testenv::WriteBytes(mnt / "b.bmp", {'b'});
    if (Trash((mnt / "b.bmp").string()) == 0) found += "b.bmp reported as trashed\n";
    if (!fs::exists(mnt / "b.bmp")) found += "b.bmp is gone\n";
    umount(mnt.c_str());

    // A memory file system.
    if (mount("velmora-test", mnt.c_str(), "tmpfs", 0, "mode=0755") != 0) return found + "no tmpfs\n";
    testenv::WriteBytes(mnt / "c.bmp", {'c'});
    if (Trash((mnt / "c.bmp").string()) == 0) found += "c.bmp reported as trashed\n";
    if (!fs::exists(mnt / "c.bmp")) found += "c.bmp is gone\n";
    umount(mnt.c_str());
    if (shown.Requests.size() != 2) found += "errors shown: " + std::to_string(shown.Requests.size()) + "\n";
    return found;
  });
}

}  // namespace
