/*
 * Parses a list of effects, creates one instance per step and takes each input through all of them
 * in memory before writing it. RunChain checks the whole command line, plans the outputs and loads
 * the steps' files first, so a refusal there comes before the session is opened or an image is
 * processed. The instances are shared by all inputs, and ChainRun handles the files in turn: one
 * that fails is counted while the rest go on. Settings, session and instances depend on one
 * another, so the order in which RunChain declares and clears them matters.
 */
#include "cli/chain.h"

#include <filesystem>
#include <memory>
#include <new>
#include <set>

#include "cli/batch.h"
#include "cli/effect_runner.h"
#include "cli/image_io.h"
#include "cli/image_limits.h"
#include "cli/png_io.h"
#include "cli/session.h"
#include "cli/shown.h"
#include "cli/thread_option.h"
#include "cli/usage.h"
#include "companion/companion.h"

namespace rawcli {
namespace fs = std::filesystem;
namespace {

// Compared with whole words, so a colon inside an argument, as in '--keep #e6191e:0.15', does not
// end a step.
constexpr std::string_view kStepSeparator = ":";

// The chain's own options: those of a whole run, and --layout as every step's default.
constexpr OptionInfo kChainOptions[] = {
    {"--layout", "L", "the default --layout of every step that names none"},
    kThreadsOption,
    {"--max-pixels", "N", kMaxPixelsHelp},
    {"--time", "", "print the effect calls' time, summed over the steps: 'time_ms: T'"},
    {"--output-dir", "DIR", "write each result into DIR under its input's file name", "-o"},
    {"--compression", "N", "zlib level of the output PNG, 0 to 9 (default: a fast level 1)"},
    {"--format", "F", "the output's type: png, jpeg, tiff or webp (default: its extension)"},
    {"--depth", "D", "write 8 or 16 bits per channel (default: the result's own)"},
    {"--quality", "Q", "JPEG and WebP quality, 1 to 100"},
    kOverwriteOption,
    kNoOverwriteOption,
    {"--help", "", "show this help", "-h"},
};

struct Step {
  const EffectCommand* command = nullptr;
  EffectSettings settings;
};

// When `help` is set the parse stopped early, so `run` and `steps` are not filled in and must not
// be used.
struct ChainRequest {
  EffectRequest run;  // files and the options of the whole run; settings is the first step's
  std::vector<Step> steps;
  bool help = false;
};

// The steps from `first` on, each an effect name and its options up to the next ':'.
bool ParseSteps(std::span<const std::string> args, size_t first, ChainRequest* request,
                std::string* error) {
  // The bound is <= rather than < so that a trailing ':' is caught: for 'equalize :' with first =
  // 0, begin moves from 0 to 2, which equals args.size(), and the empty step is refused. Without
  // the ':' the step ends at args.size() and begin goes one past it, which ends the loop.
  for (size_t begin = first; begin <= args.size();) {
    size_t end = begin;
    while (end < args.size() && args[end] != kStepSeparator) ++end;
    if (begin == end) {
      *error = "an empty step: every ':' must stand between two effects";
      return false;
    }
    Step step;
    step.command = FindEffectCommand(args[begin]);
    if (step.command == nullptr) {
      *error = "'" + args[begin] + "' is no effect" + DidYouMean(args[begin], EffectNames()) +
               "; each step starts with one (see 'rawfx --help')";
      return false;
    }
    std::string reason;
    // The subspan leaves out the effect's name and the ':'. For 'exposure --exposure 2 :' with
    // begin = 0 and end = 3 it takes 3 - 0 - 1 = 2 words.
    if (!ParseEffectStep(*step.command, args.subspan(begin + 1, end - begin - 1), &step.settings,
                         &reason)) {
      *error = "step " + std::to_string(request->steps.size() + 1) + " (" +
               std::string(step.command->name) + "): " + reason;
      return false;
    }
    request->steps.push_back(std::move(step));
    begin = end + 1;
  }
  return true;
}

// --threads, --compression, --format, --depth, --quality, --time and the overwrite policy.
bool ParseChainRunOptions(const ParsedArgs& parsed, EffectRequest* run, std::string* error) {
  if (!ParseOverwritePolicy(parsed, &run->overwrite, error)) return false;
  // Leaves `out` as it was when the option is absent, so the value already in the request stands.
  auto whole = [&](const char* option, int max, int* out) {
    const std::string* text = parsed.Value(option);
    if (text == nullptr) return true;
    const auto n = ParseInteger(*text, 0, max);
    if (!n) {
      *error = std::string(option) + " expects a whole number from 0 to " + std::to_string(max) +
               ", not " + Shown(*text);
      return false;
    }
    *out = static_cast<int>(*n);
    return true;
  };
  if (!ParseThreadsOption(parsed, &run->threads, error) ||
      !whole("--compression", kMaxCompression, &run->compression)) {
    return false;
  }
  if (const std::string* pixels = parsed.Value("--max-pixels")) {
    const auto n = ParseMaxPixels(*pixels, error);
    if (!n) return false;
    SetMaxImagePixels(*n);  // for the whole process, as the files are read
  }
  if (const std::string* format = parsed.Value("--format")) {
    run->format = ParseFileFormat(*format);
    if (!run->format) {
      *error = "unknown --format '" + *format + "'; choose " + FileFormatNames();
      return false;
    }
  }
  if (const std::string* depth = parsed.Value("--depth")) {
    if (*depth != "8" && *depth != "16") {
      *error = "--depth expects 8 or 16, not '" + *depth + "'";
      return false;
    }
    run->depth = *depth == "8" ? 8 : 16;
  }
  if (!whole("--quality", 100, &run->quality)) return false;
  // `whole` accepts 0, which is no quality, so '--quality 0' passes the range 0 to 100 and is
  // refused here. The Has check keeps a run without the option from being judged by its default.
  if (parsed.Has("--quality") && run->quality < 1) {
    *error = "--quality expects a whole number from 1 to 100";
    return false;
  }
  run->time = parsed.Has("--time");
  return true;
}

// INPUT OUTPUT before the first step, or with -o DIR one or more inputs.
bool ParseChainFiles(const ParsedArgs& parsed, EffectRequest* run, std::string* error) {
  const std::vector<std::string>& files = parsed.positionals;
  // With a folder every positional is an input and run->output is left alone; PlanOutputs derives
  // the names. Without one exactly two words are taken, so a third is not mistaken for another
  // input.
  if (const std::string* dir = parsed.Value("--output-dir")) {
    run->outputDir = *dir;
    if (files.empty()) {
      *error =
          "no input file given (with -o DIR, name one or more INPUT files before the "
          "first step)";
      return false;
    }
    run->inputs = files;
    return true;
  }
  if (files.size() != 2) {
    *error = files.size() < 2 ? "expected INPUT OUTPUT before the first step"
                              : "too many files before the first step; give INPUT "
                                "OUTPUT, or several inputs with -o DIR";
    return false;
  }
  run->inputs = {files[0]};
  run->output = files[1];
  return true;
}

// With no effect named, the word meant as the first step is most likely a misspelt one: a
// word near an effect's name that is no file there. Chain options' values are skipped.
std::string MisspeltFirstStep(std::span<const std::string> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.starts_with("-")) {
      for (const OptionInfo& option : kChainOptions) {
        // Steps over the option's value, so that '-o equalise' is not taken for a misspelt effect;
        // an option without a value name, such as --time, has nothing to step over.
        if ((arg == option.name || arg == option.alias) && !option.valueName.empty()) ++i;
      }
      continue;
    }
    // An existing file is an input whatever its name resembles. The error_code overload makes a
    // failing lookup count as not existing instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(arg, ec)) continue;
    if (std::string guess = DidYouMean(arg, EffectNames()); !guess.empty()) {
      return "'" + arg + "' is no effect" + guess + "; name the first step after the files";
    }
  }
  return "";
}

