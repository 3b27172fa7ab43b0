/*
 * Runs a table of effect runs on one sample image at two depths and leaves a folder with the
 * results, a page and a contact sheet. RunDemo first puts the originals, their faded copies, the
 * tables and the mask on disk, because each run is then parsed from a command line that names
 * those files. The Demo struct carries the shared state: runs add their entries, results and
 * captions to it, and the sheet and then the page are made from them at the end. A run that fails
 * or is skipped does not stop the others.
 */
#include "cli/demo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "cli/batch.h"
#include "cli/effect_commands.h"
#include "cli/effect_runner.h"
#include "cli/gallery.h"
#include "cli/image_io.h"
#include "cli/options.h"
#include "cli/png_io.h"
#include "cli/sample_generator.h"
#include "cli/session.h"
#include "cli/thread_option.h"
#include "companion/companion.h"

namespace rawcli {
namespace fs = std::filesystem;
namespace {

enum class DemoInput { kSample, kFaded };

// One row is one command line without its input and output. Command, variant and depth together
// make the output's name, so no two rows may agree in all three, or the later result would replace
// the earlier one.
struct DemoRun {
  std::string command;
  std::string variant;     // part of the file name
  std::string parameters;  // for people
  int depth;
  DemoInput input;
  // Views, not copies: they must point at text that lives as long as the program, as the string
  // literals used here and in DefaultRuns do.
  std::vector<std::string_view> options;
  std::string_view alsoNeeds = {};  // a second class the run uses (--mask-from-keep)
};

// A value as the demo's captions write it: "1", "0.5", "False".
std::string ValueText(const rawfx::PropertyRow& row) {
  // A boolean is stored as a number, where anything but 0 is True. For the rest %g drops trailing
  // zeros, so 1.0 becomes "1" and 0.5 stays "0.5".
  if (row.kind == rawfx::PropertyKind::kBoolean) return row.defaultValue != 0 ? "True" : "False";
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(row.defaultValue));
  return text;
}

// The runs of a tone effect the demo has no runs of its own for: the class as constructed,
// once per form its catalog declares, at 8 and 16 bits in turn (twice at least, so that both
// depths appear).
std::vector<DemoRun> DefaultRuns(const EffectCommand& command) {
  const rawfx::ClassCatalog* catalog = command.catalog;
  if (catalog == nullptr) return {};
  std::string parameters;
  for (const rawfx::PropertyRow& row : catalog->properties) {
    parameters += (parameters.empty() ? "" : ", ") + std::string(row.name) + " = " + ValueText(row);
  }
  parameters = parameters.empty() ? "none" : "the defaults: " + parameters;
  struct Form {
    rawfx::OperationForm form;
    rawfx::OperationTiming timing;
    std::string_view variant;
    std::vector<std::string_view> options;
  };
  // The order here is the order of the runs. A variant becomes part of the file name, which keeps
  // the forms' results apart, and the options are those that select the form on the command line.
  const Form kForms[] = {
      {rawfx::OperationForm::kNew, rawfx::OperationTiming::kSync, "", {}},
      {rawfx::OperationForm::kInPlace, rawfx::OperationTiming::kSync, "in-place", {"--in-place"}},
      {rawfx::OperationForm::kNew, rawfx::OperationTiming::kAsync, "async", {"--async"}},
      {rawfx::OperationForm::kInPlace,
       rawfx::OperationTiming::kAsync,
       "in-place-async",
       {"--in-place", "--async"}},
  };
  std::vector<const Form*> declared;
  for (const Form& form : kForms) {
    if (rawfx::HasOperation(*catalog, form.form, form.timing)) declared.push_back(&form);
  }
  std::vector<DemoRun> runs;
  // With one declared form this gives two runs, i = 0 at 8 bits and i = 1 at 16, both of
  // declared[0]; three forms give three runs at 8, 16 and 8 bits. With none the count is 0 and the
  // modulo below is not reached.
  const size_t count = declared.empty() ? 0 : std::max<size_t>(declared.size(), 2);
  for (size_t i = 0; i < count; ++i) {
    const Form& form = *declared[i % declared.size()];
    runs.push_back({std::string(command.name), std::string(form.variant), parameters,
                    i % 2 == 0 ? 8 : 16, DemoInput::kSample, form.options});
  }
  return runs;
}

// Each class once at each depth, its forms spread over the runs so that the synchronous,
// in-place and asynchronous operations all appear. The stretch gets a faded copy: the card
// already spans the full range, which a stretch leaves as it is. A tone effect without runs
// here gets DefaultRuns, after these.
const std::vector<DemoRun>& DemoRuns() {
  // Built on the first call and unchanged for the rest of the process, so references to its rows
  // stay valid.
  static const std::vector<DemoRun> runs = [] {
    std::vector<DemoRun> runs = {
        {"map",
         "invert",
         "table invert.txt: v -> 255 - v",
         8,
         DemoInput::kSample,
         {"--table", "invert.txt"}},
        {"map",
         "posterise",
         "table posterise.txt: four levels",
         16,
         DemoInput::kSample,
         {"--table", "posterise.txt", "--in-place"}},
        {"contrast-stretch", "", "none (the range comes from the image)", 8, DemoInput::kFaded, {}},
        {"contrast-stretch",
         "",
         "none (the range comes from the image)",
         16,
         DemoInput::kFaded,
         {"--in-place"}},
        {"equalize", "", "none (the histogram comes from the image)", 8, DemoInput::kSample, {}},
        {"equalize",
         "",
         "none (the histogram comes from the image)",
         16,
         DemoInput::kSample,
         {"--async"}},
        {"exposure", "2", "Exposure = 2", 8, DemoInput::kSample, {"--exposure", "2"}},
        {"exposure",
         "2",
         "Exposure = 2",
         16,
         DemoInput::kSample,
         {"--exposure", "2", "--in-place", "--async"}},
        {"gain",
         "0.25-0.6",
         "Gain = 0.25, Bias = 0.6",
         8,
         DemoInput::kSample,
         {"--gain", "0.25", "--bias", "0.6"}},
        {"gain",
         "0.25-0.6",
         "Gain = 0.25, Bias = 0.6",
         16,
         DemoInput::kSample,
         {"--gain", "0.25", "--bias", "0.6", "--async"}},
        {"rank-order", "min", "RankOrderType = MIN", 8, DemoInput::kSample, {"--type", "min"}},
        {"rank-order", "max", "RankOrderType = MAX", 8, DemoInput::kSample, {"--type", "max"}},
        {"rank-order",
         "median",
         "RankOrderType = MEDIAN",
         8,
         DemoInput::kSample,
         {"--type", "median"}},
        {"rank-order",
         "median",
         "RankOrderType = MEDIAN",
         16,
         DemoInput::kSample,
         {"--type", "median", "--async"}},
        {"exposure",
         "2-radial-mask",
         "Exposure = 2, Mask = mask-radial.png (the effect in full at the centre, fading out)",
         8,
         DemoInput::kSample,
         {"--exposure", "2", "--mask", "mask-radial.png"}},
        // The card's red patch is #e6191e, its green one #28b43c; the lit disc is orange.
        {"replace-color",
         "red-to-blue",
         "SetColors(#e6191e, royalblue), SetTolerance(25, percent)",
         8,
         DemoInput::kSample,
         {"--source", "#e6191e", "--fill", "royalblue", "--tolerance", "25%"}},
        {"replace-color",
         "red-to-blue",
         "SetColors(#e6191e, royalblue), SetTolerance(25, percent)",
         16,
         DemoInput::kSample,
         {"--source", "#e6191e", "--fill", "royalblue", "--tolerance", "25%", "--async"}},
        {"replace-color",
         "shading",
         "SetColors(#e6191e, #1e3cd2), SetTolerance(30, percent), Shading = True, weighted",
         8,
         DemoInput::kSample,
         {"--source", "#e6191e", "--fill", "#1e3cd2", "--tolerance", "30%", "--shading", "--method",
          "weighted"}},
        {"replace-color",
         "outer-fill",
         "SetColors(#e6191e, gray), SetTolerance(160, absolute), OuterFill = True",
         16,
         DemoInput::kSample,
         {"--source", "#e6191e", "--fill", "gray", "--tolerance", "160", "--outer-fill",
          "--in-place"}},
        {"replace-color",
         "radial-mask",
         "SetColors(#e6191e, royalblue), SetTolerance(25, percent), Mask = mask-radial.png",
         8,
         DemoInput::kSample,
         {"--source", "#e6191e", "--fill", "royalblue", "--tolerance", "25%", "--mask",
          "mask-radial.png"}},
        {"selective-color",
         "gray",
         "AddColor(#e6191e, 0.15), AddColor(#28b43c, 0.15), BackgroundHandling = GRAY",
         8,
         DemoInput::kSample,
         {"--keep", "#e6191e:0.15", "--keep", "#28b43c:0.15"}},
        {"selective-color",
         "sepia",
         "AddColor(#e6191e, 0.15), AddColor(#28b43c, 0.15), BackgroundHandling = SEPIA, "
         "SepiaValue = 0.8",
         16,
         DemoInput::kSample,
         {"--keep", "#e6191e:0.15", "--keep", "#28b43c:0.15", "--background", "sepia", "--sepia",
          "0.8", "--in-place", "--async"}},
        {"selective-color",
         "disc",
         "AddColor(#c86432, 0.25, 288, 200, 42): orange only on the disc",
         8,
         DemoInput::kSample,
         {"--keep", "#c86432:0.25@288,200,42", "--async"}},
        {"background-mask",
         "red-green",
         "AddColor(#e6191e, 0.15), AddColor(#28b43c, 0.15): GenerateBackgroundMask",
         8,
         DemoInput::kSample,
         {"--keep", "#e6191e:0.15", "--keep", "#28b43c:0.15"}},
        {"exposure",
         "2-background",
         "Exposure = 2, Mask = the background mask of #e6191e and #28b43c (kept as they are)",
         16,
         DemoInput::kSample,
         {"--exposure", "2", "--mask-from-keep", "#e6191e:0.15", "--mask-from-keep",
          "#28b43c:0.15"},
         "SelectiveColorEffectRaw"},
    };
    // `runs` grows while the commands are walked, but the search for a command is over before its
    // rows are added, so no iterator is used after a reallocation.
    for (const EffectCommand& command : EffectCommands()) {
      if (command.family != EffectFamily::kTone) continue;
      const bool shown = std::any_of(runs.begin(), runs.end(), [&](const DemoRun& run) {
        return run.command == command.name;
      });
      if (shown) continue;
      for (DemoRun& run : DefaultRuns(command)) runs.push_back(std::move(run));
    }
    return runs;
  }();
  return runs;
}

// 257 is 65535 / 255, so 8-bit values spread exactly over 16 bits: 255 * 257 = 65535. On the way
// down, adding 128 rounds to the nearest step: 128 gives 256 / 257 = 0 and 129 gives 257 / 257 =
// 1. Going up and down again returns the same value. The only depths meant here are 8 and 16.
Image WithDepth(const Image& image, int depth) {
  if (image.depth() == depth) return image;
  Image out(image.width(), image.height(), image.model(), depth);
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) {
      for (int c = 0; c < image.channels(); ++c) {
        const uint32_t v = image.Get(x, y, c);
        out.Set(x, y, c, depth == 16 ? v * 257 : (v + 128) / 257);
      }
    }
  }
  return out;
}

