/*
 * Implements the make-sample command: it checks the arguments, draws the test card and writes it
 * to one output. RunMakeSample settles format, depth, size and overwriting in that order, and each
 * refusal returns before the card is drawn, so a wrong call costs no drawing and leaves an
 * existing file alone. The format comes first because the depth is checked against it. One option
 * table serves parsing, the help text and MakeSampleOptions.
 */
#include "cli/make_sample.h"

#include <cstdio>

#include "cli/batch.h"
#include "cli/image_io.h"
#include "cli/options.h"
#include "cli/overwrite.h"
#include "cli/png_io.h"
#include "cli/sample_generator.h"

namespace rawcli {

std::optional<std::pair<int32_t, int32_t>> ParseSize(std::string_view text) {
  // Splits at the first x of either case, so "384X256" gives "384" and "256". Text without one is
  // refused.
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = ParseInteger(text.substr(0, x), kMinSampleSide, kMaxSampleSide);
  const auto h = ParseInteger(text.substr(x + 1), kMinSampleSide, kMaxSampleSide);
  if (!w || !h) return std::nullopt;
  // Narrowing is harmless here because both sides were parsed within the sample's side limits.
  return std::pair{static_cast<int32_t>(*w), static_cast<int32_t>(*h)};
}

constexpr OptionInfo kMakeSampleOptions[] = {
    {"--depth", "D", "bits per channel, 8 or 16 (default 8)"},
    {"--size", "WxH", "width and height (default 384x256)"},
    kOverwriteOption,
    kNoOverwriteOption,
    {"--help", "", "show this help", "-h"},
};

std::span<const OptionInfo> MakeSampleOptions() { return kMakeSampleOptions; }

int RunMakeSample(std::span<const std::string> args) {
  // Prints the reason and returns the exit code, so that each refusal below is a single return
  // statement.
  auto usage = [](const std::string& message) {
    std::fprintf(stderr, "rawfx: make-sample: %s\n(see 'rawfx help make-sample')\n",
                 message.c_str());
    return kExitUsage;
  };
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, kMakeSampleOptions, &parsed, &error)) return usage(error);
  // Handled before the output is counted, so that --help works without a file name.
  if (parsed.Has("--help")) {
    std::printf(
        "usage: rawfx make-sample OUT [--depth 8|16] [--size WxH] [-y|-n]\n\n"
        "Writes the sample test card: colour ramps, colour patches, fine lines, checkerboards\n"
        "and a zone plate, a noisy gradient and a soft-edged transparent disc. OUT's extension\n"
        "names the format: .png, .tif or .tiff (RGBA, 8 or 16 bits), .webp (RGBA, 8 bits,\n"
        "lossless, every sample kept), .jpg or .jpeg\n"
        "(RGB, 8 bits: the transparency is left out); - writes a PNG to standard output. The\n"
        "same size and depth always give the same pixels; samples/ holds the default ones.\n\n"
        "%s\n%s",
        FormatOptionHelp(kMakeSampleOptions).c_str(), WrapText(kOverwriteRule, 79).c_str());
    return kExitOk;
  }
  if (parsed.positionals.size() != 1) return usage("expected one output file, such as card.png");
  const std::string& out = parsed.positionals[0];
  // The name says the format, as everywhere else in rawfx; a card written in one format under
  // another's name would mislead every program that trusts the name.
  const std::optional<FileFormat> format =
      out == kStdioName ? std::optional(FileFormat::kPng) : FormatOfExtension(out);
  if (!format) {
    return usage("cannot tell which format to write '" + out +
                 "' in: end its name in .png, .jpg, .tif or .webp");
  }
  int depth = 8;
  if (const std::string* d = parsed.Value("--depth")) {
    const auto n = ParseInteger(*d, 8, 16);
    // The bounds given to ParseInteger still let 9 to 15 through, so the two valid depths are
    // tested by value.
    if (!n || (*n != 8 && *n != 16)) return usage("--depth expects 8 or 16, not '" + *d + "'");
    depth = static_cast<int>(*n);
  }
  // The message knows two names only: whatever is not JPEG is called WebP. Another format limited
  // to 8 bits would need its own wording here.
  if (depth == 16 && !Holds16Bits(*format)) {
    return usage(std::string(*format == FileFormat::kJpeg ? "JPEG" : "WebP") +
                 " holds 8 bits per channel: for --depth 16 name the file .png or .tif");
  }
  std::pair<int32_t, int32_t> size{kSampleWidth, kSampleHeight};
  if (const std::string* s = parsed.Value("--size")) {
    const auto parsedSize = ParseSize(*s);
    if (!parsedSize) {
      return usage("--size expects WIDTHxHEIGHT, each " + std::to_string(kMinSampleSide) + " to " +
                   std::to_string(kMaxSampleSide) + ", not '" + *s + "'");
    }
    size = *parsedSize;
  }
  OverwritePolicy policy = OverwritePolicy::kAsk;
  if (!ParseOverwritePolicy(parsed, &policy, &error)) return usage(error);
  const std::vector<std::string> output = {parsed.positionals[0]};
  std::vector<bool> kept;
  // With the keep policy an existing file will not be written, so it need not be writable; the
  // check below would otherwise turn a read-only file into a failure.
  const bool keeping = policy == OverwritePolicy::kKeep && IsExistingFile(output[0]);
  // Done before the overwrite question, so nobody is asked about a file that could not be written
  // anyway.
  if (!keeping && !CheckWritable(output[0], &error)) {
    std::fprintf(stderr, "rawfx: make-sample: %s\n", error.c_str());
    return kExitFailure;
  }
  // Works on a list of outputs and reports per output which to keep; with one output only kept[0]
  // is read.
  if (!DecideExistingOutputs(output, policy, TerminalQuestion("make-sample"), &kept, &error)) {
    return usage(error);
  }
  // Keeping the file is a valid outcome, not an error, hence kExitOk.
  if (kept[0]) {
    std::fprintf(stderr, "rawfx: make-sample: '%s' already exists; it was kept as it was\n",
                 output[0].c_str());
    return kExitOk;
  }
  Image card = MakeSample(size.first, size.second, depth);
  // The card has to be fitted before WriteImage gets it. The note goes to standard error, apart
  // from any image data on standard output.
  if (!HoldsAlpha(*format)) {
    std::string ignored;  // the note below says it in the card's terms
    FitToFormat(&card, *format, depth, &ignored);
    std::fprintf(stderr,
                 "rawfx: make-sample: note: JPEG has no transparency: the card is written "
                 "without its transparent disc and alpha ramp\n");
  }
  ImageWriteOptions options;
  options.format = *format;
  // A test card is for seeing what an effect does to fine lines and smooth ramps: lossy
  // compression would add its own artefacts, so WebP is written lossless (quality 100 asks
  // for its lossless coder); JPEG has no such choice.
  if (*format == FileFormat::kWebp) options.quality = 100;
  if (!WriteImage(output[0], card, &error, options)) {
    std::fprintf(stderr, "rawfx: make-sample: %s\n", error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace rawcli
