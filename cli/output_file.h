// Putting an encoded file where the user asked: "-" is standard output, a device or pipe is
// written as it is, and a regular file is replaced only once the new one is complete.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace rawcli {

// Closes a stream with its owner (std::unique_ptr<std::FILE, FileCloser>).
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The name that means standard input or output.
inline constexpr const char* kStdioName = "-";

// Writes what `encode` puts into a stream: "-" is standard output,
// a device or pipe is written as it is, a regular file is replaced only once complete and
// keeps the permission bits, owner, group and extended attributes it had; its temporary file
// goes if SIGINT, SIGTERM or SIGHUP ends the run (see temporary_files.h).
// `encode` returns false with the reason; `error` then reads "cannot write 'PATH': REASON".
using StreamEncoder = std::function<bool(std::FILE* file, std::string* reason)>;
bool WriteThrough(const std::string& path, const StreamEncoder& encode, std::string* error);

// Whether WriteThrough writes `path` as it is, not through a temporary: standard output, a
// device or a pipe, where what was written cannot be taken back.
bool WrittenAsIs(const std::string& path);

// The file that a write to `path` lands in: the last target of a chain of symbolic links, so
// that the link itself stays a link. A chain too long (or a loop) is left to the open to
// refuse.
std::filesystem::path FinalTarget(const std::filesystem::path& path);

}  // namespace rawcli
