// The built program where it starts: a display that refuses us or does not
// answer (and the one line that says so), --help and --version, the exit
// status after a faulty /q, and questions that nobody could see (standard
// error not the terminal, the program in the background).
#include <gtest/gtest.h>

#include <QLibraryInfo>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>

#include "conversion/commandline.h"
#include "image/posixfile.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/programrun.h"
#include "tests/support/testenv.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;

const std::string WindowProgram = fs::path(VELMORA32_PATH).parent_path() / "velmora32-window";

// Standard output and error of a background program to /dev/null: run in
// the child before exec.
void QuietOutput() {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
}

// Files `cookie` for `display` in the authority file `file`.
void AddCookie(const std::string& file, const std::string& display, const std::string& cookie) {
  const auto run = testenv::RunProgram("xauth", {"-q", "-f", file, "add", display, ".", cookie}, {});
  if (run.Status != 0) throw std::runtime_error("xauth: " + run.Errors);
}

// An Xvfb that takes only clients with its cookie, on a display number it
// picks itself.
class TGuardedXServer {
 public:
  explicit TGuardedXServer(const testenv::TempDir& dir) {
    const std::string cookie = "0123456789abcdef0123456789abcdef";
    // The server loads every cookie of its file, whatever display it names.
    const std::string auth = dir / "server-cookie";
    AddCookie(auth, ":0", cookie);
    // Without other clients a server resets each time its last client leaves
    // (here: every probe) and refuses connections meanwhile: the helper
    // always passes -noreset.
    FServer.emplace(testenv::XServerOptions{.Width = 640, .Height = 480, .CookieFile = auth});
    Display = FServer->Display;
    // A client's copy of the cookie, filed under this display.
    ClientCookie = dir / "client-cookie";
    AddCookie(ClientCookie, Display, cookie);
  }
  std::string Display;
  std::string ClientCookie;

 private:
  std::optional<testenv::TXServer> FServer;  // ended with the object
};

