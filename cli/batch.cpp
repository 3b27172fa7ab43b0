#include "cli/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "cli/effect_runner.h"
#include "cli/errno_words.h"
#include "cli/image_io.h"
#include "cli/png_io.h"
#include "cli/row_source.h"
#include "cli/session.h"
#include "cli/shown.h"
#include "cli/stage_clock.h"
#include "cli/strip_pipeline.h"
#include "cli/strip_writer.h"
#include "companion/companion.h"

namespace rawcli {
namespace fs = std::filesystem;

// Whether the stream is a terminal is decided once, here; when it is not, Show prints nothing,
// shown_ stays false and Clear has nothing to erase, so no escape codes reach a log file.
Progress::Progress(std::FILE* stream) : stream_(stream), terminal_(isatty(fileno(stream)) != 0) {}

Progress::~Progress() { Clear(); }

void Progress::Show(size_t index, size_t count, const std::string& label) {
  if (!terminal_) return;
  // The carriage return goes back over the previous label and the escape at the end erases what is
  // left of it, so a short name after a long one leaves no tail. There is no newline, hence the
  // flush.
  std::fprintf(stream_, "\r[%zu/%zu] %s\x1b[K", index, count, label.c_str());
  std::fflush(stream_);
  shown_ = true;
}

void Progress::Clear() {
  // Makes repeated calls harmless: Report, PrintTime, Finish and the destructor may each clear
  // without knowing who did so before.
  if (!shown_) return;
  std::fprintf(stream_, "\r\x1b[K");
  std::fflush(stream_);
  shown_ = false;
}

// The progress line goes first, since its stream and standard output may be the same terminal and
// the time would otherwise be appended to the label. A time of 12.3456 prints as "time_ms:
// 12.346", followed in a batch by the file's name.
void Progress::PrintTime(double ms, bool batch, const std::string& label) {
  Clear();
  const std::string which = batch ? " " + label : "";
  std::printf("time_ms: %.3f%s\n", ms, which.c_str());
  std::fflush(stdout);
}

OutputFolder::OutputFolder(const std::string& dir) {
  std::error_code ec;
  for (fs::path folder = dir; !folder.empty() && !fs::exists(folder, ec);
       folder = folder.parent_path()) {
    missing_.push_back(folder.string());
  }
}

OutputFolder::~OutputFolder() {
  if (written_) return;
  // Only an empty folder goes: remove() refuses any other, and a parent holding something
  // that is not the run's stays with it.
  for (const std::string& folder : missing_) {
    std::error_code ec;
    fs::remove(folder, ec);
  }
}

std::string UnmatchedPatternHint(const std::string& input) {
  std::error_code ec;
  // A file that exists under a name with brackets or stars, such as "scan[1].png", was not a
  // failed pattern, so it gets no hint. The hint begins with a space because callers append it to
  // their message.
  if (input.find_first_of("*?[") == std::string::npos || fs::exists(input, ec)) return {};
  return " (a shell pattern that matched no file stays as it was typed)";
}

namespace {

// Files are the same when they are one file on disk, whatever names lead to it (hard links,
// symbolic links, "sub/../a.png"); a file still to be made is known by the path it will be
// made at, behind any symbolic links already pointing there.
std::string FileKey(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link and its target give the same device and inode. The
  // prefixes "inode " and "path " keep the two kinds of key from ever being equal.
  if (stat(path.c_str(), &st) == 0) {
    return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  std::error_code ec;
  const fs::path target = FinalTarget(path);
  // weakly_canonical resolves the part of the path that exists and normalises the rest, so
  // "new/../a.png" and "a.png" compare alike before either is made. If it fails, the unresolved
  // target serves as the key.
  const fs::path resolved = fs::weakly_canonical(target, ec);
  return "path " + (ec ? target : resolved).string();
}

// The type of each output: --format, else the extension, else PNG for standard output.
bool PlanFormat(const EffectRequest& request, const std::string& output, FileFormat* format,
                std::string* error) {
  // The order is the precedence: with --format png an output named "a.jpg" is written as PNG.
  if (request.format) {
    *format = *request.format;
  } else if (std::optional<FileFormat> named = FormatOfExtension(output)) {
    *format = *named;
  } else if (output == kStdioName) {
    *format = FileFormat::kPng;
  } else {
    const std::string extension = fs::path(output).extension().string();
    *error = "cannot write '" + output + "': " +
             (extension.empty() ? std::string("the name has no extension")
                                : "'" + extension + "' is no image type rawfx writes") +
             "; name it .png, .jpg, .tif or .webp, or choose one with --format (" +
             FileFormatNames() + ")";
    return false;
  }
  // Checked once the format is known, since it may come from the extension rather than from
  // --format. The message knows two 8-bit formats; a third would be reported as WebP unless it is
  // given its own name here.
  if (request.depth == 16 && !Holds16Bits(*format)) {
    *error = std::string("--depth 16: ") + (*format == FileFormat::kJpeg ? "JPEG" : "WebP") +
             " holds 8 bits per channel; write PNG or TIFF for 16 bits";
    return false;
  }
  return true;
}

// A file the run reads, as the messages name it.
struct ReadFile {
  std::string what;  // "input", "mask", "table"
  std::string path;
  // From FileKey; left empty for standard input, which therefore never equals the key of an
  // output.
  std::string key;
};

}  // namespace

// The metadata is borrowed, not copied: it must outlive the returned options.
ImageWriteOptions WriteOptionsOf(const EffectRequest& request, FileFormat format,
                                 const PngMetadata* metadata) {
  ImageWriteOptions options;
  options.format = format;
  options.compression = request.compression;
  options.quality = request.quality;
  options.threads = request.threads;
  options.metadata = metadata;
  return options;
}

namespace {

// Standard input can feed one file of a single-file run, and only from a redirection.
bool CheckStandardInput(const EffectRequest& request,
                        const std::vector<const EffectSettings*>& steps, std::string* error) {
  // The inputs and the masks of every step draw on the same stream, so they are counted together:
  // "-" as both input and mask makes two and is refused.
  size_t stdinReaders =
      static_cast<size_t>(std::count(request.inputs.begin(), request.inputs.end(), kStdioName));
  for (const EffectSettings* step : steps) stdinReaders += step->maskPath == kStdioName ? 1 : 0;
  if (!request.outputDir.empty() && stdinReaders > 0) {
    *error = "'-' (standard input) cannot be used with -o DIR; name the input files";
    return false;
  }
  if (stdinReaders > 1) {
    *error = "standard input can be read only once; name a file for the mask or the input";
    return false;
  }
  if (stdinReaders > 0 && isatty(STDIN_FILENO) != 0) {
    *error = "standard input is a terminal; redirect a PNG file into it ('< in.png')";
    return false;
  }
  return true;
}

// In a batch each input's file name inside DIR (with --format's extension), once each.
bool NameOutputs(const EffectRequest& request, std::vector<std::string>* outputs,
                 std::string* error) {
  if (request.outputDir.empty()) {
    outputs->push_back(request.output);
    return true;
  }
  std::map<std::string, std::string> seen;
  for (const std::string& input : request.inputs) {
    fs::path file = fs::path(input).filename();
    // The emptiness test matters: replace_extension would turn an empty name into a bare ".png",
    // which would slip past the check below.
    if (request.format && !file.empty()) file.replace_extension(ExtensionOf(*request.format));
    const std::string name = file.string();
    if (name.empty()) {
      *error = "'" + input + "' does not name a file";
      return false;
    }
    // emplace keeps the earlier entry, so it->second is the first input that claimed the name.
    // With --format png, "a.tif" and "a.jpg" both become "a.png" and are refused, as are "x/a.png"
    // and "y/a.png", or one input given twice.
    if (auto [it, fresh] = seen.emplace(name, input); !fresh) {
      *error = "'" + it->second + "' and '" + input + "' would both be written to '" +
               (fs::path(request.outputDir) / name).string() + "'";
      return false;
    }
    outputs->push_back((fs::path(request.outputDir) / name).string());
  }
  return true;
}

// Every file the run reads: the inputs, then each step's mask and tables.
std::vector<ReadFile> FilesRead(const EffectRequest& request,
                                const std::vector<const EffectSettings*>& steps) {
  std::vector<ReadFile> reads;
  for (const std::string& input : request.inputs) reads.push_back({"input", input, {}});
  for (const EffectSettings* step : steps) {
    const EffectSettings& s = *step;
    if (!s.maskPath.empty()) reads.push_back({"mask", s.maskPath, {}});
    for (const std::string* table : {&s.tablePath, &s.redPath, &s.greenPath, &s.bluePath}) {
      if (!table->empty()) reads.push_back({"table", *table, {}});
    }
  }
  for (ReadFile& read : reads) {
    // Standard input has no path to look up; a file that happens to be called "-" must not be
    // taken for it.
    if (read.path != kStdioName) read.key = FileKey(read.path);
  }
  return reads;
}

// Standard output takes a result only from a redirection and without --time on it.
bool PlanStandardOutput(const EffectRequest& request, std::vector<FileFormat>* formats,
                        std::string* error) {
  FileFormat format = FileFormat::kPng;
  if (!PlanFormat(request, kStdioName, &format, error)) return false;
  formats->push_back(format);
  if (request.time) {
    *error = "--time prints on standard output; it cannot be used with '-' as the output";
    return false;
  }
  if (isatty(STDOUT_FILENO) != 0) {
    *error =
        "standard output is a terminal; redirect it to a file ('> out.png') or name "
        "the output file";
    return false;
  }
  return true;
}

// The output is held against every file the run reads, not just its own input: in a batch, the
// first result could otherwise destroy an input still waiting its turn. With input "in/a.png" and
// "in" as the output folder, the result is "in/a.png" again and is refused.
bool PlanOutputFile(const EffectRequest& request, const std::string& output,
                    const std::vector<ReadFile>& reads, std::vector<FileFormat>* formats,
                    std::string* error) {
  const std::string key = FileKey(output);
  for (const ReadFile& read : reads) {
    if (read.key != key) continue;
    *error =
        (!request.outputDir.empty() ? "the result '" + output + "'" : std::string("the result")) +
        " would overwrite the " + read.what + " '" + read.path + "'";
    return false;
  }
  FileFormat format = FileFormat::kPng;
  if (!PlanFormat(request, output, &format, error)) return false;
  formats->push_back(format);
  return true;
}

// The -o folder with any parents it lacks; a single output's folder is never made, as a
// misspelt folder would otherwise quietly become a new one.
bool MakeOutputFolder(const std::string& dir, std::string* error) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
    *error = "cannot use '" + dir + "' as the output folder: it is a file, not a folder";
    return false;
  }
  fs::create_directories(dir, ec);
  if (ec) {
    *error = "cannot make the output folder '" + dir + "': " + ErrnoWords(ec.value());
    return false;
  }
  return true;
}

}  // namespace

