// The rawfx binary at the file boundary, run with the descriptors, signals and file-system
// states a shell gives it: replaced files keep what the user set on them, an interrupted write
// leaves nothing behind, long names fit, closed standard descriptors stay out of the output,
// and every format reaches a pipe or a FIFO whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "cli/image_io.h"
#include "cli/png_io.h"
#include "cli_test_support.h"

extern char** environ;

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using rawcli::ColorModel;
using rawcli::Image;

// Where the child's standard descriptors lead: a file in the scratch folder (nullptr leaves
// the descriptor closed), or for standard output an open descriptor such as a pipe's end.
struct Streams {
  const char* in = "/dev/null";
  const char* out = ".stdout";
  const char* err = ".stderr";
  int outFd = -1;
  int outFlags = O_WRONLY | O_CREAT | O_TRUNC;
  std::vector<std::string> environment;  // added to ours, "NAME=value"
  int ignored = 0;                       // a signal the child starts with ignored, as nohup does
};

struct Ended {
  int exitCode = -1;  // -1 when a signal ended the run
  int signal = 0;
  std::string err;
};

class FileSystemTest : public ::testing::Test {
 protected:
  // Starts rawfx in the scratch folder with the signals a shell gives a foreground job (the
  // default action for each, none blocked), so that the test sees what a user's Ctrl-C does.
  pid_t Start(const std::vector<std::string>& args, const Streams& s = {}) {
    std::vector<std::string> words = {RAWFX_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> extra = s.environment;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (auto& e : extra) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string folder = dir.path().string();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here to the exec.
    if (chdir(folder.c_str()) != 0) _exit(127);
    auto place = [](const char* path, int flags, int target) {
      const int fd = open(path, flags, 0644);
      if (fd < 0 || dup2(fd, target) != target) _exit(127);
      close(fd);
    };
    if (s.outFd >= 0 && dup2(s.outFd, STDOUT_FILENO) != STDOUT_FILENO) _exit(127);
    if (s.in != nullptr) place(s.in, O_RDONLY, STDIN_FILENO);
    if (s.outFd < 0 && s.out != nullptr) place(s.out, s.outFlags, STDOUT_FILENO);
    if (s.err != nullptr) place(s.err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
    if (s.in == nullptr) close(STDIN_FILENO);
    if (s.outFd < 0 && s.out == nullptr) close(STDOUT_FILENO);
    if (s.err == nullptr) close(STDERR_FILENO);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    if (s.ignored != 0) signal(s.ignored, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  Ended Finish(pid_t pid) {
    int status = 0;
    Ended ended;
    if (waitpid(pid, &status, 0) != pid) return ended;
    if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    const auto err = ReadBytes(dir / ".stderr");
    ended.err.assign(err.begin(), err.end());
    for (const char* alarm : {"Sanitizer", "runtime error", "internal error"}) {
      EXPECT_EQ(ended.err.find(alarm), std::string::npos) << ended.err;
    }
    return ended;
  }

  Ended Run(const std::vector<std::string>& args, const Streams& s = {}) {
    return Finish(Start(args, s));
  }

  std::string Stdout() {
    const auto out = ReadBytes(dir / ".stdout");
    return std::string(out.begin(), out.end());
  }

  void SetUp() override {
    if (Run({"classes"}).exitCode != 0 ||
        Stdout().find("class EqualizeEffectRaw ") == std::string::npos) {
      GTEST_SKIP() << "EqualizeEffectRaw is not registered by the plugin";
    }
    // Where the tool asks before it replaces a file, the runs that replace one say so.
    if (Run({"equalize", "--help"}).exitCode == 0 &&
        Stdout().find("--overwrite") != std::string::npos) {
      replace = {"--overwrite"};
    }
  }

  // `args`, with leave to replace an existing output where the tool wants it.
  std::vector<std::string> Replacing(std::vector<std::string> args) {
    args.insert(args.begin() + 1, replace.begin(), replace.end());
    return args;
  }

  void Put(const std::string& name, const Image& image, const rawcli::PngMetadata* m = nullptr) {
    std::string error;
    rawcli::PngWriteOptions options;
    options.metadata = m;
    ASSERT_TRUE(rawcli::WritePng(dir / name, image, &error, options)) << error;
  }

  // The hidden temporaries in the scratch folder (the test's own dot files excepted).
  std::vector<std::string> Temporaries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".") && name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
  }

  ScratchDir dir;
  std::vector<std::string> replace;
};

std::optional<std::vector<char>> Attribute(const std::string& path, const char* name) {
  std::vector<char> value(65536);
  const ssize_t got = getxattr(path.c_str(), name, value.data(), value.size());
  if (got < 0) return std::nullopt;
  value.resize(static_cast<size_t>(got));
  return value;
}

// A POSIX access ACL in the kernel's xattr form: the owner rw, user 1000 r, the owning group
// nothing, the mask r, others nothing.
std::vector<char> AccessAcl() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {
      {0x01, 6, ~0u}, {0x02, 4, 1000}, {0x04, 0, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::vector<char> acl(sizeof version + sizeof entries);
  std::memcpy(acl.data(), &version, sizeof version);
  std::memcpy(acl.data() + sizeof version, entries, sizeof entries);
  return acl;
}

// What a user set on a file, against a replacement of it by rawfx: each case prepares the
// existing output, and the replaced file must have the same permission bits, owner, group and
// the case's extended attribute (or lack of it). A setup returns why the machine cannot show
// its case, or nothing.
using Setup = std::function<std::string(const std::string& path)>;
struct Kept {
  const char* name;
  const char* output;
  const char* attribute;  // compared before and after, or none
  Setup setup;
};

Setup ChmodTo(mode_t mode) {
  return [mode](const std::string& path) {
    return chmod(path.c_str(), mode) == 0 ? "" : std::string("chmod: ") + std::strerror(errno);
  };
}

std::string Refused(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class ReplacedFileTest : public FileSystemTest {
 protected:
  // Runs the cases, and skips (naming them) those the machine cannot show.
  void Check(const std::vector<Kept>& cases) {
    Put("in.png", PatternImage(7, 5, ColorModel::kRGB, 8));
    std::string notShown;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = dir / c.output;
      fs::create_directories(fs::path(path).parent_path());
      Put(c.output, PatternImage(2, 2, ColorModel::kRGB, 8));
      if (const std::string why = c.setup(path); !why.empty()) {
        notShown += std::string(notShown.empty() ? "" : "; ") + c.name + " (" + why + ")";
        continue;
      }
      struct stat before {};
      ASSERT_EQ(stat(path.c_str(), &before), 0);
      const auto attribute = c.attribute != nullptr ? Attribute(path, c.attribute) : std::nullopt;

      const Ended ended = Run(Replacing({"equalize", "in.png", c.output}));
      ASSERT_EQ(ended.exitCode, 0) << ended.err;
      struct stat after {};
      ASSERT_EQ(stat(path.c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      if (c.attribute != nullptr) {
        EXPECT_EQ(Attribute(path, c.attribute), attribute);
      }
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    if (!notShown.empty()) GTEST_SKIP() << "not shown on this machine: " << notShown;
  }
};

TEST_F(ReplacedFileTest, KeepsItsPermissionBits) {
  Check({
      {"a private file stays private", "private.png", nullptr, ChmodTo(0600)},
      {"a private TIFF stays private", "private.tif", nullptr, ChmodTo(0600)},
      {"a group-readable file stays so", "shared.png", nullptr, ChmodTo(0640)},
  });
  // A new file takes the permissions of any new file: 0666 less the umask.
  const mode_t umaskWas = umask(027);
  const Ended fresh = Run({"equalize", "in.png", "fresh.png"});
  umask(umaskWas);
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(fs::status(dir / "fresh.png").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ReplacedFileTest, OfAnotherUserStaysTheirs) {
  Check({
      {"another's file stays theirs, set-ID bits and all", "theirs.png", nullptr,
       [](const std::string& path) {
         if (geteuid() != 0) return std::string("changing a file's owner needs root");
         if (chown(path.c_str(), 65534, 65534) != 0) return Refused("chown");
         return ChmodTo(06750)(path);
       }},
  });
}

TEST_F(ReplacedFileTest, KeepsItsExtendedAttributesAndNoOthers) {
  const std::vector<char> acl = AccessAcl();
  Check({
      {"a user attribute survives", "tagged.png", "user.rawfx.note",
       [](const std::string& path) {
         const char note[] = "kept by rawfx";
         if (setxattr(path.c_str(), "user.rawfx.note", note, sizeof note, 0) != 0) {
           return Refused("user attributes");
         }
         return std::string();
       }},
      {"an access ACL survives", "acl.png", "system.posix_acl_access",
       [&](const std::string& path) {
         if (chmod(path.c_str(), 0600) != 0) return Refused("chmod");
         if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
           return Refused("POSIX ACLs");
         }
         return std::string();
       }},
      // A new file in a folder with a default ACL gets an ACL that the file it replaces does
      // not have: user 1000 must not be handed the private file.
      {"a folder's default ACL does not open a private file", "inherits/private.png",
       "system.posix_acl_access",
       [&](const std::string& path) {
         const std::string folder = fs::path(path).parent_path().string();
         if (setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
           return Refused("default ACLs");
         }
         // The existing output was made before the folder had its default ACL.
         return ChmodTo(0600)(path);
       }},
  });
}

// A signal during the write removes the temporary file and ends the run with the signal's
// status, leaving the old output as it was; a signal the run was started ignoring (nohup's
// SIGHUP) stays ignored. The write is made slow (48 MB of noise: zlib level 9 on one thread
// for PNG, libvips' encoders with their threads for TIFF and WebP), and the signal is sent
// only once the temporary is seen, so that it lands mid-write; the temporary, seen then, is
// no more open than the file it replaces.
TEST_F(FileSystemTest, ASignalMidWriteRemovesTheTemporary) {
  Put("noise.png", PatternImage(4000, 3000, ColorModel::kRGBA, 8));
  const struct {
    int signal;
    bool ignored;
    std::vector<std::string> args;
  } cases[] = {
      {SIGTERM, false, {"--compression", "9", "noise.png", "kept.png"}},
      {SIGINT, false, {"--compression", "9", "noise.png", "kept.png"}},
      {SIGHUP, false, {"--compression", "9", "noise.png", "kept.png"}},
      {SIGHUP, true, {"--compression", "9", "noise.png", "kept.png"}},
      {SIGTERM, false, {"noise.png", "kept.tif"}},
      {SIGINT, false, {"noise.png", "kept.webp"}},
  };
  for (const auto& c : cases) {
    const std::string& output = c.args.back();
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored, " : ", ") + output);
    Put(output, PatternImage(3, 3, ColorModel::kRGB, 8));
    ASSERT_EQ(chmod((dir / output).c_str(), 0600), 0);
    const auto before = ReadBytes(dir / output);
    Streams s;
    if (c.ignored) s.ignored = c.signal;
    std::vector<std::string> args = {"equalize"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const pid_t pid = Start(Replacing(args), s);
    std::vector<std::string> seen;
    for (int poll = 0; poll < 60000 && seen.empty(); ++poll) {
      seen = Temporaries();
      if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(seen.size(), 1u) << "no temporary file appeared";
    struct stat temporary {};
    if (stat((dir / seen[0]).c_str(), &temporary) == 0) {
      EXPECT_EQ(temporary.st_mode & 0777, 0600u) << seen[0];
    }
    ASSERT_EQ(kill(pid, c.signal), 0);
    const Ended ended = Finish(pid);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    if (c.ignored) {
      EXPECT_EQ(ended.exitCode, 0) << ended.err;
      EXPECT_NE(ReadBytes(dir / output), before);
      continue;
    }
    EXPECT_EQ(ended.signal, c.signal) << "exit " << ended.exitCode << ": " << ended.err;
    EXPECT_EQ(ReadBytes(dir / output), before);
  }
}

// Output names up to the longest a file system takes (255 bytes) are written, in every format;
// the temporary beside them must fit too.
TEST_F(FileSystemTest, LongOutputNamesAreWritten) {
  Put("in.png", PatternImage(6, 4, ColorModel::kRGB, 8));
  for (const size_t length : {54, 233, 234, 250, 255}) {
    for (const char* extension : {".png", ".jpg", ".tif", ".webp"}) {
      const std::string name = std::string(length - std::strlen(extension), 'n') + extension;
      SCOPED_TRACE(std::to_string(length) + " bytes, " + extension);
      const Ended ended = Run({"equalize", "in.png", name});
      EXPECT_EQ(ended.exitCode, 0) << ended.err;
      Image image;
      std::string error;
      EXPECT_TRUE(rawcli::ReadImage(dir / name, &image, &error)) << error;
      fs::remove(dir / name);
    }
  }
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// With a standard descriptor closed, the output file would take its number: what a library
// prints would land in the image. libvips warns on standard error while it writes a JPEG whose
// XMP is too large for one marker, so that is the input.
TEST_F(FileSystemTest, ClosedStandardDescriptorsStayOutOfTheOutput) {
  rawcli::PngMetadata metadata;
  const std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + std::string(70000, ' ') + "</x:xmpmeta>";
  metadata.xmp.assign(packet.begin(), packet.end());
  Put("in.png", PatternImage(64, 48, ColorModel::kRGB, 8), &metadata);
  for (const char* format : {"jpg", "png", "tif", "webp"}) {
    const std::string reference = std::string("ref.") + format;
    ASSERT_EQ(Run({"equalize", "in.png", reference}).exitCode, 0);
    const struct {
      const char* name;
      bool in, out, err;
    } closed[] = {
        {"2>&-", false, false, true},
        {">&-", false, true, false},
        {"<&-", true, false, false},
        {"<&- >&- 2>&-", true, true, true},
    };
    for (const auto& c : closed) {
      SCOPED_TRACE(std::string(format) + " " + c.name);
      const std::string output = std::string("closed.") + format;
      Streams s;
      if (c.in) s.in = nullptr;
      if (c.out) s.out = nullptr;
      if (c.err) s.err = nullptr;
      const Ended ended = Run({"equalize", "in.png", output}, s);
      EXPECT_EQ(ended.exitCode, 0) << ended.err;
      EXPECT_EQ(ReadBytes(dir / output), ReadBytes(dir / reference));
      fs::remove(dir / output);
    }
  }
  // An image asked for on a closed standard output is refused, not sent to /dev/null.
  Streams s;
  s.out = nullptr;
  const Ended ended = Run({"equalize", "in.png", "-"}, s);
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_NE(ended.err.find("rawfx: equalize: cannot write standard output: it is closed"),
            std::string::npos)
      << ended.err;
}

// Reads what `fd` delivers until its writer closes it.
std::vector<uint8_t> Drain(int fd) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

// Reads a FIFO that the test holds open for writing too (so that neither side waits on the
// other's open, and a tool that fails before its open cannot leave the test waiting) until
// the child `pid` has ended and nothing is left in it.
std::vector<uint8_t> DrainUntilExit(int fd, pid_t pid) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (bool ended = false;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
      continue;
    }
    if (ended) return bytes;
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped by Finish.
    ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Every format sent to a pipe, to a FIFO by its name, or to a standard output already written
// into is the very file the same run writes to a regular file. The image is larger than a
// pipe holds, so that an encoder that seeks back (TIFF's) meets the pipe's end.
TEST_F(FileSystemTest, EveryFormatReachesAPipeOrAFifoWhole) {
  Put("in.png", PatternImage(300, 200, ColorModel::kRGBA, 8));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0) << std::strerror(errno);
  for (const char* format : {"png", "jpeg", "tiff", "webp"}) {
    const std::string reference = std::string("ref.") + format;
    ASSERT_EQ(Run({"equalize", "--format", format, "in.png", reference}).exitCode, 0);
    const std::vector<uint8_t> expected = ReadBytes(dir / reference);
    Image image;
    std::string error;
    ASSERT_TRUE(rawcli::ReadImage(dir / reference, &image, &error)) << error;
    const struct {
      const char* name;
      const char* output;
      std::vector<std::string> environment;
    } routes[] = {
        {"a pipe on standard output", "-", {}},
        {"a pipe, with no usable temporary folder", "-", {"TMPDIR=/nonexistent"}},
        {"a FIFO by name", "fifo", {}},
    };
    for (const auto& r : routes) {
      SCOPED_TRACE(std::string(format) + " to " + r.name);
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      Streams s;
      s.environment = r.environment;
      s.outFd = ends[1];
      const pid_t pid = Start(Replacing({"equalize", "--format", format, "in.png", r.output}), s);
      close(ends[1]);
      std::vector<uint8_t> got;
      if (std::string(r.output) == "fifo") {
        const int fifo = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0) << std::strerror(errno);
        got = DrainUntilExit(fifo, pid);
        close(fifo);
      } else {
        got = Drain(ends[0]);
      }
      close(ends[0]);
      const Ended ended = Finish(pid);
      EXPECT_EQ(ended.exitCode, 0) << ended.err;
      EXPECT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected);
    }
    // `{ echo header; rawfx ... -; } > file`: the output starts after what is there already.
    SCOPED_TRACE(std::string(format) + " after a header");
    WriteText(dir / "joined", "header\n");
    Streams s;
    s.out = "joined";
    s.outFlags = O_WRONLY | O_APPEND;
    const Ended ended = Run({"equalize", "--format", format, "in.png", "-"}, s);
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    std::vector<uint8_t> joined = {'h', 'e', 'a', 'd', 'e', 'r', '\n'};
    joined.insert(joined.end(), expected.begin(), expected.end());
    EXPECT_TRUE(ReadBytes(dir / "joined") == joined);
  }
}

}  // namespace
}  // namespace cli_test