// A headless Wayland compositor with a socket of its own; it says when it
// is ready through the service manager's notification protocol.
class TWaylandCompositor {
 public:
  explicit TWaylandCompositor(const testenv::TempDir& dir) : RuntimeFolder(dir / "runtime") {
    fs::create_directory(RuntimeFolder);
    fs::permissions(RuntimeFolder, fs::perms::owner_all);
    const std::string notify = dir / "notify";
    const TFileHandle ready(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    notify.copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(ready.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
    testenv::ProgramSetup setup;
    setup.Environment = {{"XDG_RUNTIME_DIR", RuntimeFolder}, {"NOTIFY_SOCKET", notify}};
    setup.InChild = QuietOutput;
    FCompositor.emplace("weston",
                        std::vector<std::string>{"--backend=headless-backend.so", "--socket=" + Name, "--idle-time=0",
                                                 "--modules=systemd-notify.so"},
                        setup);
    std::string said;
    while (said.find("READY=1") == std::string::npos) {
      pollfd p{ready.Get(), POLLIN, 0};
      char message[512];
      ssize_t n = 0;
      if (poll(&p, 1, 60000) <= 0 || (n = recv(ready.Get(), message, sizeof message, 0)) <= 0) break;
      said.append(message, static_cast<std::size_t>(n));
    }
    if (said.find("READY=1") == std::string::npos) throw std::runtime_error("weston did not start");
  }
  const std::string RuntimeFolder;
  const std::string Name = "wl-velmora";

 private:
  std::optional<testenv::ChildProcess> FCompositor;  // ended with the object
};

class TerminalLaunch : public ::testing::Test {
 protected:
  testenv::ProgramRun Run(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {},
                          const std::string& program = VELMORA32_PATH) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.Environment = environment;
    setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
    setup.TimeoutSeconds = 60;
    return testenv::RunProgram(program, arguments, setup);
  }
  testenv::TempDir dir;
};

// Without its cookie the server refuses us: the command line is carried out
// in the terminal, as without a display, by velmora32 and by the window
// program started by itself. With the cookie, the window takes the run.
TEST_F(TerminalLaunch, ADisplayThatRefusesTheConnectionGivesTheTerminal) {
  TGuardedXServer x(dir);
  const std::map<std::string, std::string> refused{{"DISPLAY", x.Display}, {"XAUTHORITY", "/dev/null"}};
  for (const std::string& program : {std::string(VELMORA32_PATH), WindowProgram}) {
    testenv::WriteGradientBmp(dir / "a.bmp");
    const auto run = Run({"/a", "/dd", "a.bmp"}, refused, program);
    EXPECT_EQ(run.Signal, 0) << program;
    EXPECT_EQ(run.Status, 0) << program << run.Errors;
    EXPECT_NE(run.Errors.find("圧縮中: a.bmp\n"), std::string::npos) << run.Errors;
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
    EXPECT_FALSE(fs::exists(dir / "a.bmp"));
    fs::remove(dir / "a.jpg");
  }
  // The terminal's own status: a missing file.
  const auto missing = Run({"/a", "missing.bmp"}, refused);
  EXPECT_EQ(missing.Status, 1) << missing.Errors;
  EXPECT_NE(missing.Errors.find("ファイルが見つかりませんでした"), std::string::npos);
  // A screen the server does not have cannot be opened either.
  const auto noScreen = Run({"/a", "missing.bmp"}, {{"DISPLAY", x.Display + ".5"}, {"XAUTHORITY", x.ClientCookie}});
  EXPECT_EQ(noScreen.Status, 1) << noScreen.Errors;
  EXPECT_NE(noScreen.Errors.find("ファイルが見つかりませんでした"), std::string::npos) << noScreen.Errors;

  testenv::WriteGradientBmp(dir / "b.bmp");
  const auto window = Run({"/a", "b.bmp"}, {{"DISPLAY", x.Display}, {"XAUTHORITY", x.ClientCookie}});
  EXPECT_EQ(window.Status, 0) << window.Errors;
  EXPECT_TRUE(fs::exists(dir / "b.jpg"));
  EXPECT_EQ(window.Errors.find("圧縮中:"), std::string::npos) << "the terminal ran, not the window: " << window.Errors;
}

// An X display number where nothing listens: neither its socket file nor
// its abstract socket is there.
std::string SilentXDisplay() {
  std::ifstream sockets("/proc/net/unix");
  const std::string bound((std::istreambuf_iterator<char>(sockets)), std::istreambuf_iterator<char>());
  for (int number = 249;; ++number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    if (!fs::exists(path) && bound.find("@" + path + "\n") == std::string::npos) return ":" + std::to_string(number);
  }
}

// A display that is named and cannot be used, because nothing answers there
// or it refuses us, is said once on standard error, by both programs, with
// the name; both named, both names in the one line. None named, no line.
TEST_F(TerminalLaunch, ANamedDisplayThatCannotBeUsedIsSaidOnce) {
  TGuardedXServer x(dir);
  const std::string silent = SilentXDisplay();
  const std::string wayland = "wayland-velmora-none";
  const std::string runtime = dir / "runtime";
  fs::create_directory(runtime);
  const struct {
    const char* Case;
    std::map<std::string, std::string> Environment;
    std::string Names;  // empty: no line
  } cases[] = {
      {"X: nothing listens", {{"DISPLAY", silent}}, silent},
      {"X: refused", {{"DISPLAY", x.Display}, {"XAUTHORITY", "/dev/null"}}, x.Display},
      {"X: not a display name", {{"DISPLAY", "nonsense"}}, "nonsense"},
      {"Wayland: nothing answers", {{"WAYLAND_DISPLAY", wayland}, {"XDG_RUNTIME_DIR", runtime}}, wayland},
      {"both",
       {{"DISPLAY", silent}, {"WAYLAND_DISPLAY", wayland}, {"XDG_RUNTIME_DIR", runtime}},
       silent + "、" + wayland},
      {"none named", {{"XDG_RUNTIME_DIR", runtime}}, ""},
  };
  for (const auto& c : cases) {
    for (const std::string& program : {std::string(VELMORA32_PATH), WindowProgram}) {
      const auto run = Run({"/a", "missing.bmp"}, c.Environment, program);
      EXPECT_EQ(run.Status, 1) << c.Case << " " << program << "\n" << run.Errors;
      EXPECT_NE(run.Errors.find("ファイルが見つかりませんでした"), std::string::npos) << c.Case << "\n" << run.Errors;
      const std::string line = "ディスプレイ " + c.Names + " に接続できないため、端末で実行します。\n";
      if (c.Names.empty()) {
        EXPECT_EQ(run.Errors.find("ディスプレイ"), std::string::npos) << c.Case << " " << program << "\n" << run.Errors;
      } else {
        const std::size_t at = run.Errors.find(line);
        EXPECT_NE(at, std::string::npos) << c.Case << " " << program << "\n" << run.Errors;
        EXPECT_EQ(run.Errors.find("ディスプレイ"), at) << "once: " << c.Case << "\n" << run.Errors;
        if (at != std::string::npos) {
          EXPECT_EQ(run.Errors.find("ディスプレイ", at + 1), std::string::npos) << "once: " << c.Case;
        }
      }
    }
  }
}

// Where only Wayland takes us (alone, or beside an X server that refuses
// us), the window opens there: the toolkit is not left to try X first.
TEST_F(TerminalLaunch, WaylandAloneOrBesideARefusingXServerOpensTheWindow) {
  const std::string plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
  if (testenv::RunProgram("/bin/sh", {"-c", "command -v weston"}, {}).Status != 0 ||
      !fs::exists(plugin + "/libqwayland-generic.so"))
    GTEST_SKIP() << "needs weston and the Wayland platform plugin";
  TWaylandCompositor wayland(dir);
  TGuardedXServer x(dir);
  const std::map<std::string, std::string> wl{{"XDG_RUNTIME_DIR", wayland.RuntimeFolder},
                                              {"WAYLAND_DISPLAY", wayland.Name}};
  std::map<std::string, std::string> besideX = wl;
  besideX["DISPLAY"] = x.Display;
  besideX["XAUTHORITY"] = "/dev/null";
  for (const auto& environment : {wl, besideX}) {
    testenv::WriteGradientBmp(dir / "a.bmp");
    const auto run = Run({"/a", "a.bmp"}, environment);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
    EXPECT_EQ(run.Errors.find("圧縮中:"), std::string::npos) << "the terminal ran, not the window: " << run.Errors;
    fs::remove(dir / "a.jpg");
  }
}

TEST_F(TerminalLaunch, HelpAndVersionAnswerOnStandardOutput) {
  TGuardedXServer x(dir);
  const std::map<std::string, std::string> displays[] = {{},
                                                         {{"DISPLAY", x.Display}, {"XAUTHORITY", "/dev/null"}},
                                                         {{"DISPLAY", x.Display}, {"XAUTHORITY", x.ClientCookie}}};
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"--help"}, UsageText() + "\n"},
      {{"-h"}, UsageText() + "\n"},
      {{"/q60", "a.bmp", "--help"}, UsageText() + "\n"},
  };
  for (const auto& environment : displays) {
    for (const std::string& program : {std::string(VELMORA32_PATH), WindowProgram}) {
      for (const auto& c : cases) {
        const auto run = Run(c.arguments, environment, program);
        EXPECT_EQ(run.Status, 0) << program << testing::PrintToString(c.arguments);
        EXPECT_EQ(run.Output, c.output) << program << testing::PrintToString(c.arguments);
        EXPECT_EQ(run.Errors, "") << program;
      }
      const auto version = Run({"--version"}, environment, program);
      EXPECT_EQ(version.Status, 0);
      EXPECT_TRUE(std::regex_match(version.Output, std::regex("velmora32 [0-9]+\\.[0-9]+\\.[0-9]+\n")))
          << version.Output;
    }
  }
  EXPECT_NE(UsageText().find("--version"), std::string::npos);
  // After "--" every argument is a file.
  EXPECT_EQ(Run({"--", "--help"}).Output, "");
}

