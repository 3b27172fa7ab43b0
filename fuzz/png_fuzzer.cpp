// The PNG reader on any bytes: the whole image with its file format and metadata, and the
// header alone. libpng reads from a file, so each input is written to one of this process's
// own; a refusal must come back as a sentence, never as a crash or an exception. The same
// bytes read from memory (as a pipe's are) must give the same verdict and the same pixels.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/image.h"
#include "cli/png_io.h"

namespace {

const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/rawfx-png-fuzzer-" +
           std::to_string(getpid()) + ".png";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  rawcli::Image image;
  rawcli::PngFileFormat format;
  rawcli::PngMetadata metadata;
  std::string error;
  if (rawcli::ReadPng(path, &image, &error, &format, &metadata)) {
    if (!error.empty()) std::abort();
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  std::FILE* memory = size != 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  if (memory != nullptr) {
    rawcli::Image fromMemory;
    std::string memoryError;
    const bool read = rawcli::ReadPngFrom(memory, path, &fromMemory, &memoryError);
    std::fclose(memory);
    if (read != error.empty() || (read && !(fromMemory == image))) std::abort();
    if (!read && memoryError != error) std::abort();
  }
  rawcli::PngHeader header;
  error.clear();
  if (!rawcli::ReadPngHeader(path, &header, &error) && error.empty()) std::abort();
  std::remove(path.c_str());
  return 0;
}
