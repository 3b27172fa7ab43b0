// An input file opened once: its first bytes are looked at through the same descriptor that
// is then decoded, so that a pipe, a FIFO or a process substitution (`<(cat a.png)`) loses
// nothing to the look, and a file swapped between two opens cannot be read half from each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/format_sniff.h"

namespace rawcli {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens `path` ("-": standard input) and reads its first bytes (up to kSniffBytes). False
  // with the reason in words: "no such file or directory", "it is a directory", "the file is
  // empty".
  bool Open(const std::string& path, std::string* reason);

  // The first bytes, fewer only when the file is that short.
  std::span<const uint8_t> head() const { return {head_, headSize_}; }

  // A regular file can be decoded from its descriptor, which still stands at the file's
  // first byte; anything else (a pipe, a device, standard input part-read) is a stream that
  // only ReadAll can take further.
  bool seekable() const { return seekable_; }
  int descriptor() const { return fd_; }

  // Reads the whole file into memory (the head included), refusing one larger than any image
  // the tool accepts could take (InputByteLimit) before it fills the memory.
  bool ReadAll(std::string* reason);
  std::span<const uint8_t> bytes() const { return bytes_; }

  // A stream of its own over the file from its first byte, for a decoder that reads a FILE:
  // a duplicate of the descriptor for a regular file, else the bytes ReadAll took. nullptr with
  // errno set when it cannot be made.
  std::FILE* OpenStream() const;

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool seekable_ = false;
  uint8_t head_[kSniffBytes] = {};
  size_t headSize_ = 0;
  std::vector<uint8_t> bytes_;
};

// The most bytes an input may hold. See the definition for the reasoning.
uint64_t InputByteLimit();

}  // namespace rawcli