// Splits the command line at the first effect name: before it the chain's options and files,
// from it on the steps, separated by ':' words.
bool ParseChain(std::span<const std::string> args, ChainRequest* request, std::string* error) {
  size_t first = 0;
  while (first < args.size() && FindEffectCommand(args[first]) == nullptr) ++first;
  // With no effect found `first` equals args.size(), so all words count as options and files
  // below. The spelling is tried before ParseArgs, so its hint wins over a complaint about the
  // number of files.
  if (first == args.size()) {
    if (std::string misspelt = MisspeltFirstStep(args); !misspelt.empty()) {
      *error = misspelt;
      return false;
    }
  }
  ParsedArgs parsed;
  if (!ParseArgs(args.subspan(0, first), kChainOptions, &parsed, error)) return false;
  // Comes before the test for a missing step, so 'rawfx chain --help' works on its own.
  if (parsed.Has("--help")) {
    request->help = true;
    return true;
  }
  if (first == args.size()) {
    *error =
        "no step given; name an effect after the files (for example 'equalize : exposure "
        "--exposure 2')";
    return false;
  }
  if (!ParseSteps(args, first, request, error)) return false;

  std::optional<LayoutChoice> layout;
  if (const std::string* text = parsed.Value("--layout")) {
    layout = ParseLayout(*text);
    if (!layout) {
      *error = "unknown layout '" + *text + "'; choose " + EverydayLayoutNames() +
               ", or a layout name listed by 'rawfx layouts'";
      return false;
    }
  }
  if (!ParseChainRunOptions(parsed, &request->run, error) ||
      !ParseChainFiles(parsed, &request->run, error) ||
      !CheckSettingsApply(request->run, OutputNamesOf(request->run), error)) {
    return false;
  }
  // Runs after the steps are parsed: a step whose layout is still kNative takes the chain's, and a
  // step with another layout keeps its own.
  for (Step& step : request->steps) {
    if (layout && step.settings.layout.kind == LayoutChoice::Kind::kNative) {
      step.settings.layout = *layout;
    }
  }
  return true;
}

