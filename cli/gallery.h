// The demo's gallery: an HTML page that shows every result beside its original with the
// parameters and the time the call took, and a contact sheet of thumbnails as one PNG.
#pragma once

#include <string>
#include <vector>

#include "cli/image.h"

namespace rawcli {

struct GalleryEntry {
  std::string title;       // "exposure 2, 16-bit"
  std::string className;   // "ExposureEffectRaw"
  std::string operation;   // "ApplyAsync"
  std::string parameters;  // "Exposure = 2"
  std::string command;     // the rawfx command line that makes the same file, quoted for a shell
  std::string original;    // file names relative to the page: the input the effect got,
  std::string result;      // the result (empty when the run failed),
  std::string mask;        // and the mask it applied through (empty for none)
  std::string histogramBefore, histogramAfter, histogramMask;  // inline SVG (HistogramSvg)
  std::string failure;                                         // why it failed
  double ms = 0;
};

struct GalleryPage {
  std::string heading;
  std::string introduction;
  std::vector<std::string> originals;  // file names shown at the top
  std::vector<GalleryEntry> entries;
  std::vector<std::string> skipped;  // "SelectiveColorEffectRaw is not registered"
  std::string contactSheet;          // file name, empty for none
};

bool WriteGalleryPage(const std::string& path, const GalleryPage& page, std::string* error);

// Thumbnails `thumbWidth` pixels wide (heights keep each aspect), `columns` to a row, over a
// checkerboard where they are transparent, each with the lines of its caption (if any) under
// it in the built-in font, cut to the thumbnail's width; an 8-bit RGB image.
Image ContactSheet(const std::vector<const Image*>& images, int thumbWidth, int columns,
                   const std::vector<std::vector<std::string>>& captions = {});

// `text` broken at blanks into at most `lines` lines that fit `width` pixels of the built-in
// font; the last line is cut with ".." if the text does not fit.
std::vector<std::string> CaptionLines(const std::string& text, int width, size_t lines);

// An inline SVG of the image's histogram as small multiples: one strip per channel, one above
// the other (red, green, blue or grey, then alpha), each filled in its own colour on its own
// square-root scale up to its own highest bin, 128 bins over the full range. Drawn apart, no
// channel can cover another, and a flat channel (a mask's mostly-black) still shows its spread.
std::string HistogramSvg(const Image& image);

// `word` as bash reads it back unchanged: as it is when it holds only letters, digits and
// characters no shell treats specially, else in single quotes, each quote in it as '\''.
// ("#e6191e" would otherwise start a comment.)
std::string ShellWord(const std::string& word);

// "&", "<", ">" and quotes escaped for HTML text and attributes.
std::string EscapeHtml(const std::string& text);

}  // namespace rawcli