bool PlanOutputs(const EffectRequest& request, const ReplaceQuestion& ask, OutputPlan* plan,
                 std::string* error, int* exitCode, std::span<const EffectSettings> moreSteps) {
  *exitCode = kExitUsage;
  std::vector<const EffectSettings*> steps = {&request.settings};
  for (const EffectSettings& step : moreSteps) steps.push_back(&step);
  if (!CheckStandardInput(request, steps, error) || !NameOutputs(request, &plan->paths, error)) {
    return false;
  }
  const std::vector<ReadFile> reads = FilesRead(request, steps);
  for (const std::string& output : plan->paths) {
    const bool planned = output == kStdioName
                             ? PlanStandardOutput(request, &plan->formats, error)
                             : PlanOutputFile(request, output, reads, &plan->formats, error);
    if (!planned) return false;
  }
  *exitCode = kExitFailure;
  if (!request.outputDir.empty() && !MakeOutputFolder(request.outputDir, error)) return false;
  // A file that is to be kept need not be writable: a finished batch resumes in a folder
  // that has since been locked.
  for (const std::string& output : plan->paths) {
    const bool keeping = request.overwrite == OverwritePolicy::kKeep && IsExistingFile(output);
    if (!keeping && !CheckWritable(output, error)) return false;
  }
  *exitCode = kExitUsage;
  return DecideExistingOutputs(plan->paths, request.overwrite, ask, &plan->kept, error);
}