std::string ChainHelp() {
  return "usage: rawfx chain [OPTIONS] INPUT OUTPUT EFFECT [OPTIONS] [: EFFECT "
         "[OPTIONS]]...\n"
         "       rawfx chain [OPTIONS] -o DIR INPUT... EFFECT [OPTIONS] [: EFFECT "
         "[OPTIONS]]...\n\n" +
         WrapText(
             "Runs several effects one after the other on each input, in memory: each step's "
             "result is the next step's source, and only the last is written. Each step is an "
             "effect subcommand with its own options, exactly as 'rawfx EFFECT' takes them "
             "(--mask, --mask-from-keep, --layout, --in-place, --async), but without files; "
             "the steps are separated by ':' words. The options of the whole run come before "
             "the files. A file named like an effect is written ./NAME.",
             79) +
         "\nOptions of the chain:\n" + FormatOptionHelp(kChainOptions) + "\n" +
         WrapText(std::string(kOverwriteRule) + " " + std::string(kOutputFolderRule), 79) +
         "\nExample:\n"
         "  rawfx chain in.png out.png equalize : exposure --exposure 2 : rank-order --type "
         "median\n";
}

}  // namespace

// Stands outside the unnamed namespaces because chain.h declares it for other files; the span
// views a static array, so it stays valid for the whole run.
std::span<const OptionInfo> ChainOptions() { return kChainOptions; }

namespace {

std::string StepName(const std::vector<Step>& steps, size_t i) {
  return "step " + std::to_string(i + 1) + " (" + std::string(steps[i].command->name) + ")";
}

// The steps' effects over the inputs of a chain: each file read, run through every step in
// memory, written and reported in turn, with what the files share.
class ChainRun {
 public:
  // Keeps references to its arguments, so they must outlive it; RunChain gives it a scope of its
  // own inside theirs.
  ChainRun(const EffectRequest& run, const std::vector<Step>& steps,
           const std::vector<std::unique_ptr<EffectInstance>>& effects, const OutputPlan& plan,
           const OutputFolder& folder)
      : run_(run),
        steps_(steps),
        effects_(effects),
        plan_(plan),
        folder_(folder),
        batch_(!run.outputDir.empty()),
        notesShown_(steps.size(), false) {}

