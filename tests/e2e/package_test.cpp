// Installing the program: the install tree (menu entry, icons, manual page)
// and the Debian package, installed and removed in a private root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

}  // namespace

TEST(Install, TreeHoldsProgramMenuEntryIconsAndManualPage) {
  testenv::TempDir prefix;
  TRun install = Shell("cmake --install " + Quote(VELMORA_BINARY_DIR) + " --prefix " + Quote(prefix.Path()));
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
        "./usr/share/doc/velmora32/copyright", "./usr/share/doc/velmora32/changelog.gz"})
    EXPECT_NE(contents.Output.find(file), std::string::npos) << file;

  TRun fields = Shell("dpkg-deb -f " + Quote(deb) + " Package Version Architecture Section Maintainer Depends");
  ASSERT_EQ(fields.Status, 0) << fields.Output;
  for (const char* field : {"Package: velmora32\n", "Version: 1.0.0\n", "Section: graphics\n", "Maintainer: Velmora32"})
    EXPECT_NE(fields.Output.find(field), std::string::npos) << field << " in " << fields.Output;
  const TRun arch = Shell("dpkg --print-architecture");
  EXPECT_NE(fields.Output.find("Architecture: " + arch.Output), std::string::npos) << fields.Output;
  // qt6-base-abi (= the Qt version built against): the window program uses Qt's private interface.
  for (const char* package : {"libxxhash0", "libglib2.0-0", "libqt6core6", "libqt6gui6", "libqt6widgets6",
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

  TRun remove = Shell(dpkg + "--remove velmora32");
  EXPECT_EQ(remove.Status, 0) << remove.Output;
  EXPECT_FALSE(fs::exists(root.Path() / "usr/bin/velmora32"));
  EXPECT_FALSE(fs::exists(root.Path() / "usr/libexec/velmora32/velmora32-window"));

  EXPECT_EQ(testenv::ReadBytes("/var/lib/dpkg/status"), systemStatus) << "the machine's package database changed";
}
