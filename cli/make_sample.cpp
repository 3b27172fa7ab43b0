#include "cli/make_sample.h"

#include <cstdio>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/overwrite.h"
#include "cli/png_io.h"
#include "cli/sample_generator.h"

namespace rawcli {

std::optional<std::pair<int32_t, int32_t>> ParseSize(std::string_view text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = ParseInteger(text.substr(0, x), kMinSampleSide, kMaxSampleSide);
  const auto h = ParseInteger(text.substr(x + 1), kMinSampleSide, kMaxSampleSide);
  if (!w || !h) return std::nullopt;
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
  auto usage = [](const std::string& message) {
    std::fprintf(stderr, "rawfx: make-sample: %s\n(see 'rawfx help make-sample')\n",
                 message.c_str());
    return kExitUsage;
  };
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, kMakeSampleOptions, &parsed, &error)) return usage(error);
  if (parsed.Has("--help")) {
    std::printf(
        "usage: rawfx make-sample OUT.png [--depth 8|16] [--size WxH] [-y|-n]\n\n"
        "Writes the sample test card as an RGBA PNG: colour ramps, colour patches, fine lines,\n"
        "checkerboards and a zone plate, a noisy gradient and a soft-edged transparent disc.\n"
        "The same size and depth always give the same pixels; samples/ holds the default "
        "ones.\n\n%s\n%s",
        FormatOptionHelp(kMakeSampleOptions).c_str(), WrapText(kOverwriteRule, 79).c_str());
    return kExitOk;
  }
  if (parsed.positionals.size() != 1) return usage("expected one output file, OUT.png");
  int depth = 8;
  if (const std::string* d = parsed.Value("--depth")) {
    const auto n = ParseInteger(*d, 8, 16);
    if (!n || (*n != 8 && *n != 16)) return usage("--depth expects 8 or 16, not '" + *d + "'");
    depth = static_cast<int>(*n);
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
  const bool keeping = policy == OverwritePolicy::kKeep && IsExistingFile(output[0]);
  if (!keeping && !CheckWritable(output[0], &error)) {
    std::fprintf(stderr, "rawfx: make-sample: %s\n", error.c_str());
    return kExitFailure;
  }
  if (!DecideExistingOutputs(output, policy, TerminalQuestion("make-sample"), &kept, &error)) {
    return usage(error);
  }
  if (kept[0]) {
    std::fprintf(stderr, "rawfx: make-sample: '%s' already exists; it was kept as it was\n",
                 output[0].c_str());
    return kExitOk;
  }
  if (!WritePng(output[0], MakeSample(size.first, size.second, depth), &error)) {
    std::fprintf(stderr, "rawfx: %s\n", error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace rawcli