  // False when the file failed; the reason has been printed.
  bool File(size_t f) {
    const std::string& input = run_.inputs[f];
    label_ = fs::path(input).filename().string();
    // The index counts all inputs, including those the plan keeps, so with the second of three
    // kept the line goes from 1/3 to 3/3.
    progress_.Show(f + 1, run_.inputs.size(), label_);
    Image image;
    PngMetadata metadata;
    double totalMs = 0;
    if (!Read(input, &image, &metadata) || !RunSteps(&image, &totalMs) ||
        !Write(f, &image, metadata)) {
      return false;
    }
    if (run_.time) ReportTime(totalMs);
    return true;
  }

  void Finish() { progress_.Clear(); }

 private:
  void Report(const std::string& message, bool withFile) {
    progress_.Clear();
    const std::string where = batch_ && withFile ? label_ + ": " : "";
    std::fprintf(stderr, "rawfx: chain: %s%s\n", where.c_str(), message.c_str());
  }

  void ReportTime(double ms) { progress_.PrintTime(ms, batch_, label_); }

  bool Read(const std::string& input, Image* image, PngMetadata* metadata) {
    if (!ReadImage(input, image, &error_, metadata, &report_)) {
      Report(error_ + UnmatchedPatternHint(input), false);
      return false;
    }
    for (const std::string& note : report_.notes) Report("note: " + note, true);
    return true;
  }

  // Each step's result becomes the next step's source; `totalMs` sums the calls' medians.
  bool RunSteps(Image* image, double* totalMs) {
    for (size_t i = 0; i < steps_.size(); ++i) {
      EffectInstance& effect = *effects_[i];
      // Warned once for each step and image size: insert().second is false when the same triple
      // was already there, so fifty inputs of one size give at most one warning per step.
      if (const std::string warning = effect.MaskSizeWarning(*image);
          !warning.empty() && warnedSizes_.insert({i, image->width(), image->height()}).second) {
        Report("warning: " + StepName(steps_, i) + ": " + warning, true);
      }
      Image result;
      std::vector<double> times;
      bool ran = false;
      // Caught here so that an image too large for memory fails as one file and the batch goes on
      // with the next.
      try {
        // The source is handed over by move, so `image` holds nothing usable until the result is
        // moved back in at the end of the step; a failure returns at once, and File then skips
        // Write.
        ran = effect.Run(std::move(*image), &result, &times, &error_);
      } catch (const std::bad_alloc&) {
        error_ = "out of memory: the result could not be allocated";
        ran = false;
      }
      if (!ran) {
        Report(StepName(steps_, i) + ": " + error_, true);
        return false;
      }
      // Asked after a successful call and shown once per step for the whole run; a step that
      // failed leaves the flag unset, so the notes can still come with a later file.
      if (!notesShown_[i]) {
        for (const std::string& note : effect.ClampNotes()) {
          Report("note: " + StepName(steps_, i) + ": " + note, true);
        }
        notesShown_[i] = true;
      }
      *totalMs += MedianMs(times);
      *image = std::move(result);  // the source's memory is free for the next step
    }
    return true;
  }

  bool Write(size_t f, Image* image, const PngMetadata& metadata) {
    std::string fitNotes;
    // Adapts the image in place to the output's format and depth, so it has to come before
    // WriteImage.
    FitToFormat(image, plan_.formats[f], run_.depth, &fitNotes);
    if (!fitNotes.empty()) Report("note: " + fitNotes, true);
    ImageWriteOptions options = WriteOptionsOf(run_, plan_.formats[f], &metadata);
    // A lossless WebP input stays lossless when no quality is asked for.
    options.lossless = report_.lossless && report_.format == FileFormat::kWebp;
    if (!WriteImage(plan_.paths[f], *image, &error_, options)) {
      Report(error_, false);
      return false;
    }
    folder_.Written();
    return true;
  }

