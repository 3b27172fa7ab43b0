#include "cli/gallery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "cli/bitmap_font.h"

namespace rawcli {
namespace {

// Pixels between cells and along the sheet's outer edge.
constexpr int kGutter = 8;
// One byte value written to all three channels, which gives a neutral dark gray.
constexpr uint32_t kBackground = 0x20;
// Measured in thumbnail pixels, so the checks look the same size whatever the source resolution.
constexpr int kCheckerCell = 8;

// Two decimals below ten, one from there on: 3.456 gives "3.46 ms" and 12.34 gives "12.3 ms". The
// choice is made before rounding, so 9.999 prints as "10.00 ms".
std::string FormatMs(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, ms < 10 ? "%.2f ms" : "%.1f ms", ms);
  return text;
}

// One thumbnail pixel: the box of source pixels it covers, each composited over the
// checkerboard, averaged in 8 bits.
void Thumbnail(const Image& image, Image* sheet, int32_t left, int32_t top, int32_t w, int32_t h) {
  // Reduces 16-bit samples to their high byte, 0xABCD to 0xAB; 8-bit samples pass unchanged.
  const int shift = image.depth() == 16 ? 8 : 0;
  const bool gray = IsGray(image.model());
  const bool alpha = HasAlpha(image.model());
  for (int32_t ty = 0; ty < h; ++ty) {
    // Integer bounds that tile the source without gaps: 10 rows into 4 give 0-2, 2-5, 5-7 and
    // 7-10, each end exclusive. The product is taken in 64 bits so that large images do not
    // overflow.
    const int32_t y0 = static_cast<int32_t>(int64_t{ty} * image.height() / h);
    // At least one row is always covered. When a small image is enlarged, start and end can
    // coincide, and an empty box would divide by zero below.
    const int32_t y1 = std::max(y0 + 1, static_cast<int32_t>(int64_t{ty + 1} * image.height() / h));
    for (int32_t tx = 0; tx < w; ++tx) {
      const int32_t x0 = static_cast<int32_t>(int64_t{tx} * image.width() / w);
      const int32_t x1 =
          std::max(x0 + 1, static_cast<int32_t>(int64_t{tx + 1} * image.width() / w));
      const uint32_t checker = ((tx / kCheckerCell + ty / kCheckerCell) % 2 == 0) ? 0xCC : 0x99;
      uint64_t sum[3] = {0, 0, 0};
      for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
          // Alpha is the last channel; an image without one counts as fully opaque.
          const uint32_t a = alpha ? image.Get(x, y, image.channels() - 1) >> shift : 255;
          for (int c = 0; c < 3; ++c) {
            // A gray image feeds its single channel to all three colours of the sheet.
            const uint32_t v = image.Get(x, y, gray ? 0 : c) >> shift;
            // Adding 127 rounds the division to nearest. With v 200, a 128 and checker 204 the sum
            // is 25600 + 25908 + 127 = 51635, which gives 202.
            sum[c] += (v * a + checker * (255 - a) + 127) / 255;
          }
        }
      }
      const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
      for (int c = 0; c < 3; ++c) {
        // Half the count is added to round the average: a sum of 11 over 4 pixels gives 13 / 4 =
        // 3.
        sheet->Set(left + tx, top + ty, c, static_cast<uint32_t>((sum[c] + n / 2) / n));
      }
    }
  }
}

}  // namespace

// Works through the input once, character by character, so the ampersands it writes are not
// escaped again. Both kinds of quote are covered because the page also puts these texts inside
// attributes. Other bytes, UTF-8 sequences included, pass through unchanged.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Wraps text at spaces into at most `lines` lines that fit `width` pixels. Empty or all-space
// text, or a limit of zero lines, gives an empty list.
std::vector<std::string> CaptionLines(const std::string& text, int width, size_t lines) {
  std::vector<std::string> out;
  // At least one character per line, however narrow the width, so each pass of the loop makes
  // progress.
  const size_t most = static_cast<size_t>(std::max(1, width / kGlyphAdvance));
  size_t at = 0;
  while (at < text.size() && out.size() < lines) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    std::string rest = text.substr(at);
    if (rest.size() <= most) {
      out.push_back(rest);
      break;
    }
    // The last permitted line takes everything that is left, and FitText makes it fit the width.
    if (out.size() + 1 == lines) {
      out.push_back(FitText(rest, width));
      break;
    }
    // The search includes position `most` itself, so a word that exactly fills the line stays
    // whole: with 5 characters, "hello world" is cut at 5 into "hello".
    size_t cut = rest.rfind(' ', most);
    // A word longer than the line has no space to break at and is split at the limit.
    if (cut == std::string::npos || cut == 0) cut = most;
    out.push_back(rest.substr(0, cut));
    // `at` now stands on the space, if there was one, and the next pass skips it.
    at += cut;
  }
  return out;
}