// The colour channels squeezed into the middle half of the range; alpha untouched.
Image Faded(const Image& image) {
  Image out = image;
  // Takes the alpha channel to be the last one.
  const int colorChannels = HasAlpha(image.model()) ? image.channels() - 1 : image.channels();
  // At 8 bits the quarter is 255 / 4 = 63, so 0 becomes 63 and 255 becomes 63 + 127 = 190; the sum
  // stays within the range.
  const uint32_t quarter = image.maxValue() / 4;
  for (int32_t y = 0; y < image.height(); ++y) {
    for (int32_t x = 0; x < image.width(); ++x) {
      for (int c = 0; c < colorChannels; ++c) out.Set(x, y, c, quarter + image.Get(x, y, c) / 2);
    }
  }
  return out;
}

// 0 (the full effect) inside a third of the way to the corners, rising to 255 (the source)
// at them.
Image RadialMask(int32_t width, int32_t height) {
  Image mask(width, height, ColorModel::kGray, 8);
  // Works with squared distances, which needs no square root; a third of the distance is a ninth
  // of its square. For 60 x 80 pixels cx = 30, cy = 40, far2 = 2500 and near2 = 277: the corner
  // (0, 0) gets 255, and (0, 40) with d2 = 900 gets 623 * 255 / 2223 = 71. The 64-bit type leaves
  // room for the squares.
  const int64_t cx = width / 2, cy = height / 2;
  const int64_t far2 = cx * cx + cy * cy;
  const int64_t near2 = far2 / 9;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      // The ramp is linear in the squared distance, so it steepens toward the corners; max(1, ...)
      // keeps the divisor above zero.
      const int64_t v = d2 <= near2 ? 0 : (d2 - near2) * 255 / std::max<int64_t>(1, far2 - near2);
      mask.Set(x, y, 0, static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)));
    }
  }
  return mask;
}

