#include "cli/vips_io.h"

#include <mutex>

namespace rawcli {

bool StartVips(std::string* reason) {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = vips_init("rawfx") == 0;
    // libvips caches what it opened by file name; a file rewritten in the same run must be
    // read anew.
    if (started) vips_cache_set_max(0);
  });
  if (!started) *reason = "libvips could not start";
  return started;
}

std::string VipsReason() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ';';
  }
  return text.empty() ? std::string("libvips failed") : "libvips: " + text;
}

}  // namespace rawcli
