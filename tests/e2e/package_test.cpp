// Installing the program: the install tree (menu entry, icons, manual page,
// AppStream entry), the uninstall target, and the Debian package: lintian's
// verdict, and installed and removed in a private root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"

namespace fs = std::filesystem;

namespace {

using TRun = testenv::ProgramRun;

// Runs a shell command line, collecting standard output and error in Output.
// Building a package can take minutes on a busy machine.
TRun Shell(const std::string& command) {
  return testenv::RunProgram("/bin/sh", {"-c", command + " 2>&1"}, {.TimeoutSeconds = 600});
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Width and height from a PNG's IHDR chunk.
std::pair<int, int> PngSize(const fs::path& png) {
  auto bytes = testenv::ReadBytes(png);
  if (bytes.size() < 24) return {0, 0};
  auto be32 = [&](std::size_t at) {
    return int(bytes[at]) << 24 | int(bytes[at + 1]) << 16 | int(bytes[at + 2]) << 8 | int(bytes[at + 3]);
  };
  return {be32(16), be32(20)};
}

std::string DesktopValue(const std::string& entry, const std::string& key) {
  std::size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  at += key.size() + 2;
  return entry.substr(at, entry.find('\n', at) - at);
}

void WriteSmallBitmap(const fs::path& path) { testenv::WriteBmp(path, testenv::GradientPicture(16, 8)); }

// Every path under `dir` (files, links and folders), relative to it.
std::set<std::string> Tree(const fs::path& dir) {
  std::set<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir)) paths.insert(fs::relative(e.path(), dir).string());
  return paths;
}

// The text between <tag> and </tag>, the first of them.
std::string XmlValue(const std::string& xml, const std::string& tag) {
  const std::size_t at = xml.find("<" + tag + ">");
  if (at == std::string::npos) return {};
  const std::size_t begin = at + tag.size() + 2;
  return xml.substr(begin, xml.find("</" + tag + ">", begin) - begin);
}

}  // namespace

