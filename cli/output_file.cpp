#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>

#include "cli/errno_words.h"

namespace rawcli {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A new file beside `target`, created exclusively under a name nobody can guess, with the
// permissions any new output gets (0666 less the umask).
int CreateTemporary(const fs::path& target, std::string* tempPath) {
  static std::mt19937_64 random{std::random_device{}()};
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    std::string name(1, '.');
    name.append(target.filename().string()).append(suffix);
    const fs::path candidate = folder / name;
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      *tempPath = candidate.string();
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::filesystem::path FinalTarget(const std::filesystem::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(current, ec)) return current;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

namespace {

bool WriteToStandardOutput(const StreamEncoder& encode, std::string* reason) {
  // A stream of its own on the same descriptor, so that nothing of a failed write stays
  // in stdout's buffer to fail again at exit.
  std::fflush(stdout);
  const int fd = dup(STDOUT_FILENO);
  std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    const int number = errno;
    if (fd >= 0) close(fd);
    *reason = ErrnoWords(number);
    return false;
  }
  const bool ok = encode(file, reason);
  if (std::fclose(file) != 0 && ok) *reason = ErrnoWords(errno);
  return reason->empty();
}

// Anything but a regular file (a device, a pipe) is written as it is: it cannot be
// replaced, and what reached it cannot be taken back.
// (Asked through the path as given: a link such as /dev/stdout may lead to a pipe that has
// no name to resolve.)
bool IsSpecialFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool WriteAsIs(const std::string& path, const StreamEncoder& encode, std::string* reason) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *reason = ErrnoWords(errno);
    return false;
  }
  if (!encode(file.get(), reason)) return false;
  if (std::fclose(file.release()) != 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  return true;
}

// A regular file is written beside its target and renamed over it once complete, so that a
// failed write leaves the old file as it was.
bool WriteReplacing(const std::string& path, const StreamEncoder& encode, std::string* reason) {
  const fs::path target = FinalTarget(path);
  // Renaming needs only the folder's permission; a file its owner made read-only stays
  // protected as it was when outputs were opened for writing.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  std::string temporary;
  const int fd = CreateTemporary(target, &temporary);
  if (fd < 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int number = errno;
    close(fd);
    unlink(temporary.c_str());
    *reason = ErrnoWords(number);
    return false;
  }
  bool ok = encode(file, reason);
  // A full disk may show itself only when the data reaches it.
  if (ok && fsync(fileno(file)) != 0 && errno != EINVAL) {
    *reason = ErrnoWords(errno);
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    *reason = ErrnoWords(errno);
    ok = false;
  }
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    *reason = ErrnoWords(errno);
    ok = false;
  }
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

bool WriteThrough(const std::string& path, const StreamEncoder& encode, std::string* error) {
  std::string reason;
  const bool ok = path == kStdioName    ? WriteToStandardOutput(encode, &reason)
                  : IsSpecialFile(path) ? WriteAsIs(path, encode, &reason)
                                        : WriteReplacing(path, encode, &reason);
  if (ok) return true;
  *error = (path == kStdioName ? std::string("cannot write standard output")
                               : "cannot write '" + path + "'") +
           ": " + reason;
  return false;
}

}  // namespace rawcli