Image ContactSheet(const std::vector<const Image*>& images, int thumbWidth, int columns,
                   const std::vector<std::vector<std::string>>& captions) {
  // No more columns than pictures, so a short list leaves no blank columns, and at least one,
  // since the column count is a divisor below.
  columns = std::max(1, std::min<int>(columns, static_cast<int>(images.size())));
  thumbWidth = std::max(1, thumbWidth);
  size_t captionLines = 0;
  // The longest caption sets the height reserved in every cell, so captions of different lengths
  // do not disturb the grid.
  for (const auto& caption : captions) captionLines = std::max(captionLines, caption.size());
  const int32_t captionHeight =
      captionLines == 0 ? 0 : 4 + static_cast<int32_t>(captionLines) * kLineHeight;
  // Every cell is as tall as the tallest thumbnail, so the rows line up.
  int32_t thumbHeight = 1;
  // Finds the height of the tallest picture when scaled to the common width. The lower bound on
  // the width guards the division for an empty image.
  for (const Image* image : images) {
    thumbHeight = std::max<int32_t>(
        thumbHeight, static_cast<int32_t>(std::max<int64_t>(
                         1, int64_t{thumbWidth} * image->height() / std::max(1, image->width()))));
  }
  const int32_t cellHeight = thumbHeight + captionHeight;
  // Rounds up: 7 pictures in 3 columns need (7 + 2) / 3 = 3 rows. With no pictures there is still
  // one blank row.
  const int rows = std::max<int>(1, (static_cast<int>(images.size()) + columns - 1) / columns);
  // One gutter leads, then one follows each cell: 3 columns of 100 pixels make 8 + 3 * 108 = 332.
  Image sheet(kGutter + columns * (thumbWidth + kGutter), kGutter + rows * (cellHeight + kGutter),
              ColorModel::kRGB, 8);
  std::fill(sheet.bytes().begin(), sheet.bytes().end(), static_cast<uint8_t>(kBackground));
  for (size_t i = 0; i < images.size(); ++i) {
    const Image& image = *images[i];
    // Cells fill row by row. With 3 columns, picture 4 lands in column 1 of row 1, and at a width
    // of 100 its left edge is 8 + 108 = 116.
    const int32_t left = kGutter + static_cast<int32_t>(i % columns) * (thumbWidth + kGutter);
    const int32_t top = kGutter + static_cast<int32_t>(i / columns) * (cellHeight + kGutter);
    // An empty image leaves its cell in the background colour but still gets its caption.
    if (!image.empty()) {
      // The same formula as for thumbHeight, so a picture never runs into the caption area.
      const int32_t h = static_cast<int32_t>(
          std::max<int64_t>(1, int64_t{thumbWidth} * image.height() / image.width()));
      Thumbnail(image, &sheet, left, top, thumbWidth, h);
    }
    // The caption list may be shorter than the picture list; the pictures beyond it go without
    // text.
    if (i >= captions.size()) continue;
    // Lines are placed below the common thumbnail height, not below this picture's own, so
    // captions align across a row.
    for (size_t line = 0; line < captions[i].size(); ++line) {
      // The first line names the picture, the others say how it was made.
      DrawText(&sheet, left, top + thumbHeight + 4 + static_cast<int32_t>(line) * kLineHeight,
               FitText(captions[i][line], thumbWidth), line == 0 ? 0xF0F0F0 : 0xA8A8A8);
    }
  }
  return sheet;
}

