#include "cli/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "cli/errno_words.h"
#include "cli/file_attributes.h"
#include "cli/standard_descriptors.h"
#include "cli/temporary_files.h"

namespace rawcli {
namespace {

namespace fs = std::filesystem;

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The name of the temporary file that becomes `target`: hidden, unguessable, and recognisably
// the target's for as much of its name as fits. It is never longer than the target's name
// once that is 54 bytes or more, so that it fits wherever the target's does (a name of 234 to
// 255 bytes would not fit with a suffix added); shorter names are kept whole.
std::string TemporaryName(const std::string& target, uint64_t random) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
  const size_t added = 1 + std::strlen(suffix);
  const size_t budget = std::max<size_t>(target.size(), 54);
  size_t kept = std::min(target.size(), budget - added);
  // Not in the middle of a UTF-8 character, which a file manager would show as garbage.
  while (kept > 0 && kept < target.size() &&
         (static_cast<unsigned char>(target[kept]) & 0xC0) == 0x80) {
    --kept;
  }
  std::string name(1, '.');
  return name.append(target, 0, kept).append(suffix);
}

// A new file in `folder` under a name nobody can guess, created exclusively with `mode` (less
// the umask) and listed for removal should a signal end the run while it exists.
int CreateTemporary(int folder, const std::string& target, unsigned mode, TemporaryFile* file,
                    std::string* name) {
  static std::mt19937_64 random{std::random_device{}()};
  static std::mutex lock;
  for (int attempt = 0; attempt < 100; ++attempt) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      *name = TemporaryName(target, random());
    }
    const int fd = file->Create(folder, name->c_str(), mode);
    if (fd >= 0 || errno != EEXIST) return fd;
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
  if (StandardOutputWasClosed()) {
    *reason = "it is closed";
    return false;
  }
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

// Renames `temporary` to `target` only if no file of that name exists by then, as one step:
// the run decided before it started (the overwrite policy) that it creates a new file, and a
// file another program made meanwhile (a second run writing the same name) must not be lost.
// Where the file system has no such rename, a hard link gives the same guarantee; where it has
// no hard links either, the plain rename is all there is. Returns 0, or -1 with errno
// (EEXIST: the name was taken).
int MoveIntoPlaceIfNew(int folder, const std::string& temporary, const std::string& target) {
  if (renameat2(folder, temporary.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (linkat(folder, temporary.c_str(), folder, target.c_str(), 0) == 0) {
    unlinkat(folder, temporary.c_str(), 0);
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
  return renameat(folder, temporary.c_str(), folder, target.c_str());
}

// A regular file is written beside its target and renamed over it once complete, so that a
// failed write leaves the old file as it was. The new file starts with the old one's
// permission bits, never wider, and takes on its owner, group and extended attributes.
bool WriteReplacing(const std::string& path, const StreamEncoder& encode, std::string* reason) {
  const fs::path target = FinalTarget(path);
  // Renaming needs only the folder's permission; a file its owner made read-only stays
  // protected as it was when outputs were opened for writing.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  struct stat existing {};
  const bool replacing = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // The folder is held open, so that the temporary is named by the folder and its own short
  // name alone: the list of temporaries then never holds a path too long for it.
  const Descriptor folder(open(target.has_parent_path() ? target.parent_path().c_str() : ".",
                               O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  const std::string targetName = target.filename().string();
  TemporaryFile listed;
  std::string temporary;
  const int fd = CreateTemporary(folder.fd, targetName, replacing ? existing.st_mode & 0777 : 0666,
                                 &listed, &temporary);
  if (fd < 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  if (replacing) KeepAttributes(target.c_str(), existing, fd);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int number = errno;
    close(fd);
    unlinkat(folder.fd, temporary.c_str(), 0);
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
  if (ok) {
    const int moved = replacing
                          ? renameat(folder.fd, temporary.c_str(), folder.fd, targetName.c_str())
                          : MoveIntoPlaceIfNew(folder.fd, temporary, targetName);
    if (moved != 0) {
      *reason = errno == EEXIST ? "another program created it while rawfx was writing; "
                                  "that file was kept and the result not written"
                                : ErrnoWords(errno);
      ok = false;
    }
  }
  if (!ok) unlinkat(folder.fd, temporary.c_str(), 0);
  return ok;
}

}  // namespace

bool WrittenAsIs(const std::string& path) { return path == kStdioName || IsSpecialFile(path); }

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
