#include "cli/effect_commands.h"

#include <cctype>

#include "cli/png_io.h"

namespace rawcli {
namespace {

constexpr ParamInfo kExposureParams[] = {
    {"--exposure", "X", "Exposure", ParamKind::kSingle, "",
     "curve strength; the effect uses 0..5 (default 1)"},
};
constexpr ParamInfo kGainParams[] = {
    {"--gain", "G", "Gain", ParamKind::kSingle, "",
     "gain, 0..1: below 0.5 an S curve, above it the reverse (default 0.5)"},
    {"--bias", "B", "Bias", ParamKind::kSingle, "",
     "bias, 0..1: above 0.5 lifts the curve, below lowers it (default 0.5)"},
};
constexpr ParamInfo kRankOrderParams[] = {
    {"--type", "T", "RankOrderType", ParamKind::kEnumeration, "RankOrderTypeValues",
     "min, max, median, or a number (other numbers filter as median; default min)"},
};

constexpr EffectCommand kCommands[] = {
    {"map",
     "MapEffectRaw",
     "sends each colour channel through a 256-entry table of your own",
     EffectFamily::kMap,
     {}},
    {"contrast-stretch",
     "ContrastStretchEffectRaw",
     "stretches each colour channel from its darkest to its brightest value to full range",
     EffectFamily::kTone,
     {}},
    {"equalize",
     "EqualizeEffectRaw",
     "equalises the histogram of each colour channel",
     EffectFamily::kTone,
     {}},
    {"exposure", "ExposureEffectRaw", "applies the exposure curve 1 - e^(-exposure * t)",
     EffectFamily::kTone, kExposureParams},
    {"gain", "GainEffectRaw", "reshapes the tone curve with Schlick's gain and bias",
     EffectFamily::kTone, kGainParams},
    {"rank-order", "RankOrderEffectRaw",
     "replaces each pixel by the minimum, maximum or median of its 3x3 neighbourhood",
     EffectFamily::kRankOrder, kRankOrderParams},
};

constexpr OptionInfo kMapOptions[] = {
    {"--table", "FILE", "one table for red, green and blue"},
    {"--red", "FILE", "the table for red (replaces --table's)"},
    {"--green", "FILE", "the table for green"},
    {"--blue", "FILE", "the table for blue"},
};

constexpr OptionInfo kCommonOptions[] = {
    {"--layout", "L",
     "load the input into companion layout L first: rgba, bgra, argb, abgr, rgb, bgr, gray, "
     "gray-alpha, or a format name from 'rawfx formats' (default: the PNG's own)"},
    {"--mask", "FILE",
     "a PNG used as the effect's Mask: 0 applies the effect fully, the maximum keeps the "
     "source"},
    {"--mask-channel", "N", "the mask's channel to read, 0 first (default 0)"},
    {"--mask-inverted", "", "read the mask inverted"},
    {"--in-place", "", "rewrite the source bitmap (ApplyInPlace) instead of making a new one"},
    {"--async", "", "run asynchronously and wait for the completion on the host's event loop"},
    {"--threads", "N", "engine threads (default: one per hardware thread)"},
    {"--repeat", "N", "call the effect N times on the same input (default 1)"},
    {"--time", "", "print the median time of the effect call alone: 'time_ms: T'"},
    {"--output-dir", "DIR", "write each result into DIR under its input's file name", "-o"},
    {"--compression", "N",
     "zlib level of the output PNG, 0 (none) to 9 (smallest, slowest); default: a fast level "
     "1"},
    {"--help", "", "show this help", "-h"},
};

std::vector<OptionInfo> OptionsOf(const EffectCommand& command) {
  std::vector<OptionInfo> options;
  if (command.family == EffectFamily::kMap)
    options.assign(std::begin(kMapOptions), std::end(kMapOptions));
  for (const auto& param : command.params) {
    options.push_back({param.option, param.valueName, param.help});
  }
  options.insert(options.end(), std::begin(kCommonOptions), std::end(kCommonOptions));
  return options;
}

bool IsIdentifier(std::string_view text) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::string Shown(std::string_view value) {
  std::string text = "'";
  text.append(value).append("'");
  return text;
}

}  // namespace

std::span<const EffectCommand> EffectCommands() { return kCommands; }

std::span<const OptionInfo> CommonEffectOptions() { return kCommonOptions; }

const EffectCommand* FindEffectCommand(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

bool ParseEffectRequest(const EffectCommand& command, std::span<const std::string> args,
                        EffectRequest* request, std::string* error) {
  const std::vector<OptionInfo> options = OptionsOf(command);
  ParsedArgs parsed;
  if (!ParseArgs(args, options, &parsed, error)) return false;
  request->command = &command;
  if (parsed.Has("--help")) {
    request->help = true;
    return true;
  }
  EffectSettings& s = request->settings;

  for (const auto& param : command.params) {
    const std::string* text = parsed.Value(param.option);
    if (text == nullptr) continue;
    ParamValue value{&param, *text};
    if (param.kind == ParamKind::kSingle) {
      const std::optional<float> number = ParseSingle(*text);
      if (!number) {
        *error = std::string(param.option) + " expects a number, not " + Shown(*text);
        return false;
      }
      value.single = *number;
    } else if (!ParseInteger(*text, INT32_MIN, INT32_MAX) && !IsIdentifier(*text)) {
      *error = std::string(param.option) + " expects a name or a whole number, not " + Shown(*text);
      return false;
    }
    s.params.push_back(value);
  }

  if (command.family == EffectFamily::kMap) {
    auto path = [&](std::string_view option) {
      const std::string* v = parsed.Value(option);
      return v == nullptr ? std::string() : *v;
    };
    s.tablePath = path("--table");
    s.redPath = path("--red");
    s.greenPath = path("--green");
    s.bluePath = path("--blue");
    if (s.tablePath.empty()) {
      std::string missing;
      for (const auto& [option, value] :
           {std::pair{"--red", &s.redPath}, {"--green", &s.greenPath}, {"--blue", &s.bluePath}}) {
        if (value->empty()) missing += (missing.empty() ? "" : ", ") + std::string(option);
      }
      if (!missing.empty()) {
        *error =
            "map needs --table FILE, or --red, --green and --blue FILE (missing: " + missing + ")";
        return false;
      }
    }
  }

  if (const std::string* layout = parsed.Value("--layout")) {
    const std::optional<LayoutChoice> choice = ParseLayout(*layout);
    if (!choice) {
      *error = "unknown layout " + Shown(*layout) + "; choose " + EverydayLayoutNames() +
               ", or a format name listed by 'rawfx formats'";
      return false;
    }
    s.layout = *choice;
  }

  if (const std::string* mask = parsed.Value("--mask")) s.maskPath = *mask;
  if (s.maskPath.empty() && (parsed.Has("--mask-channel") || parsed.Has("--mask-inverted"))) {
    *error = "--mask-channel and --mask-inverted need --mask FILE";
    return false;
  }
  if (const std::string* channel = parsed.Value("--mask-channel")) {
    const auto n = ParseInteger(*channel, 0, 3);
    if (!n) {
      *error = "--mask-channel expects a channel number from 0 to 3, not " + Shown(*channel);
      return false;
    }
    s.maskChannel = static_cast<int>(*n);
  }
  s.maskInverted = parsed.Has("--mask-inverted");

  s.inPlace = parsed.Has("--in-place");
  s.async = parsed.Has("--async");
  if (s.inPlace && !command.HasInPlace()) {
    *error = "there is no in-place form: " + std::string(command.className) +
             " declares no ApplyInPlace; drop --in-place";
    return false;
  }
  if (s.async && !command.HasAsync()) {
    *error = "there is no asynchronous form: " + std::string(command.className) +
             " declares no ApplyAsync; drop --async";
    return false;
  }

  if (const std::string* threads = parsed.Value("--threads")) {
    const auto n = ParseInteger(*threads, 1, kMaxThreads);
    if (!n) {
      *error = "--threads expects a whole number from 1 to " + std::to_string(kMaxThreads) +
               ", not " + Shown(*threads);
      return false;
    }
    request->threads = static_cast<int>(*n);
  }
  if (const std::string* repeat = parsed.Value("--repeat")) {
    const auto n = ParseInteger(*repeat, 1, kMaxRepeat);
    if (!n) {
      *error = "--repeat expects a whole number from 1 to " + std::to_string(kMaxRepeat) +
               ", not " + Shown(*repeat);
      return false;
    }
    s.repeat = static_cast<int>(*n);
  }
  request->time = parsed.Has("--time");
  if (const std::string* level = parsed.Value("--compression")) {
    const auto n = ParseInteger(*level, 0, kMaxCompression);
    if (!n) {
      *error = "--compression expects a whole number from 0 to " + std::to_string(kMaxCompression) +
               ", not " + Shown(*level);
      return false;
    }
    request->compression = static_cast<int>(*n);
  }

  std::vector<std::string>& files = parsed.positionals;
  if (const std::string* dir = parsed.Value("--output-dir")) {
    request->outputDir = *dir;
    if (files.empty()) {
      *error = "no input file given (with -o DIR, name one or more INPUT.png files)";
      return false;
    }
    request->inputs = files;
  } else {
    if (files.size() != 2) {
      *error = files.empty() ? "no input file given; expected INPUT.png OUTPUT.png"
               : files.size() == 1
                   ? "no output file given; expected INPUT.png OUTPUT.png"
                   : "too many files; give INPUT.png OUTPUT.png, or several inputs with -o DIR";
      return false;
    }
    request->inputs = {files[0]};
    request->output = files[1];
  }
  return true;
}

bool LoadSettingsFiles(EffectSettings* settings, std::string* error) {
  if (!settings->tablePath.empty()) {
    if (!ReadMapTableFile(settings->tablePath, &settings->red, error)) return false;
    settings->green = settings->blue = settings->red;
  }
  for (const auto& [path, table] : {std::pair{&settings->redPath, &settings->red},
                                    {&settings->greenPath, &settings->green},
                                    {&settings->bluePath, &settings->blue}}) {
    if (!path->empty() && !ReadMapTableFile(*path, table, error)) return false;
  }
  if (!settings->maskPath.empty()) {
    Image mask;
    std::string reason;
    if (!ReadPng(settings->maskPath, &mask, &reason)) {
      *error = "the mask: " + reason;
      return false;
    }
    if (settings->maskChannel >= mask.channels()) {
      *error = "--mask-channel " + std::to_string(settings->maskChannel) + ": the mask '" +
               settings->maskPath + "' has only " + std::to_string(mask.channels()) + " channel" +
               (mask.channels() == 1 ? "" : "s") + " (" + ModelName(mask.model()) +
               "), numbered from 0";
      return false;
    }
    settings->mask = std::move(mask);
  }
  return true;
}

std::string EffectHelp(const EffectCommand& command) {
  const std::string name(command.name);
  std::string text = "usage: rawfx " + name + " [OPTIONS] INPUT.png OUTPUT.png\n" +
                     "       rawfx " + name + " [OPTIONS] -o DIR INPUT.png...\n\n" +
                     WrapText("rawfx " + name + " " + std::string(command.summary) + " (" +
                                  std::string(command.className) + ").",
                              79);
  std::vector<OptionInfo> own;
  if (command.family == EffectFamily::kMap) {
    own.assign(std::begin(kMapOptions), std::end(kMapOptions));
    text +=
        "\nA table file holds 256 whole numbers 0..255, separated by white space or commas:\n"
        "the output value for each input value 0 to 255. '#' starts a comment.\n";
  }
  for (const auto& param : command.params)
    own.push_back({param.option, param.valueName, param.help});
  if (!own.empty()) text.append("\nEffect options:\n").append(FormatOptionHelp(own));
  text.append("\nCommon options:\n").append(FormatOptionHelp(kCommonOptions));
  std::string operations = "Operations: Apply";
  if (command.HasInPlace()) operations += ", ApplyInPlace (--in-place)";
  if (command.HasAsync()) operations += ", ApplyAsync (--async)";
  if (command.HasInPlace() && command.HasAsync()) {
    operations += ", ApplyInPlaceAsync (--in-place --async)";
  }
  text.append("\n").append(
      WrapText(operations + ". The output keeps the input's channels and bit depth.", 79));
  return text;
}

}  // namespace rawcli