std::string HistogramSvg(const Image& image) {
  // 128 bins three units wide fill the 384 units of a figure; the units are pixels at the
  // width the page shows a figure, so the labels are not stretched.
  constexpr int kBins = 128, kBinWidth = 3, kWidth = kBins * kBinWidth;
  constexpr int kStrip = 48, kGap = 6;
  const int channels = image.channels();
  const int shift = (image.depth() == 16 ? 8 : 0) + 1;  // 256 values into 128 bins
  std::vector<std::array<uint64_t, kBins>> counts(static_cast<size_t>(channels));
  for (auto& bins : counts) bins.fill(0);
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) {
      for (int c = 0; c < channels; ++c)
        ++counts[static_cast<size_t>(c)][image.Get(x, y, c) >> shift];
    }
  }
  const bool gray = IsGray(image.model());
  const bool alpha = HasAlpha(image.model());
  const int height = channels * kStrip + (channels - 1) * kGap;
  std::string svg = "<svg class=\"histogram\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(height) +
                    "\" width=\"100%\" height=\"" + std::to_string(height) +
                    "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"histogram, one "
                    "strip per channel\">";
  static const char* const kNames[] = {"red", "green", "blue"};
  static const char* const kColors[] = {"#ff5050", "#50d050", "#5090ff"};
  for (int c = 0; c < channels; ++c) {
    const bool isAlpha = alpha && c == channels - 1;
    const char* name = isAlpha ? "alpha" : gray ? "grey" : kNames[c];
    const char* color = isAlpha ? "#a0a0a0" : gray ? "#e8e8e8" : kColors[c];
    const auto& bins = counts[static_cast<size_t>(c)];
    // Each strip on its own scale: an image mostly opaque has one huge alpha bin, a mask one
    // huge black bin, and either would flatten every other channel on a shared one.
    const uint64_t highest = std::max<uint64_t>(1, *std::max_element(bins.begin(), bins.end()));
    const int top = c * (kStrip + kGap), bottom = top + kStrip;
    svg += "<g class=\"channel\" data-channel=\"" + std::string(name) + "\"><rect y=\"" +
           std::to_string(top) + "\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kStrip) + "\" fill=\"#111\"/><polygon fill=\"" + color +
           "\" points=\"0," + std::to_string(bottom);
    for (int b = 0; b < kBins; ++b) {
      const uint64_t n = bins[static_cast<size_t>(b)];
      // A square-root scale, so that a few flat areas do not hide the spread of the rest; a
      // bin that holds anything rises at least a unit above the floor.
      const double share = static_cast<double>(n) / static_cast<double>(highest);
      const double rise = n == 0 ? 0 : std::max(1.0, std::sqrt(share) * (kStrip - 2));
      char step[64];
      std::snprintf(step, sizeof step, " %d,%.1f %d,%.1f", b * kBinWidth, bottom - rise,
                    (b + 1) * kBinWidth, bottom - rise);
      svg += step;
    }
    char close[160];
    std::snprintf(close, sizeof close,
                  " %d,%d\"/><text x=\"4\" y=\"%d\" font-size=\"10\" fill=\"#bbb\">%s</text></g>",
                  kWidth, bottom, top + 11, name);
    svg += close;
  }
  svg += "</svg>";
  return svg;
}

std::string ShellWord(const std::string& word) {
  // Characters that no bash expansion, redirection, comment or glob gives a meaning to
  // anywhere in a word ("~" and "=" are special only in places, and left to the quotes).
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+.,/:@%";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

// One result's card: its facts, then the input, the mask and the result side by side.
void WriteEntry(std::ostream& out, const GalleryEntry& e) {
  out << "<div class=\"card\">\n<h2>" << EscapeHtml(e.title) << "</h2>\n<table>\n"
      << "<tr><td>class</td><td><code>" << EscapeHtml(e.className) << "</code></td></tr>\n"
      << "<tr><td>operation</td><td><code>" << EscapeHtml(e.operation) << "</code></td></tr>\n"
      << "<tr><td>parameters</td><td>" << EscapeHtml(e.parameters) << "</td></tr>\n";
  if (e.result.empty()) {
    out << "<tr><td>result</td><td class=\"failed\">" << EscapeHtml(e.failure) << "</td></tr>\n";
  } else {
    out << "<tr><td>time</td><td>" << FormatMs(e.ms) << " (median of the effect call)</td></tr>\n";
  }
  out << "<tr><td>command</td><td><code>" << EscapeHtml(e.command) << "</code></td></tr>\n"
      << "</table>\n<div class=\"pair\">\n"
      << "<figure><img src=\"" << EscapeHtml(e.original) << "\" alt=\"input "
      << EscapeHtml(e.original)
      << "\"><figcaption class=\"input\">input: " << EscapeHtml(e.original) << "</figcaption>"
      << e.histogramBefore << "</figure>\n";
  if (!e.mask.empty()) {
    out << "<figure><img src=\"" << EscapeHtml(e.mask) << "\" alt=\"mask " << EscapeHtml(e.mask)
        << "\"><figcaption class=\"mask\">mask: " << EscapeHtml(e.mask)
        << " (black: the full effect, white: the input kept)</figcaption>" << e.histogramMask
        << "</figure>\n";
  }
  if (!e.result.empty()) {
    out << "<figure><img src=\"" << EscapeHtml(e.result) << "\" alt=\"result\"><figcaption>"
        << EscapeHtml(e.result) << "</figcaption>" << e.histogramAfter << "</figure>\n";
  }
  out << "</div>\n</div>\n";
}

// A check that a browser runs once everything has loaded: its verdict lands in the page, so
// a headless browser that dumps the DOM reports whether every picture arrived, and where it
// laid out each figure, its picture, its histogram and each channel's strip (one line each,
// "ROW FIGURE KIND x y width height" in CSS pixels, ROW counting the rows of figures and KIND
// "figure", "image", "histogram" or the channel's name), so that a test can hold the layout
// to its rules.
constexpr const char* kPageCheck =
    "<p id=\"page-check\" hidden>not run</p>\n"
    "<pre id=\"page-layout\" hidden></pre>\n"
    "<script>\n"
    "var pageErrors = [];\n"
    "window.addEventListener('error', function (e) { pageErrors.push(e.message || "
    "String(e.target && e.target.src)); }, true);\n"
    "window.addEventListener('load', function () {\n"
    "  var images = Array.prototype.slice.call(document.images);\n"
    "  var broken = images.filter(function (i) { return !i.complete || i.naturalWidth === 0; "
    "});\n"
    "  document.getElementById('page-check').textContent = broken.length === 0 && "
    "pageErrors.length === 0\n"
    "    ? 'page-check: ok, ' + images.length + ' images'\n"
    "    : 'page-check: failed: ' + broken.map(function (i) { return i.getAttribute('src'); "
    "}).concat(pageErrors).join(' ');\n"
    "  var lines = [];\n"
    "  function box(kind, e) { var r = e.getBoundingClientRect(); lines.push([kind, "
    "Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)]"
    ".join(' ')); }\n"
    "  document.querySelectorAll('.pair').forEach(function (p, i) {\n"
    "    p.querySelectorAll('figure').forEach(function (f, j) {\n"
    "      var at = i + ' ' + j + ' ';\n"
    "      box(at + 'figure', f);\n"
    "      f.querySelectorAll('img').forEach(function (e) { box(at + 'image', e); });\n"
    "      f.querySelectorAll('svg.histogram').forEach(function (e) { box(at + 'histogram', e); "
    "});\n"
    "      f.querySelectorAll('g.channel').forEach(function (e) { box(at + "
    "e.getAttribute('data-channel'), e.querySelector('rect')); });\n"
    "    });\n"
    "  });\n"
    "  document.getElementById('page-layout').textContent = lines.join('\\n');\n"
    "});\n"
    "</script>\n";

}  // namespace

