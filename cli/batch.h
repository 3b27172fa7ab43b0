// An effect subcommand from the command line to the files: parse, load the tables and the
// mask, start the runtime, run the effect on each input and write each result, with a
// progress line when stderr is a terminal.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "cli/effect_commands.h"

namespace rawcli {

// Exit codes of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // an effect, a file or the runtime failed
constexpr int kExitUsage = 2;    // the command line is wrong

int RunEffectCommand(const EffectCommand& command, std::span<const std::string> args);

// "[3/10] name.png" on one line that rewrites itself, only when the stream is a terminal.
class Progress {
 public:
  explicit Progress(std::FILE* stream);
  ~Progress();
  void Show(size_t index, size_t count, const std::string& label);
  void Clear();  // before printing anything else on the stream
 private:
  std::FILE* stream_;
  bool terminal_;
  bool shown_ = false;
};

}  // namespace rawcli
