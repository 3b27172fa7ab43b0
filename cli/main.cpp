// rawfx: the command-line tool. It loads the plugin into a host with the companion, exactly
// as an application would, and drives the effect classes only through the host.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch.h"
#include "cli/chain.h"
#include "cli/demo.h"
#include "cli/effect_commands.h"
#include "cli/image.h"
#include "cli/info.h"
#include "cli/make_sample.h"
#include "cli/options.h"
#include "cli/reference.h"
#include "cli/session.h"
#include "cli/standard_descriptors.h"
#include "cli/temporary_files.h"
#include "cli/usage.h"

namespace {

using rawcli::kExitOk;
using rawcli::kExitUsage;

using CommandFn = int (*)(std::span<const std::string>);

// `run` gets the arguments after the command's name and returns the process's exit code.
struct Command {
  const char* name;
  CommandFn run;
};

// Main and Help look for an effect before they search this table, so a command named like an
// effect could not be reached.
constexpr Command kCommands[] = {
    // clang-format off
    {"chain", rawcli::RunChain},
    {"completion", rawcli::RunCompletion},
    {"demo", rawcli::RunDemo},
    {"info", rawcli::RunInfo},
    {"classes", rawcli::RunClasses},
    {"formats", rawcli::RunFileFormats},
    {"layouts", rawcli::RunLayouts},
    {"make-sample", rawcli::RunMakeSample},
    // clang-format on
};

// Returns a pointer into the constant table, valid for the whole run, or nullptr when no name
// matches exactly.
const Command* FindCommand(const std::string& name) {
  for (const auto& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// Offers effects and commands alike as suggestions. "help" is added by hand because Main handles
// it itself and it has no row in kCommands.
int UnknownCommand(const std::string& name) {
  std::vector<std::string_view> names = rawcli::EffectNames();
  for (const auto& command : kCommands) names.push_back(command.name);
  names.push_back("help");
  std::fprintf(stderr, "rawfx: '%s' is not a command or an effect%s (see 'rawfx --help')\n",
               name.c_str(), rawcli::DidYouMean(name, names).c_str());
  return kExitUsage;
}

// Help that was asked for goes to standard output with kExitOk; a wrong request goes to standard
// error with kExitUsage.
int Help(std::span<const std::string> args) {
  if (args.empty()) {
    std::fputs(rawcli::GeneralHelp().c_str(), stdout);
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--man") {
    std::fputs(rawcli::ManPage().c_str(), stdout);
    return kExitOk;
  }
  if (args.size() > 1) {
    std::fprintf(stderr, "rawfx: help: name one command or effect\n");
    return kExitUsage;
  }
  if (const auto* effect = rawcli::FindEffectCommand(args[0])) {
    std::fputs(rawcli::EffectHelp(*effect).c_str(), stdout);
    return kExitOk;
  }
  if (const Command* command = FindCommand(args[0])) {
    // The command prints its own help, so its text is kept in one place: 'rawfx help make-sample'
    // ends in RunMakeSample with "--help".
    const std::vector<std::string> help = {"--help"};
    return command->run(help);
  }
  if (args[0] == "help") return Help({});
  return UnknownCommand(args[0]);
}

// Takes the arguments by value because leading --plugin options are erased as they are read, until
// args[0] is the command.
int Main(std::vector<std::string> args) {
  // Options of the program itself come before the command.
  while (!args.empty() && args[0].starts_with("--plugin")) {
    std::string path;
    if (args[0].starts_with("--plugin=")) {
      // "--plugin=" is 9 characters long, so "--plugin=a.so" leaves "a.so".
      path = args[0].substr(9);
      args.erase(args.begin());
    } else if (args[0] == "--plugin" && args.size() > 1) {
      path = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else if (args[0] == "--plugin") {
      std::fprintf(stderr, "rawfx: the option '--plugin' needs a value (FILE)\n");
      return kExitUsage;
    } else {
      // Something like "--plugins" passes the prefix test but is not this option; leaving the loop
      // lets it be reported as unknown below.
      break;
    }
    if (path.empty()) {
      std::fprintf(stderr, "rawfx: the option '--plugin' needs a file name, not an empty one\n");
      return kExitUsage;
    }
    rawcli::SetPluginOverride(path);
  }
  if (args.empty()) {
    std::fprintf(stderr,
                 "usage: rawfx EFFECT [OPTIONS] INPUT OUTPUT, or rawfx COMMAND\n"
                 "rawfx: no command given (see 'rawfx --help', or try 'rawfx demo')\n");
    return kExitUsage;
  }
  const std::string& first = args[0];
  // `first` and `rest` point into `args`, which must not be changed from here on. With a single
  // argument `rest` is empty.
  const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  if (first == "--help" || first == "-h") return Help({});
  if (first == "--version" || first == "-V" || first == "version") {
    std::fputs(rawcli::VersionText().c_str(), stdout);
    return kExitOk;
  }
  if (first == "help") return Help(rest);
  if (const auto* effect = rawcli::FindEffectCommand(first)) {
    return rawcli::RunEffectCommand(*effect, rest);
  }
  if (const Command* command = FindCommand(first)) return command->run(rest);
  // Tested only after the lookups, so that a mistyped option is compared with the program's
  // options and not with command names.
  if (first.starts_with("-")) {
    const std::vector<std::string_view> options = {"--help", "--version", "--plugin"};
    std::fprintf(stderr, "rawfx: unknown option '%s'%s (see 'rawfx --help')\n", first.c_str(),
                 rawcli::DidYouMean(first, options).c_str());
    return kExitUsage;
  }
  return UnknownCommand(first);
}

}  // namespace

int main(int argc, char** argv) {
  // Starts as failure so that an exception, which skips the assignment from Main, still ends in a
  // failing exit code.
  int code = rawcli::kExitFailure;
  // Must come before anything opens a file: a new file takes the lowest free descriptor, and if
  // that were 1 or 2, printed text would end up in it.
  if (!rawcli::OpenClosedStandardDescriptors()) {
    std::fprintf(stderr,
                 "rawfx: a standard input or output is closed and /dev/null cannot be "
                 "opened in its place\n");
    return code;
  }
  // Before any thread starts, so that every thread runs with the handler in place.
  rawcli::RemoveTemporariesOnSignals();
  rawcli::ReturnFreedImageMemory();
  try {
    code = Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to stand before the general
    // one to be reached.
    std::fprintf(stderr, "rawfx: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rawfx: internal error: %s\n", e.what());
  }
  // Output that never arrived (a full disk, a device that refuses) is a failure like any other; the
  // buffer is flushed here, so it is checked here.
  errno = 0;
  // ferror catches a write that failed earlier, when fflush may have nothing left to write and
  // succeed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // In that case errno can still be 0 from the reset above, and EIO stands in for the lost
    // reason.
    const int number = errno != 0 ? errno : EIO;
    std::string words = std::strerror(number);
    // Lowered to read on after the colon: "No space left on device" becomes "no space left on
    // device".
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(words[0]));
    std::fprintf(stderr, "rawfx: cannot write to standard output: %s\n", words.c_str());
    // Replaces even a successful code, since the caller did not get the output.
    code = rawcli::kExitFailure;
  }
  return code;
}
