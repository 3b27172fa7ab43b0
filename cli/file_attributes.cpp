#include "cli/file_attributes.h"

#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace rawcli {
namespace {

// The names of the extended attributes of a file (`path`) or of an open one (`fd`), as the
// kernel lists them: each ended by a zero byte.
std::vector<std::string> AttributeNames(const char* path, int fd) {
  std::vector<char> list;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = path != nullptr ? listxattr(path, nullptr, 0) : flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    list.resize(static_cast<size_t>(size));
    const ssize_t got = path != nullptr ? listxattr(path, list.data(), list.size())
                                        : flistxattr(fd, list.data(), list.size());
    // ERANGE: an attribute was added between the two calls; ask again.
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return {};
    list.resize(static_cast<size_t>(got));
    break;
  }
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    const size_t end = std::strlen(list.data() + at);
    if (end > 0) names.emplace_back(list.data() + at, end);
    at += end + 1;
  }
  return names;
}

bool Value(const char* path, const std::string& name, std::vector<char>* value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = getxattr(path, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    const ssize_t got = getxattr(path, name.c_str(), value->data(), value->size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value->resize(static_cast<size_t>(got));
    return true;
  }
  return false;
}

// Every attribute the original has, and none it has not: a folder's default ACL gives a new
// file an ACL of its own, which the file it replaces may not have had. Whatever the file
// system or the process's rights refuse (security.*, trusted.* without privilege, a file
// system without user attributes) is left as it is.
void CopyExtendedAttributes(const char* original, int fd) {
  const std::vector<std::string> wanted = AttributeNames(original, -1);
  for (const std::string& name : AttributeNames(nullptr, fd)) {
    bool keep = false;
    for (const std::string& w : wanted) keep |= w == name;
    if (!keep) fremovexattr(fd, name.c_str());
  }
  std::vector<char> value;
  for (const std::string& name : wanted) {
    if (Value(original, name, &value)) fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
  }
}

}  // namespace

void KeepAttributes(const char* original, const struct stat& was, int fd) {
  // Only root may give a file away; anyone may give it one of their own groups.
  if (fchown(fd, was.st_uid, was.st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), was.st_gid);
  CopyExtendedAttributes(original, fd);
  struct stat now {};
  if (fstat(fd, &now) != 0) return;
  // Last, because a change of owner clears the set-ID bits, and setting an ACL rewrites the
  // group bits. A set-ID bit is not handed to an owner or group it was not set for.
  mode_t mode = was.st_mode & 07777;
  if (now.st_uid != was.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (now.st_gid != was.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  fchmod(fd, mode);
}

}  // namespace rawcli