bool WriteGalleryPage(const std::string& path, const GalleryPage& page, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot write '" + path + "'";
    return false;
  }
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<title>" << EscapeHtml(page.heading) << "</title>\n"
      << "<style>\n"
         "body{font-family:system-ui,sans-serif;background:#1c1c1c;color:#ddd;margin:2em}\n"
         "h1{font-weight:600}\n"
         ".card{background:#2a2a2a;border-radius:6px;padding:1em;margin:1em 0}\n"
         ".pair{display:flex;gap:1em;flex-wrap:wrap;align-items:flex-start}\n"
         // Every figure as wide as its histogram, so that input, mask and result, each with
         // its histogram, stand side by side at the same scale.
         "figure{margin:0;width:384px;max-width:100%}\n"
         "figcaption{font-size:.85em;color:#aaa}\n"
         "svg.histogram{display:block;margin-top:.4em}\n"
         "img{display:block;width:100%;height:auto;image-rendering:pixelated;"
         "background:repeating-conic-gradient(#999 0 25%,#ccc 0 50%) 0 0/16px 16px}\n"
         "code{background:#111;padding:.1em .3em;border-radius:3px}\n"
         "td{padding:.15em 1em .15em 0;vertical-align:top}\n"
         ".failed{color:#f88}\n"
         "</style>\n</head>\n<body>\n"
      << "<h1>" << EscapeHtml(page.heading) << "</h1>\n"
      << "<p>" << EscapeHtml(page.introduction) << "</p>\n";
  if (!page.originals.empty()) {
    out << "<div class=\"card\"><h2>Originals</h2><div class=\"pair\">\n";
    for (const auto& original : page.originals) {
      out << "<figure><img src=\"" << EscapeHtml(original) << "\" alt=\"\"><figcaption>"
          << EscapeHtml(original) << "</figcaption></figure>\n";
    }
    out << "</div></div>\n";
  }
  for (const GalleryEntry& e : page.entries) WriteEntry(out, e);
  if (!page.skipped.empty()) {
    out << "<div class=\"card\"><h2>Skipped</h2><ul>\n";
    for (const auto& s : page.skipped) out << "<li>" << EscapeHtml(s) << "</li>\n";
    out << "</ul></div>\n";
  }
  if (!page.contactSheet.empty()) {
    out << "<div class=\"card\"><h2>Contact sheet</h2><img src=\"" << EscapeHtml(page.contactSheet)
        << "\" alt=\"all results\"></div>\n";
  }
  out << kPageCheck << "</body>\n</html>\n";
  out.close();
  if (!out) {
    *error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace rawcli