void ReportWritten(std::string_view command, const EffectRequest& request, const OutputPlan& plan,
                   size_t failures) {
  const std::string name(command);
  const size_t count = plan.paths.size(), kept = plan.Kept();
  if (request.outputDir.empty()) {
    if (kept > 0) {
      std::fprintf(stderr, "rawfx: %s: '%s' already exists; it was kept as it was\n", name.c_str(),
                   plan.paths[0].c_str());
    }
    return;
  }
  // Said for a batch of one too: a batch split over parallel jobs adds its jobs' lines up.
  const std::string skipped =
      kept == 0 ? "" : ", " + std::to_string(kept) + " skipped (already there)";
  std::fprintf(stderr, "rawfx: %s: %zu of %zu files written to %s%s\n", name.c_str(),
               count - failures - kept, count, request.outputDir.c_str(), skipped.c_str());
}

namespace {

// One effect over the inputs of a run: each file read, run, written and reported in turn, with
// what the files share (the progress line, the stage clock, what is said only once).
class EffectRun {
 public:
  EffectRun(const EffectRequest& request, EffectInstance& effect, const OutputPlan& plan,
            const OutputFolder& folder)
      : name_(request.command->name),
        request_(request),
        effect_(effect),
        plan_(plan),
        folder_(folder),
        batch_(!request.outputDir.empty()) {}