  const EffectRequest& run_;
  // Filled by Read and used again by Write for the lossless choice, so File must call them in that
  // order.
  ReadReport report_;  // of the file being run
  const std::vector<Step>& steps_;
  const std::vector<std::unique_ptr<EffectInstance>>& effects_;
  const OutputPlan& plan_;
  const OutputFolder& folder_;
  const bool batch_;
  std::vector<bool> notesShown_;
  std::set<std::tuple<size_t, int32_t, int32_t>> warnedSizes_;
  Progress progress_{stderr};
  std::string label_, error_;  // of the file being run
};

int ChainFailure(const std::string& message, int code) {
  std::fprintf(stderr, "rawfx: chain: %s\n", message.c_str());
  if (code == kExitUsage) std::fprintf(stderr, "(see 'rawfx help chain')\n");
  return code;
}

}  // namespace

int RunChain(std::span<const std::string> args) {
  ChainRequest request;
  std::string error;
  if (!ParseChain(args, &request, &error)) return ChainFailure(error, kExitUsage);
  if (request.help) {
    std::fputs(ChainHelp().c_str(), stdout);
    return kExitOk;
  }
  std::vector<Step>& steps = request.steps;
  EffectRequest& run = request.run;
  // The steps' settings are moved out, the first into run.settings and the others into `later`,
  // since PlanOutputs takes them in that form to check the files they read. From here on `steps`
  // serves only for the commands and their names.
  run.settings = std::move(steps[0].settings);
  std::vector<EffectSettings> later;
  for (size_t i = 1; i < steps.size(); ++i) later.push_back(std::move(steps[i].settings));

  OutputPlan plan;
  int code = kExitOk;
  const OutputFolder folder(run.outputDir);
  if (!PlanOutputs(run, TerminalQuestion("chain"), &plan, &error, &code, later)) {
    return ChainFailure(error, code);
  }
  // Every step's settings, in order, at stable addresses: the instances keep references.
  std::vector<EffectSettings*> settings = {&run.settings};
  // Adding to `later` after this could move its elements and leave the pointers dangling.
  for (EffectSettings& s : later) settings.push_back(&s);
  // Loaded before the session opens, so an unreadable mask or table fails without starting the
  // runtime.
  for (size_t i = 0; i < settings.size(); ++i) {
    if (!LoadSettingsFiles(settings[i], &error)) {
      return ChainFailure(StepName(steps, i) + ": " + error, kExitFailure);
    }
  }

  // Declared before `effects`, so that on an early return the instances are destroyed while the
  // session still lives.
  std::unique_ptr<Session> session = Session::Open(&error);
  if (!session) return ChainFailure(error, kExitFailure);
  if (run.threads > 0) rawcompanion::SetThreadCount(run.threads);
  std::vector<std::unique_ptr<EffectInstance>> effects;
  for (size_t i = 0; i < steps.size(); ++i) {
    int exitCode = kExitOk;
    effects.push_back(
        EffectInstance::Create(*session, *steps[i].command, *settings[i], &error, &exitCode));
    if (!effects.back()) return ChainFailure(StepName(steps, i) + ": " + error, exitCode);
  }

  size_t failures = 0;
  {
    ChainRun chain(run, steps, effects, plan, folder);
    for (size_t f = 0; f < run.inputs.size(); ++f) {
      if (!plan.kept[f]) failures += chain.File(f) ? 0 : 1;
    }
    chain.Finish();
  }
  ReportWritten("chain", run, plan, failures);
  // The instances must be gone before Unreleased is asked, or what they still hold could be
  // reported. After a failed file a leak is not reported, as the run already ends in failure.
  effects.clear();
  if (const std::string leak = session->Unreleased(); !leak.empty() && failures == 0) {
    return ChainFailure("internal error: " + leak, kExitFailure);
  }
  return failures == 0 ? kExitOk : kExitFailure;
}

}  // namespace rawcli
