#include "cli/vips_io.h"

#include <strings.h>

#include <cstdio>
#include <initializer_list>
#include <mutex>

namespace rawcli {
namespace {

// libvips, GLib and libtiff (which libvips routes into GLib's log) report on stderr what the
// tool already says in its own words: every decoder warning is made an error at load (see
// fail_on in vips_read.cpp) and comes back through the error buffer as one sentence, so the
// warning line itself is only noise. Whatever is worse than a warning is a fault in a
// library, still worth one line.
void OnLibraryLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) == 0) return;
  std::fprintf(stderr, "rawfx: %s: %s\n", domain != nullptr ? domain : "library",
               message != nullptr ? message : "");
}

bool ContainsAnyOf(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (strcasestr(text.c_str(), word) != nullptr) return true;
  }
  return false;
}

}  // namespace

bool StartVips(std::string* reason) {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    constexpr auto kLevels =
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : {"VIPS", "GLib", "GLib-GObject", "GModule"}) {
      g_log_set_handler(domain, kLevels, OnLibraryLog, nullptr);
    }
    g_log_set_default_handler(OnLibraryLog, nullptr);
    started = vips_init("rawfx") == 0;
    if (!started) return;
    // libvips caches what it opened by file name; a file rewritten in the same run must be
    // read anew.
    vips_cache_set_max(0);
#if VIPS_MAJOR_VERSION > 8 || (VIPS_MAJOR_VERSION == 8 && VIPS_MINOR_VERSION >= 13)
    // The loaders libvips marks untrusted (ImageMagick, the vector and document renderers)
    // are never what a file here should reach; the tool asks for its four loaders by name,
    // and this keeps any other from being reached through a libvips call that searches.
    vips_block_untrusted_set(TRUE);
#endif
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

std::string VipsReadReason(FileFormat format) {
  const std::string text = VipsReason();
  const std::string name = format == FileFormat::kJpeg   ? "JPEG"
                           : format == FileFormat::kTiff ? "TIFF"
                           : format == FileFormat::kWebp ? "WebP"
                                                         : "PNG";
  const std::string damaged = "the " + name + " data is damaged (" + text + ")";
  if (ContainsAnyOf(text, {"out of memory", "cannot allocate", "insufficient memory"})) {
    return "out of memory";
  }
  // libjpeg calls a damaged segment "Corrupt JPEG data: premature end of data segment", so
  // damage is told before the end of the file.
  if (ContainsAnyOf(text, {"corrupt"})) return damaged;
  // libjpeg says "Premature end of JPEG file", libtiff "Read error at scanline 16" or, for a
  // directory past the end, "bad seek", libwebp "truncated": the one fact a user can act on.
  if (ContainsAnyOf(
          text, {"premature end", "truncated", "read error", "not enough data", "unexpected end",
                 "end of file", "short read", "out of data", "bad seek", "seek error"})) {
    return "the file ends early";
  }
  if (ContainsAnyOf(text, {"bad huffman", "invalid", "damaged", "bogus", "unsupported marker",
                           "extraneous"})) {
    return damaged;
  }
  return text;
}

}  // namespace rawcli