  // False when the file failed; the reason has been printed.
  bool File(size_t i) {
    const std::string& input = request_.inputs[i];
    const size_t count = request_.inputs.size();
    label_ = fs::path(input).filename().string();
    progress_.Show(i + 1, count, label_);
    // (Built by appending: g++ 12 misreads a chain of + here as an overlapping copy.)
    std::string stage = "[";
    stage.append(std::to_string(i + 1)).append("/").append(std::to_string(count));
    stage.append("] ").append(label_).append(": ");
    stage_ = std::move(stage);

    // Strip by strip where the effect allows it; --repeat and --time measure calls on the
    // whole image, so they keep the whole-image run.
    if (int32_t halo = 0; effect_.RunsOnStrips(&halo) && StripsAllowed() &&
                          request_.settings.repeat == 1 && !request_.time) {
      return Stream(i);
    }
    Image image;
    PngMetadata metadata;
    Image result;
    std::vector<double> times;
    if (!Read(input, &image, &metadata) || !Run(std::move(image), &result, &times) ||
        !Write(i, &result, metadata)) {
      return false;
    }
    if (request_.time) ReportTime(MedianMs(times));
    return true;
  }

  void Finish() { progress_.Clear(); }

 private:
  // Every line carries the command; lines about the effect's work carry the file too in a
  // batch (read and write errors name their file themselves).
  void Report(const std::string& message, bool withFile) {
    // The clock and the progress line share standard error with the message, so both are ended
    // before it is printed.
    clock_.End();
    progress_.Clear();
    const std::string where = batch_ && withFile ? label_ + ": " : "";
    std::fprintf(stderr, "rawfx: %s: %s%s\n", name_.c_str(), where.c_str(), message.c_str());
  }

  void ReportTime(double ms) { progress_.PrintTime(ms, batch_, label_); }

  bool Read(const std::string& input, Image* image, PngMetadata* metadata) {
    clock_.Begin(stage_ + "decoding");
    if (!ReadImage(input, image, &error_, metadata, &report_)) {
      Report(error_ + UnmatchedPatternHint(input), false);
      return false;
    }
    ReportOpened(image->width(), image->height());
    return true;
  }

  // The notes of reading, and the mask's size warning once for each size of image.
  void ReportOpened(int32_t width, int32_t height) {
    for (const std::string& note : report_.notes) Report("note: " + note, true);
    if (const std::string warning = effect_.MaskSizeWarning(width, height);
        !warning.empty() && warnedSizes_.insert({width, height}).second) {
      Report("warning: " + warning, true);
    }
  }

  // Reads, runs and writes one file strip by strip (strip_pipeline.h): the same result, the
  // same messages, and a file found damaged in its last rows is refused before anything is
  // written.
  bool Stream(size_t i) {
    const std::string& input = request_.inputs[i];
    PngMetadata metadata;
    std::vector<double> times;
    clock_.Begin(stage_ + "decoding");
    std::unique_ptr<RowSource> source = OpenRowSource(input, &metadata, &report_, &error_);
    if (!source) {
      Report(error_ + UnmatchedPatternHint(input), false);
      return false;
    }
    ReportOpened(source->width(), source->height());
    clock_.Begin(stage_ + name_);
    ImageWriteOptions options = WriteOptionsOf(request_, plan_.formats[i], &metadata);
    options.lossless = report_.lossless && report_.format == FileFormat::kWebp;
    ResultRows result(options, plan_.paths[i], source->height(), request_.depth,
                      MetadataBeforePixels(report_.format, options.format));
    const TakeRows take = [&](Image rows) { result.Take(std::move(rows)); };
    StreamOutcome outcome = StreamOutcome::kEffectFailed;
    try {
      outcome = RunOnStrips(effect_, *source, StripRowsFor(*source), take, &times, &error_);
      if (outcome == StreamOutcome::kDone && !source->Finish(&metadata, &error_)) {
        outcome = StreamOutcome::kReadFailed;
      }
    } catch (const std::bad_alloc&) {
      error_ = "out of memory: the result could not be allocated";
    }
    source.reset();
    if (outcome == StreamOutcome::kReadFailed) {
      Report("cannot read " + ShownInput(input) + ": " + error_, false);
      return false;
    }
    if (outcome == StreamOutcome::kEffectFailed) {
      Report(error_, true);
      return false;
    }
    if (!notesShown_) {
      for (const std::string& note : effect_.ClampNotes()) Report("note: " + note, true);
      notesShown_ = true;
    }
    if (!result.fitNotes().empty()) Report("note: " + result.fitNotes(), true);
    clock_.Begin(stage_ + "encoding");
    if (!result.Write(&error_)) {
      Report(error_, false);
      return false;
    }
    clock_.End();
    folder_.Written();
    return true;
  }

