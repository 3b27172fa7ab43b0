#include "cli/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "cli/errno_words.h"
#include "cli/format_sniff.h"
#include "cli/image_limits.h"
#include "cli/output_file.h"

namespace rawcli {
namespace {

// read(2) until `size` bytes or the end; -1 with errno on a failure.
ssize_t ReadFully(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::string MegabytesOf(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

// The largest image accepted, stored as plainly as these formats allow (16-bit RGBA without
// compression, 8 bytes a pixel), plus a sixty-fourth for the worst growth of their coders
// (PackBits adds one byte in 128, deflate and LZW less) and 64 MB for metadata: libpng takes
// no chunk beyond that either. An input beyond this is no image rawfx would accept, so it is
// refused before the rest is read into memory.
uint64_t InputByteLimit() {
  const uint64_t raw = MaxImagePixels() * 8;
  return raw + raw / 64 + (uint64_t{64} << 20);
}

InputFile::~InputFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool InputFile::Open(const std::string& path, std::string* reason) {
  if (path == kStdioName) {
    fd_ = STDIN_FILENO;
  } else {
    // A FIFO's open waits for a writer, as reading one should; O_NOCTTY keeps a terminal
    // named as input from becoming the tool's own.
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
      *reason = ErrnoWords(errno);
      return false;
    }
    owned_ = true;
  }
  struct stat info = {};
  if (::fstat(fd_, &info) != 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *reason = "it is a directory";
    return false;
  }
  // A file the shell redirected into standard input is read from its descriptor like a named
  // one only while that stands at the file's start: a caller may have consumed a part before,
  // and that part is not the tool's to read (the rest is then a stream like a pipe's).
  seekable_ = S_ISREG(info.st_mode) && (owned_ || ::lseek(fd_, 0, SEEK_CUR) == 0);
  ssize_t got = 0;
  if (seekable_) {
    do {
      got = ::pread(fd_, head_, kSniffBytes, 0);
    } while (got < 0 && errno == EINTR);
  } else {
    got = ReadFully(fd_, head_, kSniffBytes);
  }
  if (got < 0) {
    *reason = ErrnoWords(errno);
    return false;
  }
  headSize_ = static_cast<size_t>(got);
  if (headSize_ == 0) {
    *reason = "the file is empty";
    return false;
  }
  return true;
}

bool InputFile::ReadAll(std::string* reason) {
  const uint64_t limit = InputByteLimit();
  auto tooLarge = [&] {
    *reason = "it is larger than " + MegabytesOf(limit) +
              ", more than any image rawfx accepts could need";
    return false;
  };
  try {
    bytes_.clear();
    if (seekable_) {
      struct stat info = {};
      if (::fstat(fd_, &info) != 0) {
        *reason = ErrnoWords(errno);
        return false;
      }
      // Only a file read whole is bounded: a decoder reading from the descriptor takes what it
      // needs (the first page of a long multi-page TIFF, say).
      if (static_cast<uint64_t>(info.st_size) > limit) return tooLarge();
      bytes_.resize(static_cast<size_t>(info.st_size));
      size_t done = 0;
      while (done < bytes_.size()) {
        const ssize_t n =
            ::pread(fd_, bytes_.data() + done, bytes_.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          *reason = ErrnoWords(errno);
          return false;
        }
        if (n == 0) break;  // the file shrank while being read: the decoder says what is missing
        done += static_cast<size_t>(n);
      }
      bytes_.resize(done);
      return true;
    }
    bytes_.assign(head_, head_ + headSize_);
    if (headSize_ < kSniffBytes) return true;  // the end came within the head
    constexpr uint64_t kChunk = uint64_t{1} << 20;
    for (;;) {
      const size_t at = bytes_.size();
      // One byte past the limit tells a file of exactly the limit from a longer one.
      const auto want = static_cast<size_t>(std::min<uint64_t>(kChunk, limit + 1 - at));
      bytes_.resize(at + want);
      const ssize_t n = ReadFully(fd_, bytes_.data() + at, want);
      if (n < 0) {
        *reason = ErrnoWords(errno);
        return false;
      }
      bytes_.resize(at + static_cast<size_t>(n));
      if (bytes_.size() > limit) return tooLarge();
      if (static_cast<size_t>(n) < want) return true;
    }
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return false;
  }
}

std::FILE* InputFile::OpenStream() const {
  if (!seekable_) return fmemopen(const_cast<uint8_t*>(bytes_.data()), bytes_.size(), "rb");
  const int copy = ::dup(fd_);
  if (copy < 0) return nullptr;
  std::FILE* file = ::fdopen(copy, "rb");
  if (file == nullptr) ::close(copy);
  return file;
}

}  // namespace rawcli