// 2 says the command line kept anything from being converted; once a batch
// ran, the status is the batch's, and the /q error is still shown.
TEST_F(TerminalLaunch, AFaultyQualityGivesStatusTwoOnlyWhenNothingRan) {
  const std::string qualityError = "[ｴﾗｰ] 圧縮率指定のパラメータ書式は";
  testenv::WriteGradientBmp(dir / "a.bmp");
  testenv::WriteBytes(dir / "notes.txt", {'x'});
  const struct {
    std::vector<std::string> arguments;
    int status;
    bool converted;
  } cases[] = {
      {{"/qx", "/dd", "a.bmp"}, 0, true},             // converted and erased: the batch went well
      {{"/qx", "/a", "a.bmp", "gone.bmp"}, 1, true},  // converted, but a named file was missing
      {{"/qx", "/a", "notes.txt"}, 0, false},         // the batch ran and skipped what is no bitmap
      {{"/qx", "a.bmp"}, 2, false},                   // no option left: the files wait, nobody to ask
      {{"/qx", "/a", "gone.bmp"}, 2, false},
      {{"/qx"}, 2, false},
  };
  for (const auto& c : cases) {
    if (!fs::exists(dir / "a.bmp")) testenv::WriteGradientBmp(dir / "a.bmp");
    fs::remove(dir / "a.jpg");
    const auto run = Run(c.arguments);
    EXPECT_EQ(run.Status, c.status) << testing::PrintToString(c.arguments) << run.Errors;
    EXPECT_EQ(fs::exists(dir / "a.jpg"), c.converted) << testing::PrintToString(c.arguments);
    EXPECT_NE(run.Errors.find(qualityError), std::string::npos) << run.Errors;
  }
}