  bool Run(Image image, Image* result, std::vector<double>* times) {
    bool ran = false;
    clock_.Begin(stage_ + name_);
    try {
      ran = effect_.Run(std::move(image), result, times, &error_);
    } catch (const std::bad_alloc&) {
      error_ = "out of memory: the result could not be allocated";
    }
    if (!ran) {
      Report(error_, true);
      return false;
    }
    // Shown after the first file the effect succeeds on. The flag is set even when there are no
    // notes, so later files do not ask again.
    if (!notesShown_) {
      for (const std::string& note : effect_.ClampNotes()) Report("note: " + note, true);
      notesShown_ = true;
    }
    return true;
  }

  bool Write(size_t i, Image* result, const PngMetadata& metadata) {
    std::string fitNotes;
    FitToFormat(result, plan_.formats[i], request_.depth, &fitNotes);
    if (!fitNotes.empty()) Report("note: " + fitNotes, true);
    clock_.Begin(stage_ + "encoding");
    ImageWriteOptions options = WriteOptionsOf(request_, plan_.formats[i], &metadata);
    // A lossless WebP input stays lossless when no quality is asked for.
    options.lossless = report_.lossless && report_.format == FileFormat::kWebp;
    if (!WriteImage(plan_.paths[i], *result, &error_, options)) {
      Report(error_, false);
      return false;
    }
    clock_.End();
    folder_.Written();
    return true;
  }

  const std::string name_;
  const EffectRequest& request_;
  EffectInstance& effect_;
  const OutputPlan& plan_;
  const OutputFolder& folder_;
  const bool batch_;
  bool notesShown_ = false;
  std::set<std::pair<int32_t, int32_t>> warnedSizes_;
  Progress progress_{stderr};
  StageClock clock_{stderr};
  std::string label_, stage_, error_;  // of the file being run
  ReadReport report_;                  // of the file being run
};

}  // namespace

int RunEffectCommand(const EffectCommand& command, std::span<const std::string> args) {
  const std::string name(command.name);
  auto fail = [&](const std::string& message, int code) {
    std::fprintf(stderr, "rawfx: %s: %s\n", name.c_str(), message.c_str());
    if (code == kExitUsage) std::fprintf(stderr, "(see 'rawfx help %s')\n", name.c_str());
    return code;
  };

  EffectRequest request;
  std::string error;
  if (!ParseEffectRequest(command, args, &request, &error)) return fail(error, kExitUsage);
  if (request.help) {
    std::fputs(EffectHelp(command).c_str(), stdout);
    return kExitOk;
  }
  OutputPlan plan;
  int code = kExitOk;
  const OutputFolder folder(request.outputDir);
  if (!PlanOutputs(request, TerminalQuestion(name), &plan, &error, &code)) {
    return fail(error, code);
  }
  if (!LoadSettingsFiles(&request.settings, &error)) return fail(error, kExitFailure);

  std::unique_ptr<Session> session = Session::Open(&error);
  if (!session) return fail(error, kExitFailure);
  if (request.threads > 0) rawcompanion::SetThreadCount(request.threads);

  int exitCode = kExitOk;
  std::unique_ptr<EffectInstance> effect =
      EffectInstance::Create(*session, command, request.settings, &error, &exitCode);
  if (!effect) return fail(error, exitCode);

  size_t failures = 0;
  {
    EffectRun run(request, *effect, plan, folder);
    for (size_t i = 0; i < request.inputs.size(); ++i) {
      if (!plan.kept[i]) failures += run.File(i) ? 0 : 1;
    }
    run.Finish();
  }
  ReportWritten(name, request, plan, failures);
  effect.reset();
  if (const std::string leak = session->Unreleased(); !leak.empty() && failures == 0) {
    return fail("internal error: " + leak, kExitFailure);
  }
  return failures == 0 ? kExitOk : kExitFailure;
}

}  // namespace rawcli