// `entry` is a plain function pointer, so a lambda passed for it must have no captures. The file
// is a comment line and 256 numbers, 16 to a line.
bool WriteTable(const std::string& path, const char* comment, uint32_t (*entry)(uint32_t),
                std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "# " << comment << "\n";
  for (uint32_t v = 0; v < 256; ++v) out << entry(v) << (v % 16 == 15 ? "\n" : " ");
  // Closing before the test flushes the buffer, so a full disk shows up in the stream's state and
  // is reported.
  out.close();
  if (!out) {
    *error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

std::string OperationOf(const EffectCommand& command, const EffectSettings& s) {
  if (command.family == EffectFamily::kBackgroundMask) return "GenerateBackgroundMask";
  if (s.async) return s.inPlace ? "ApplyInPlaceAsync" : "ApplyAsync";
  return s.inPlace ? "ApplyInPlace" : "Apply";
}

// In pixels. SheetLines cuts the captions to the same width that the sheet is given for its
// thumbnails, so both must use this constant.
constexpr int kThumbWidth = 192;

// The mask a run applied through, as a file beside its result for the gallery: the file it
// named with --mask, or, for --mask-from-keep, the background mask of the same colours made
// from the same input (written as RESULT-mask.png); `mask` gets its pixels. Empty for none or
// when it cannot be made.
std::string MaskOfRun(Session& session, const DemoRun& run, const Image& input,
                      const std::string& outputName, const fs::path& outDir, Image* mask) {
  std::vector<std::string> keeps;
  std::string error;
  for (size_t i = 0; i + 1 < run.options.size(); ++i) {
    if (run.options[i] == "--mask") {
      const std::string name(run.options[i + 1]);
      // A named mask file decides at once. The error text is local and dropped: a mask that cannot
      // be shown does not turn the run into a failure.
      return ReadPng((outDir / name).string(), mask, &error) ? name : std::string();
    }
    if (run.options[i] == "--mask-from-keep") {
      keeps.insert(keeps.end(), {"--keep", std::string(run.options[i + 1])});
    }
  }
  const EffectCommand* maker = FindEffectCommand("background-mask");
  if (keeps.empty() || maker == nullptr) return {};
  // The name ends in '.png', four characters, which are cut off: 'exposure-2-background-16bit.png'
  // becomes 'exposure-2-background-16bit-mask.png'.
  const std::string name = outputName.substr(0, outputName.size() - 4) + "-mask.png";
  // 'in.png' only fills the place of the input file on the command line; the image used is the one
  // in memory, which is passed to Run.
  keeps.insert(keeps.end(), {"in.png", (outDir / name).string()});
  EffectRequest request;
  int code = 0;
  if (!ParseEffectRequest(*maker, keeps, &request, &error)) return {};
  // `request` is declared before `effect` and so is destroyed after it, which matters because an
  // instance keeps a reference to its settings.
  std::unique_ptr<EffectInstance> effect =
      EffectInstance::Create(session, *maker, request.settings, &error, &code);
  std::vector<double> times;
  if (!effect || !effect->Run(input, mask, &times, &error) ||
      !WritePng((outDir / name).string(), *mask, &error)) {
    return {};
  }
  return name;
}

std::string DemoHelp() {
  return "usage: rawfx demo [OUTDIR] [--sample FILE] [--threads N]\n\n"
         "Applies every effect the plugin registered, with representative parameters, to the\n"
         "shipped sample at 8 and 16 bits, and writes each result into OUTDIR (default\n"
         "demo-out) with index.html, a page showing every result beside its original with\n"
         "its parameters and time, and contact-sheet.png, all results as thumbnails. The\n"
         "folder is the demo's own: a second run replaces its files without asking.\n\n" +
         FormatOptionHelp(DemoOptions());
}

}  // namespace

std::string FindShippedSample(const std::string& name) {
  std::string base;
  // Failing to find the executable's folder counts as a sample not found, which LoadOriginals
  // answers by generating the image.
  try {
    base = rawhost::ExecutableDirectory();
  } catch (const std::exception&) {
    return {};
  }
  // Tried in this order, and the first regular file wins. From a program in /b/x/bin the second
  // entry gives /b/x/bin/../../samples/, which lexically_normal shortens to /b/samples/ by text
  // alone, without following links.
  for (const char* dir : {"/samples/", "/../../samples/", "/" RAWFX_INSTALL_SAMPLES_DIR "/"}) {
    const std::string path = base + dir + name;
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return fs::path(path).lexically_normal().string();
  }
  return {};
}

constexpr OptionInfo kDemoOptions[] = {
    {"--sample", "FILE",
     "use FILE (PNG, JPEG, TIFF or WebP) instead of the shipped sample (its copy at the other "
     "depth is made from it)"},
    kThreadsOption,
    {"--help", "", "show this help", "-h"}};

std::span<const OptionInfo> DemoOptions() { return kDemoOptions; }

namespace {

int DemoUsage(const std::string& message) {
  std::fprintf(stderr, "rawfx: demo: %s\n(see 'rawfx help demo')\n", message.c_str());
  return kExitUsage;
}

int DemoFailure(const std::string& message) {
  std::fprintf(stderr, "rawfx: demo: %s\n", message.c_str());
  return kExitFailure;
}

// Index 0 is 8 bits and index 1 is 16, as in Demo's image arrays and in DepthIndex.
constexpr const char* kOriginalNames[2] = {"original-8bit.png", "original-16bit.png"};
constexpr const char* kFadedNames[2] = {"faded-8bit.png", "faded-16bit.png"};

// What every run of the demo shares, and what the runs leave for the page and the sheet.
struct Demo {
  fs::path outDir;
  Image originals[2];  // 8 and 16 bits
  Image faded[2];
  std::string origin;  // for people: where the originals came from
  std::unique_ptr<Session> session;
  GalleryPage page;
  // Holds successful results in the order of the runs. captions[0] belongs to the original, so
  // results[k] goes with captions[k + 1].
  std::vector<Image> results;
  std::vector<std::vector<std::string>> captions;  // the name, then the parameters
  // What has been reported already, so that several runs of a missing command give one line.
  std::set<std::string> skipped;                   // commands and runs
  int failures = 0;
  std::string error;  // the latest failure's words

  // A file in the output folder, where the runs' command lines resolve their files.
  std::string InOut(std::string_view name) const { return (outDir / name).string(); }
};

// The two originals from --sample, or the shipped sample, or the generator.
bool LoadOriginals(const std::string* sample, Demo& demo) {
  Image* originals = demo.originals;
  // A file given by --sample must be readable, or the demo ends. A shipped file that is missing or
  // unreadable is replaced by the generator for its depth alone, so that way does not fail.
  if (sample != nullptr) {
    Image image;
    if (!ReadImage(*sample, &image, &demo.error)) return false;
    originals[0] = WithDepth(image, 8);
    originals[1] = WithDepth(image, 16);
    demo.origin = "'" + *sample + "'";
    return true;
  }
  demo.origin = "the shipped sample";
  for (int i = 0; i < 2; ++i) {
    const std::string name = i == 0 ? "sample-rgba8.png" : "sample-rgba16.png";
    const std::string path = FindShippedSample(name);
    if (path.empty() || !ReadPng(path, &originals[i], &demo.error)) {
      // The generator makes the very same pixels; the files are only a convenience.
      originals[i] = MakeSample(kSampleWidth, kSampleHeight, i == 0 ? 8 : 16);
      demo.origin = "the sample generator (the shipped " + name + " was not found)";
    }
  }
  return true;
}

// The files the runs' command lines name: the inputs, the two tables and the radial mask.
bool WriteInputFiles(Demo& demo) {
  // Must finish before the first run, whose command line names these files. Each write is tried
  // only if the one before it succeeded, so `error` keeps the words of the first failure.
  std::string& error = demo.error;
  for (int i = 0; i < 2; ++i) {
    if (!WritePng(demo.InOut(kOriginalNames[i]), demo.originals[i], &error) ||
        !WritePng(demo.InOut(kFadedNames[i]), demo.faded[i], &error)) {
      return false;
    }
  }
  // Integer division makes the four levels of the second table: 63 / 64 * 85 = 0, 64 / 64 * 85 =
  // 85 and 200 / 64 * 85 = 255.
  return WriteTable(
             demo.InOut("invert.txt"), "inverts: v -> 255 - v", [](uint32_t v) { return 255 - v; },
             &error) &&
         WriteTable(
             demo.InOut("posterise.txt"), "posterises to four levels: 0, 85, 170, 255",
             [](uint32_t v) { return v / 64 * 85; }, &error) &&
         WritePng(demo.InOut("mask-radial.png"),
                  RadialMask(demo.originals[0].width(), demo.originals[0].height()), &error);
}

// The names one run is known by.
struct RunNames {
  std::string className;
  std::string input;   // file
  std::string output;  // file
  std::string title;
};

int DepthIndex(const DemoRun& run) { return run.depth == 16 ? 1 : 0; }

const Image& InputOf(const Demo& demo, const DemoRun& run) {
  const int di = DepthIndex(run);
  return run.input == DemoInput::kFaded ? demo.faded[di] : demo.originals[di];
}

// The name first and whole; the depth leads the parameters, so a cut never loses it.
std::vector<std::string> CaptionOf(const DemoRun& run) {
  // For the run 'exposure' with variant '2' at 8 bits this gives 'exposure 2' and '8-bit; Exposure
  // = 2'.
  const std::string variant(run.variant);
  return {std::string(run.command) + (variant.empty() ? "" : " " + variant),
          std::to_string(run.depth) + "-bit; " + std::string(run.parameters)};
}

std::vector<std::string> OriginalCaption(const std::string& origin) {
  return {"input: " + std::string(kOriginalNames[0]), "8-bit, " + origin};
}

RunNames NamesOf(const DemoRun& run, const EffectCommand& command) {
  const int di = DepthIndex(run);
  const std::string variant(run.variant);
  RunNames names;
  names.className = command.className;
  names.input = run.input == DemoInput::kFaded ? kFadedNames[di] : kOriginalNames[di];
  // The run 'exposure' with variant '2' at 16 bits is written to 'exposure-2-16bit.png' and titled
  // 'exposure 2, 16-bit'. With an empty variant that part and its hyphen drop out, as in
  // 'equalize-8bit.png'.
  names.output = std::string(run.command) + (variant.empty() ? "" : "-" + variant) + "-" +
                 std::to_string(run.depth) + "bit.png";
  names.title = CaptionOf(run)[0] + ", " + std::to_string(run.depth) + "-bit";
  return names;
}

// The lines drawn under a thumbnail: the title, then the parameters on up to two lines.
std::vector<std::string> SheetLines(const std::vector<std::string>& caption) {
  // Expects the two-part caption of CaptionOf or OriginalCaption and may be applied to a caption
  // only once: its own result has the parameters already cut into lines.
  std::vector<std::string> lines = {caption[0]};
  for (std::string& line : CaptionLines(caption[1], kThumbWidth, 2)) lines.push_back(line);
  return lines;
}

// A missing class skips its command once; a missing helper class skips only its run.
bool SkippedForMissingClass(Demo& demo, const DemoRun& run, const RunNames& names) {
  const bool ownMissing = !demo.session->HasClass(names.className);
  if (!ownMissing && (run.alsoNeeds.empty() || demo.session->HasClass(run.alsoNeeds))) {
    return false;
  }
  const std::string missing = ownMissing ? names.className : std::string(run.alsoNeeds);
  // What is inserted decides how often the line appears: the command's name is the same for all
  // its runs, while the title belongs to one run. The function returns true either way, so
  // repeated runs are still skipped, only silently.
  const std::string what = ownMissing ? run.command : names.title;
  if (demo.skipped.insert(what).second) {
    std::printf("  skipped %s: the plugin did not register %s\n", what.c_str(), missing.c_str());
    demo.page.skipped.push_back(missing + " is not registered by the plugin: " + what + " skipped");
  }
  return true;
}

// The gallery's entry for a run, with the same command line a user would type inside the
// output folder; `actual` gets the arguments with the files it names resolved in that folder.
GalleryEntry EntryOf(const Demo& demo, const DemoRun& run, const RunNames& names,
                     std::vector<std::string>* actual) {
  std::vector<std::string> shown;
  for (std::string_view option : run.options) {
    shown.emplace_back(option);
    // A word counts as a file by its ending, which covers the tables and masks of DemoRuns.
    // '--mask mask-radial.png' stays as it is in `shown`, but in `actual` the name gets the output
    // folder in front.
    const bool file = option.ends_with(".txt") || option.ends_with(".png");
    actual->push_back(file ? demo.InOut(option) : std::string(option));
  }
  for (const std::string& name : {names.input, names.output}) {
    shown.push_back(name);
    actual->push_back(demo.InOut(name));
  }
  GalleryEntry entry;
  entry.title = names.title;
  entry.className = names.className;
  entry.parameters = std::string(run.parameters);
  entry.original = names.input;
  entry.command = "rawfx " + std::string(run.command);
  // Only the shown command is prepared for a shell; `actual` goes to ParseEffectRequest as
  // separate words.
  for (const auto& word : shown) entry.command += " " + ShellWord(word);
  return entry;
}

// Parses the run's command line, calls the effect three times and writes the result: the
// entry gets its result and time, or the failure.
void RunAndWrite(Demo& demo, const DemoRun& run, const EffectCommand& command,
                 const RunNames& names, const std::vector<std::string>& actual,
                 GalleryEntry* entry) {
  std::string& error = demo.error;
  EffectRequest request;
  int code = kExitOk;
  std::unique_ptr<EffectInstance> effect;
  // A failure here leaves `effect` null, and both branches on it below are passed over, so the
  // text stored in the entry stays.
  if (!ParseEffectRequest(command, actual, &request, &error) ||
      !LoadSettingsFiles(&request.settings, &error)) {
    entry->failure = error;
  } else {
    // Set before Create, which takes the settings. The entry's time is the median of the three
    // calls, so one slow call does not decide it.
    request.settings.repeat = 3;
    entry->operation = OperationOf(command, request.settings);
    effect = EffectInstance::Create(*demo.session, command, request.settings, &error, &code);
    if (!effect) entry->failure = error;
  }
  Image result;
  std::vector<double> times;
  const Image& input = InputOf(demo, run);
  entry->histogramBefore = HistogramSvg(input);
  if (effect && effect->Run(input, &result, &times, &error)) {
    // Writes directly, without going through PlanOutputs and its question, so a second demo
    // replaces its files.
    if (WritePng(demo.InOut(names.output), result, &error)) {
      entry->result = names.output;
      entry->ms = MedianMs(times);
      entry->histogramAfter = HistogramSvg(result);
      Image mask;
      // Made only for the page: an empty name leaves the entry without a mask and does not count
      // as a failure.
      entry->mask = MaskOfRun(*demo.session, run, input, names.output, demo.outDir, &mask);
      if (!entry->mask.empty()) entry->histogramMask = HistogramSvg(mask);
      // Moved last, once the file and the histogram no longer need the pixels. Result and caption
      // are added as a pair; adding one without the other would shift the captions on the sheet.
      demo.results.push_back(std::move(result));
      demo.captions.push_back(CaptionOf(run));
    } else {
      entry->failure = error;
    }
  } else if (effect) {
    entry->failure = error;
  }
}

void RunOne(Demo& demo, size_t i) {
  const auto& runs = DemoRuns();
  const DemoRun& run = runs[i];
  const EffectCommand* command = FindEffectCommand(run.command);
  const RunNames names = NamesOf(run, *command);
  if (SkippedForMissingClass(demo, run, names)) return;
  std::vector<std::string> actual;
  GalleryEntry entry = EntryOf(demo, run, names, &actual);
  RunAndWrite(demo, run, *command, names, actual, &entry);
  // `result` is set only after the file was written, so an empty one means failure at whatever
  // stage.
  if (entry.result.empty()) {
    ++demo.failures;
    std::printf("  [%2zu/%zu] %-36s FAILED: %s\n", i + 1, runs.size(), names.title.c_str(),
                entry.failure.c_str());
  } else {
    std::printf("  [%2zu/%zu] %-36s %-22s %8.3f ms  %s\n", i + 1, runs.size(), names.title.c_str(),
                entry.operation.c_str(), entry.ms, names.output.c_str());
  }
  std::fflush(stdout);
  demo.page.entries.push_back(std::move(entry));
}

// Classes registered by the plugin that no subcommand drives yet.
void SkipUndrivenClasses(Demo& demo) {
  for (rawfx::REALclassRef cls : demo.session->PluginClasses()) {
    const rawfx::ClassDeclaration* d = demo.session->host().DeclarationOf(cls);
    if (d == nullptr || d->name == nullptr) continue;
    const std::string name = d->name;
    bool known = false;
    // Compares class names, not subcommand names. A class left over is listed as skipped and does
    // not change the exit code.
    for (const auto& command : EffectCommands()) known = known || command.className == name;
    if (!known) {
      std::printf("  skipped %s: rawfx has no subcommand for it yet\n", name.c_str());
      demo.page.skipped.push_back(name + " is registered, but rawfx has no subcommand for it yet");
    }
  }
}

bool WriteContactSheet(Demo& demo) {
  // The original takes the first place, matching captions[0], and the results follow in run order.
  // The pointers refer into demo.results, which must not grow while they are in use.
  std::vector<const Image*> thumbnails = {&demo.originals[0]};
  for (const Image& r : demo.results) thumbnails.push_back(&r);
  // Replaces the captions by their cut lines for good, so this function is meant to run once,
  // after the last run.
  for (auto& caption : demo.captions) caption = SheetLines(caption);
  if (!WritePng(demo.InOut("contact-sheet.png"),
                ContactSheet(thumbnails, kThumbWidth, 4, demo.captions), &demo.error)) {
    return false;
  }
  // Set only when the sheet has been written, and before WriteGalleryPage gets the page.
  demo.page.contactSheet = "contact-sheet.png";
  return true;
}

}  // namespace

std::vector<std::vector<std::string>> ContactSheetCaptions(const std::string& origin) {
  // Works from the table alone, without running an effect, so it also includes runs that a demo
  // would skip or that would fail. SheetLines cuts the text here as it does for the sheet itself,
  // so the two agree.
  std::vector<std::vector<std::string>> captions = {SheetLines(OriginalCaption(origin))};
  for (const DemoRun& run : DemoRuns()) captions.push_back(SheetLines(CaptionOf(run)));
  return captions;
}

int RunDemo(std::span<const std::string> args) {
  Demo demo;
  std::string& error = demo.error;
  ParsedArgs parsed;
  if (!ParseArgs(args, kDemoOptions, &parsed, &error)) return DemoUsage(error);
  if (parsed.Has("--help")) {
    std::fputs(DemoHelp().c_str(), stdout);
    return kExitOk;
  }
  if (parsed.positionals.size() > 1) return DemoUsage("give at most one output folder");
  int threads = 0;
  if (!ParseThreadsOption(parsed, &threads, &error)) return DemoUsage(error);
  demo.outDir = parsed.positionals.empty() ? "demo-out" : parsed.positionals[0];
  std::error_code ec;
  // The error code is not looked at: an existing folder is fine, and the test below settles
  // whether there is a folder, whatever the reason.
  fs::create_directories(demo.outDir, ec);
  if (!fs::is_directory(demo.outDir, ec)) {
    return DemoFailure("cannot create the folder '" + demo.outDir.string() + "'");
  }
  if (!LoadOriginals(parsed.Value("--sample"), demo)) return DemoFailure(error);
  for (int i = 0; i < 2; ++i) demo.faded[i] = Faded(demo.originals[i]);
  if (!WriteInputFiles(demo)) return DemoFailure(error);

  demo.session = Session::Open(&error);
  if (!demo.session) return DemoFailure(error);
  if (threads > 0) rawcompanion::SetThreadCount(threads);
  std::printf("rawfx demo: %s, %d x %d, at 8 and 16 bits, into %s\n", demo.origin.c_str(),
              demo.originals[0].width(), demo.originals[0].height(), demo.outDir.string().c_str());

  GalleryPage& page = demo.page;
  page.heading = "rawfx demo";
  page.introduction = "Every effect the plugin registered, applied through the host to " +
                      demo.origin +
                      ". Each result keeps its input's channels and depth. Each command, run in "
                      "this folder, writes its result again, byte for byte (with --overwrite, or "
                      "after moving the file away: a file already there is not replaced without "
                      "asking).";
  page.originals = {kOriginalNames[0], kOriginalNames[1]};
  demo.captions = {OriginalCaption(demo.origin)};
  for (size_t i = 0; i < DemoRuns().size(); ++i) RunOne(demo, i);
  SkipUndrivenClasses(demo);

  if (!WriteContactSheet(demo)) return DemoFailure(error);
  if (!WriteGalleryPage(demo.InOut("index.html"), page, &error)) return DemoFailure(error);
  std::printf("rawfx demo: %zu results, %d failed, %zu skipped; open %s\n", demo.results.size(),
              demo.failures, page.skipped.size(), demo.InOut("index.html").c_str());
  // The instances were local to the runs and are gone by now, so anything the session still
  // reports was left over.
  if (const std::string leak = demo.session->Unreleased(); !leak.empty()) {
    return DemoFailure("internal error: " + leak);
  }
  // Failed runs turn the exit code to 1 although the page was written; skipped ones do not.
  return demo.failures == 0 ? kExitOk : kExitFailure;
}

}  // namespace rawcli