// A file name with a line break cannot make a line of its own in a message.
TEST_F(TerminalLaunch, ANameCannotForgeMessageLines) {
  const std::string stem = "x\n圧縮中: y\x1b[2J\xff";
  testenv::WriteGradientBmp(dir / (stem + ".bmp"));
  testenv::WriteOld(dir / (stem + ".jpg"));
  const auto run = Run({"/q80", stem + ".bmp", "gone\r.bmp"});
  EXPECT_EQ(run.Status, 1);
  const std::string shown = "x\\n圧縮中: y\\x1b[2J\\xff";
  EXPECT_NE(run.Errors.find("圧縮中: " + shown +
                            ".bmp\n"
                            "[警告] " +
                            shown + ".jpgはすでに存在します。\n上書きしてよろしいですか？\n"),
            std::string::npos)
      << run.Errors;
  EXPECT_EQ(run.Errors.find("\n圧縮中: y"), std::string::npos) << run.Errors;
  EXPECT_EQ(testenv::ReadText(dir / "NotExist.txt"), "gone\r.bmp\r\n");  // the file keeps the bytes
}

// The program on a terminal that cannot see or answer its questions. Each run
// has an existing JPEG file to ask about, or files waiting for GO.
class UnseenQuestions : public TerminalLaunch {
 protected:
  // Runs on a terminal that answers "y" to every prompt it is shown.
  testenv::ProgramRun RunOnTerminal(const std::vector<std::string>& arguments, const std::function<void()>& inChild) {
    testenv::ProgramSetup setup;
    setup.WorkingFolder = dir.Path();
    setup.Environment["XDG_DATA_HOME"] = (dir.Path() / "data").string();
    setup.TimeoutSeconds = 30;  // the old fault: waiting for ever
    setup.InChild = inChild;
    std::size_t answered = 0;
    return testenv::RunOnPty(VELMORA32_PATH, arguments, setup, [&](const std::string& shown) -> std::string {
      if (shown.find("] > ", answered) == std::string::npos) return {};
      answered = shown.size();
      return "y";
    });
  }
  void SetUp() override {
    testenv::WriteGradientBmp(dir / "a.bmp");
    testenv::WriteOld(dir / "a.jpg");
  }
};

// The prompts would go to a file: nothing is asked, nothing waits.
TEST_F(UnseenQuestions, StandardErrorNotTheTerminal) {
  const std::string log = dir / "log";
  const auto toLog = [log] {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
  };
  auto run = RunOnTerminal({"/q80", "a.bmp"}, toLog);
  EXPECT_EQ(run.Status, 1) << testenv::ReadText(log);
  EXPECT_TRUE(testenv::IsOld(dir / "a.jpg"));
  EXPECT_NE(testenv::ReadText(log).find("-> いいえ(N)（質問を端末に表示できないため）\n"), std::string::npos)
      << testenv::ReadText(log);

  run = RunOnTerminal({"a.bmp"}, toLog);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(testenv::ReadText(log).find("待機中のファイル 1 個は変換しません（質問を端末に表示できないため"),
            std::string::npos)
      << testenv::ReadText(log);
}

// Started in the background (as by "&" in an interactive shell, with the
// terminal stopping background writers too): nothing is asked, and neither a
// read nor a write stops the program. The program runs in a process group of
// its own; its parent stays in the foreground and passes the status on, 150
// when the program was stopped.
TEST_F(UnseenQuestions, InTheBackground) {
  const auto inBackground = [] {
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    modes.c_lflag |= TOSTOP;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    const pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      return;  // on to the program
    }
    int status = 0;
    waitpid(program, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(program, SIGKILL);
      waitpid(program, &status, 0);
      _exit(150);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 151);
  };
  auto run = RunOnTerminal({"/q80", "a.bmp"}, inBackground);
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_TRUE(testenv::IsOld(dir / "a.jpg"));
  EXPECT_NE(run.Output.find("-> いいえ(N)（バックグラウンドで実行中のため）\r\n"), std::string::npos) << run.Output;

  run = RunOnTerminal({"a.bmp"}, inBackground);
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_NE(run.Output.find("待機中のファイル 1 個は変換しません（バックグラウンドで実行中のため"), std::string::npos)
      << run.Output;

  // In the foreground the same terminal is asked, and its answer counts.
  run = RunOnTerminal({"/q80", "a.bmp"}, {});
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_FALSE(testenv::IsOld(dir / "a.jpg"));
}

}  // namespace