TEST(Install, TreeHoldsProgramMenuEntryIconsAndManualPage) {
  testenv::TempDir prefix;
  // The install's record in a scratch folder too, not the build folder's.
  testenv::TempDir record;
  TRun install = Shell("VELMORA32_INSTALL_RECORD=" + Quote(record.Path() / "installed.txt") + " cmake --install " +
                       Quote(VELMORA_BINARY_DIR) + " --prefix " + Quote(prefix.Path()));
  ASSERT_EQ(install.Status, 0) << install.Output;

  const fs::path desktop = prefix.Path() / "share/applications/velmora32.desktop";
  TRun validate = Shell("desktop-file-validate " + Quote(desktop));
  EXPECT_EQ(validate.Status, 0) << validate.Output;
  EXPECT_TRUE(validate.Output.empty()) << validate.Output;

  const std::string entry = "\n" + testenv::ReadText(desktop);
  EXPECT_EQ(DesktopValue(entry, "Exec"), "velmora32 %F");  // the selected files, as command-line files
  EXPECT_NE(DesktopValue(entry, "MimeType").find("image/bmp;"), std::string::npos);
  EXPECT_NE(DesktopValue(entry, "Categories").find("Graphics;"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(prefix.Path() / "bin" / DesktopValue(entry, "TryExec")));

  const std::string icon = DesktopValue(entry, "Icon");
  for (int size : {32, 48, 64, 128, 256}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    const fs::path png = prefix.Path() / "share/icons/hicolor" / dir / "apps" / (icon + ".png");
    ASSERT_TRUE(fs::is_regular_file(png)) << png;
    EXPECT_EQ(PngSize(png), std::make_pair(size, size)) << png;
  }
  EXPECT_TRUE(fs::is_regular_file(prefix.Path() / "share/icons/hicolor/scalable/apps" / (icon + ".svg")));

  // The software centres' entry: valid, tied to the menu entry, and its
  // release the changelog's latest.
  std::vector<fs::path> metainfo;
  for (const auto& e : fs::directory_iterator(prefix.Path() / "share/metainfo")) metainfo.push_back(e.path());
  ASSERT_EQ(metainfo.size(), 1u);
  TRun appstream = Shell("appstreamcli validate --no-net " + Quote(metainfo[0]));
  EXPECT_EQ(appstream.Status, 0) << appstream.Output;
  const std::string component = testenv::ReadText(metainfo[0]);
  EXPECT_EQ(metainfo[0].filename().string(), XmlValue(component, "id") + ".metainfo.xml");
  EXPECT_NE(component.find("<launchable type=\"desktop-id\">" + desktop.filename().string() + "</launchable>"),
            std::string::npos);
  const std::string changelog = testenv::ReadText(testenv::SourceDir() / "data/changelog");
  std::smatch top;
  ASSERT_TRUE(std::regex_search(changelog, top, std::regex(R"(^velmora32 \(([^)]+)\))")));
  EXPECT_NE(component.find("<release version=\"" + top[1].str() + "\""), std::string::npos) << component;
  for (const char* part : {"<summary>", "<description>", "<content_rating type=\"oars-1.1\"", "<project_license>MIT<",
                           "<metadata_license>", "window-idle.png</image>"})
    EXPECT_NE(component.find(part), std::string::npos) << part;

  TRun man = Shell("zcat " + Quote(prefix.Path() / "share/man/man1/velmora32.1.gz"));
  ASSERT_EQ(man.Status, 0) << man.Output;
  for (const char* section : {".SH OPTIONS", ".SH OUTCOMES", "NotExist.txt", ".SH EXIT STATUS", "terminal"})
    EXPECT_NE(man.Output.find(section), std::string::npos) << section;
}

// The terminal program links no Qt: it starts without loading the toolkit,
// and only velmora32-window needs it.
TEST(Install, TheTerminalProgramLoadsNoQt) {
  TRun ldd = Shell("ldd " + Quote(VELMORA32_PATH));
  ASSERT_EQ(ldd.Status, 0) << ldd.Output;
  EXPECT_NE(ldd.Output.find("libc.so"), std::string::npos) << ldd.Output;
  EXPECT_EQ(ldd.Output.find("libQt"), std::string::npos) << ldd.Output;
  EXPECT_EQ(ldd.Output.find("libicu"), std::string::npos) << ldd.Output;
  EXPECT_EQ(ldd.Output.find("libstdc++"), std::string::npos) << ldd.Output;  // linked in: a faster start
  // libjpeg is the system's shared library, so that its security updates
  // reach the program.
  EXPECT_NE(ldd.Output.find("libjpeg.so"), std::string::npos) << ldd.Output;
}

// The uninstall target removes what the install put in place, from the
// install's own record, which building the package in between does not
// change: the prefix is left as it was before (here: a folder of its own
// that was there, and an empty one), and nothing outside it is touched.
TEST(Install, UninstallRemovesWhatTheInstallPutInPlaceEvenAfterAPackageIsBuilt) {
  testenv::TempDir scratch;
  const fs::path prefix = scratch.Path() / "prefix";
  fs::create_directories(prefix / "share/man");  // there before: stays
  testenv::WriteBytes(prefix / "share/mine.txt", {'m'});
  fs::create_directories(scratch.Path() / "beside");
  testenv::WriteBytes(scratch.Path() / "beside/other.txt", {'o'});
  const std::set<std::string> before = Tree(scratch.Path());

  // The record in a scratch folder: the build folder's is the developer's.
  const fs::path record = scratch.Path() / "record/installed.txt";
  const std::string withRecord = "VELMORA32_INSTALL_RECORD=" + Quote(record) + " ";
  const fs::path buildRecord = fs::path(VELMORA_BINARY_DIR) / "velmora32-installed.txt";
  const bool buildRecordThere = fs::exists(buildRecord);

  TRun install = Shell(withRecord + "cmake --install " + Quote(VELMORA_BINARY_DIR) + " --prefix " + Quote(prefix));
  ASSERT_EQ(install.Status, 0) << install.Output;
  ASSERT_TRUE(fs::is_regular_file(prefix / "bin/velmora32"));
  ASSERT_TRUE(fs::is_regular_file(record)) << install.Output;
  testenv::TempDir out;
  TRun pack = Shell("cd " + Quote(VELMORA_BINARY_DIR) + " && cpack -G DEB -B " + Quote(out.Path()));
  ASSERT_EQ(pack.Status, 0) << pack.Output;
  // A file changed since the install is not the install's to remove.
  testenv::WriteBytes(prefix / "share/doc/velmora32/copyright", {'e', 'd', 'i', 't', 'e', 'd'});

  TRun uninstall = Shell(withRecord + "cmake --build " + Quote(VELMORA_BINARY_DIR) + " --target uninstall");
  ASSERT_EQ(uninstall.Status, 0) << uninstall.Output;
  std::set<std::string> expected = before;
  for (const char* kept :
       {"record", "prefix/share/doc", "prefix/share/doc/velmora32", "prefix/share/doc/velmora32/copyright"})
    expected.insert(kept);
  EXPECT_EQ(Tree(scratch.Path()), expected) << uninstall.Output;
  EXPECT_NE(uninstall.Output.find("Kept (changed since it was installed): " +
                                  (prefix / "share/doc/velmora32/copyright").string()),
            std::string::npos)
      << uninstall.Output;
  EXPECT_FALSE(fs::exists(record)) << "the record goes with what it lists";
  EXPECT_EQ(fs::exists(buildRecord), buildRecordThere) << "the build folder's record is not the test's";

  fs::remove(prefix / "share/doc/velmora32/copyright");
  TRun again = Shell(withRecord + "cmake --build " + Quote(VELMORA_BINARY_DIR) + " --target uninstall");
  EXPECT_EQ(again.Status, 0) << again.Output;
  EXPECT_NE(again.Output.find("Nothing to uninstall"), std::string::npos) << again.Output;
}

// The package is checked with dpkg-deb and installed into a private root with
// its own package database (dpkg --root), as root or not: the machine's
// package database and an installed copy of the program stay as they were.
TEST(Package, BuildsAndInstallsIntoAPrivateRootRunsAndRemoves) {
  const auto systemStatus = testenv::ReadBytes("/var/lib/dpkg/status");
  testenv::TempDir out;
  TRun pack = Shell("cd " + Quote(VELMORA_BINARY_DIR) + " && cpack -G DEB -B " + Quote(out.Path()));
  ASSERT_EQ(pack.Status, 0) << pack.Output;
  fs::path deb;
  for (const auto& e : fs::directory_iterator(out.Path()))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << pack.Output;

  TRun contents = Shell("dpkg-deb -c " + Quote(deb));
  ASSERT_EQ(contents.Status, 0) << contents.Output;
  for (const char* file :
       {"./usr/bin/velmora32", "./usr/libexec/velmora32/velmora32-window", "./usr/share/applications/velmora32.desktop",
        "./usr/share/icons/hicolor/32x32/apps/velmora32.png", "./usr/share/icons/hicolor/256x256/apps/velmora32.png",
        "./usr/share/man/man1/velmora32.1.gz", "./usr/share/doc/velmora32/examples/sample.bmp",
        "./usr/share/doc/velmora32/copyright", "./usr/share/doc/velmora32/changelog.gz", "./usr/share/metainfo/"})
    EXPECT_NE(contents.Output.find(file), std::string::npos) << file;

  // What a distribution's archive checks first: lintian, with its
  // informational tags too; no error and no warning. (Informational tags
  // and overrides are printed for the log.)
  TRun lintian = Shell("lintian -I --no-tag-display-limit " + Quote(deb));
  EXPECT_NE(lintian.Status, 127) << lintian.Output;
  std::istringstream tags(lintian.Output);
  for (std::string line; std::getline(tags, line);)
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line << "\n" << lintian.Output;

  TRun fields = Shell("dpkg-deb -f " + Quote(deb) + " Package Version Architecture Section Maintainer Depends");
  ASSERT_EQ(fields.Status, 0) << fields.Output;
  for (const char* field : {"Package: velmora32\n", "Version: 1.0.0\n", "Section: graphics\n", "Maintainer: Velmora32"})
    EXPECT_NE(fields.Output.find(field), std::string::npos) << field << " in " << fields.Output;
  const TRun arch = Shell("dpkg --print-architecture");
  EXPECT_NE(fields.Output.find("Architecture: " + arch.Output), std::string::npos) << fields.Output;
  // qt6-base-abi (= the Qt version built against): the window program uses Qt's private interface.
  for (const char* package :
       {"libjpeg62-turbo", "libxxhash0", "libglib2.0-0", "libqt6core6", "libqt6gui6", "libqt6widgets6",
        "qt6-base-abi (= 6.", "qt6-qpa-plugins", "qt6-wayland", "fonts-ipafont-gothic"})
    EXPECT_NE(fields.Output.find(package), std::string::npos) << package << " in " << fields.Output;

  // The private root: an empty package database of its own. Its dependencies
  // are on the machine, not in that database, hence --force-depends; dpkg's
  // log goes into the root as well.
  testenv::TempDir root;
  fs::create_directories(root.Path() / "var/lib/dpkg/info");
  fs::create_directories(root.Path() / "var/lib/dpkg/updates");
  testenv::WriteBytes(root.Path() / "var/lib/dpkg/status", {});
  const std::string dpkg = "dpkg --root=" + Quote(root.Path()) + " --log=" + Quote(root.Path() / "dpkg.log") +
                           " --force-depends --force-not-root ";
  TRun install = Shell(dpkg + "--install " + Quote(deb));
  ASSERT_EQ(install.Status, 0) << install.Output;
  TRun status = Shell(dpkg + "--status velmora32");
  EXPECT_NE(status.Output.find("Status: install ok installed"), std::string::npos) << status.Output;

  // The installed program finds its window program beside it and converts
  // without a display.
  testenv::TempDir work;
  WriteSmallBitmap(work.Path() / "photo.bmp");
  TRun convert = Shell("cd " + Quote(work.Path()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                       Quote(root.Path() / "usr/bin/velmora32") + " /q70 /a photo.bmp");
  EXPECT_EQ(convert.Status, 0) << convert.Output;
  const auto jpeg = testenv::ReadBytes(work.Path() / "photo.jpg");
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  TRun help = Shell(Quote(root.Path() / "usr/bin/velmora32") + " --version");
  EXPECT_EQ(help.Status, 0) << help.Output;
  for (const char* program : {"usr/bin/velmora32", "usr/libexec/velmora32/velmora32-window"}) {
    TRun ldd = Shell("ldd " + Quote(root.Path() / program));
    EXPECT_NE(ldd.Output.find("libjpeg.so.62 => /"), std::string::npos) << program << ": " << ldd.Output;
  }

  TRun remove = Shell(dpkg + "--remove velmora32");
  EXPECT_EQ(remove.Status, 0) << remove.Output;
  EXPECT_FALSE(fs::exists(root.Path() / "usr/bin/velmora32"));
  EXPECT_FALSE(fs::exists(root.Path() / "usr/libexec/velmora32/velmora32-window"));
  // Removed cleanly: nothing of the package is left, folders included.
  if (fs::exists(root.Path() / "usr")) {
    const std::set<std::string> left = Tree(root.Path() / "usr");
    EXPECT_TRUE(left.empty()) << "left behind under usr/: " << *left.begin();
  }

  EXPECT_EQ(testenv::ReadBytes("/var/lib/dpkg/status"), systemStatus) << "the machine's package database changed";
}
