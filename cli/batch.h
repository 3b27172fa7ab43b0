// An effect subcommand from the command line to the files: parse, load the tables and the
// mask, start the runtime, run the effect on each input and write each result, with a
// progress line when stderr is a terminal.
#pragma once

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/effect_commands.h"
#include "cli/image_io.h"
#include "cli/overwrite.h"

namespace rawcli {

// Exit codes of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // an effect, a file or the runtime failed
constexpr int kExitUsage = 2;    // the command line is wrong

int RunEffectCommand(const EffectCommand& command, std::span<const std::string> args);

// What a run writes: for each input its output file, the format it is written in, and
// whether a file already there is kept instead (--no-overwrite, or "no" at the prompt).
struct OutputPlan {
  std::vector<std::string> paths;
  std::vector<FileFormat> formats;
  std::vector<bool> kept;

  size_t Kept() const { return static_cast<size_t>(std::count(kept.begin(), kept.end(), true)); }
};

// The output file of each input and the format it is written in; in a batch the input's file
// name inside DIR, which is made (with its parents).
// Refuses, before anything runs, any output that is a file the run reads (an input, or a mask
// or table of the request's settings or of `moreSteps`): a result written over it would
// destroy it, or be read back as a later input. Refuses as well an output whose folder is
// missing or may not be written, and a file already there that the request's policy does not
// let go (with kAsk, each is put to `ask`). `exitCode` is 2 for a refusal of the command line,
// 1 when a folder is missing or cannot be made or written.
bool PlanOutputs(const EffectRequest& request, const ReplaceQuestion& ask, OutputPlan* plan,
                 std::string* error, int* exitCode, std::span<const EffectSettings> moreSteps = {});

// The closing lines of a run whose plan kept files: in a batch "3 of 5 files written to out,
// 2 skipped (already there)" (also without skips, for more than one input); for a single file
// the note that it was kept.
void ReportWritten(std::string_view command, const EffectRequest& request, const OutputPlan& plan,
                   size_t failures);

// How a run's results are written: the output's format and the run's compression, quality and
// threads, with the input's metadata.
ImageWriteOptions WriteOptionsOf(const EffectRequest& request, FileFormat format,
                                 const PngMetadata* metadata);

// For an input that does not exist and looks like a shell pattern ("*.png"), a note that the
// pattern matched nothing; else empty.
std::string UnmatchedPatternHint(const std::string& input);

// The -o folder of a run: every folder that the run made (the folder and any parents it
// lacked) and wrote nothing into (every input failed, the run was refused, or a pattern
// matched no file) is removed again, so a failed run leaves no trace.
class OutputFolder {
 public:
  explicit OutputFolder(const std::string& dir);  // before PlanOutputs makes it
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  void Written() const { written_ = true; }

 private:
  std::vector<std::string> missing_;  // the folder first, then each parent that is not there
  mutable bool written_ = false;
};

// "[3/10] name.png" on one line that rewrites itself, only when the stream is a terminal.
class Progress {
 public:
  explicit Progress(std::FILE* stream);
  ~Progress();
  void Show(size_t index, size_t count, const std::string& label);
  void Clear();  // before printing anything else on the stream
  // The --time line on standard output, naming the file in a batch.
  void PrintTime(double ms, bool batch, const std::string& label);

 private:
  std::FILE* stream_;
  bool terminal_;
  bool shown_ = false;
};

}  // namespace rawcli
