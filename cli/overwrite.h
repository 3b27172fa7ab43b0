// Whether an output may be written where the user named it: its folder must be there and
// writable, and a file already there is replaced only when the user says so (--overwrite, or
// "y" at the terminal), kept with --no-overwrite, and otherwise the run is refused before
// anything is computed. Every command that writes a file the user names asks here.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace rawcli {

enum class OverwritePolicy {
  kAsk,      // neither option: ask at the terminal, refuse without one
  kReplace,  // --overwrite, -y
  kKeep,     // --no-overwrite, -n: leave the file as it is and go on with the others
};

// The rows of every such command's option table, so that its help, the man page and the
// completion say the same.
inline constexpr OptionInfo kOverwriteOption = {
    "--overwrite", "", "replace output files that are already there, without asking", "-y"};
inline constexpr OptionInfo kNoOverwriteOption = {
    "--no-overwrite", "",
    "keep output files that are already there and write only the others (resumes an "
    "interrupted -o DIR run)",
    "-n"};

// The rule in words, for the help texts and the man page.
inline constexpr std::string_view kOverwriteRule =
    "An output file that is already there is replaced only with --overwrite (-y) or a y to "
    "the question rawfx asks on a terminal; --no-overwrite (-n) keeps it and writes the rest "
    "(an interrupted -o DIR run resumes). With neither, and no terminal, the run is refused "
    "before it starts. Standard output, devices and pipes are written as they are.";
inline constexpr std::string_view kOutputFolderRule =
    "-o DIR makes the folder and any missing above it (removed again if nothing was written "
    "into it); the folder of a single output must exist.";

// The policy the parsed options ask for; both options at once are a usage error.
bool ParseOverwritePolicy(const ParsedArgs& parsed, OverwritePolicy* policy, std::string* error);

// A regular file is there (behind any symbolic links): writing would lose what it holds.
// Standard output ("-"), devices, pipes and folders are not such files.
bool IsExistingFile(const std::string& path);

// Whether a file can be made at `path`, checked before anything runs so that a run does not
// compute a result it cannot put down: the folder the file lands in (behind symbolic links) is
// there, is a folder and may be written, and the output, if there, is no folder and may be
// written. Devices and pipes are written as they are and pass. `error` reads
// "cannot write 'PATH': REASON".
bool CheckWritable(const std::string& path, std::string* error);

// The question for one existing file, on `prompt`, with the answer read as a line from
// `answer`: yes only for an answer starting with "y" or "Y"; an empty line or the end of the
// input is no.
bool AskToReplace(const std::string& command, const std::string& path, std::FILE* prompt,
                  std::FILE* answer);

// Asks whether to replace an existing `path`; nullopt when there is nobody to ask.
using ReplaceQuestion = std::function<std::optional<bool>(const std::string& path)>;

// The question asked on the user's terminal: the prompt on standard error, the answer from
// /dev/tty (standard input may be the image). There is a terminal only when standard error
// is one, so that the prompt is seen, and /dev/tty opens.
ReplaceQuestion TerminalQuestion(const std::string& command);

// For each output, whether to keep the file that is there instead of writing it. With kAsk,
// each existing file is put to `ask`; when nobody can be asked the run is refused (false,
// with `error` naming the files and --overwrite).
bool DecideExistingOutputs(const std::vector<std::string>& outputs, OverwritePolicy policy,
                           const ReplaceQuestion& ask, std::vector<bool>* keep, std::string* error);

}  // namespace rawcli
