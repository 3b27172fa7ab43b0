/*
 * Builds the program's help and version text and runs two small listing commands, one for file
 * types and one for bitmap layouts. The general help is assembled as one string from wrapped
 * prose, two-column entries and option tables, and is returned for the caller to print, while the
 * two commands print for themselves and return an exit status. Effects and common options come
 * from the tables that other code uses, so the help follows those tables; the commands under
 * "Commands:" and the prose are spelled out by hand. Nothing here keeps state between calls.
 */
#include "cli/usage.h"

#include <cstdio>
#include <vector>

#include "cli/batch.h"
#include "cli/effect_commands.h"
#include "cli/image_io.h"
#include "cli/info.h"
#include "cli/overwrite.h"

namespace rawcli {
namespace {

constexpr size_t kWidth = 79;
// Where descriptions start: names sit in the columns to the left, after an indent of two.
constexpr size_t kNameColumn = 22;

// One two-column help entry. No newline is added after the description, so entries can be joined
// directly only because WrapText ends its own last line.
std::string Entry(std::string_view name, std::string_view text) {
  std::string line = "  " + std::string(name);
  // A name needs at least two spaces before its description, so names of up to 18 characters share
  // the line (2 + 18 + 2 = 22). "completion bash|zsh" has 19, which makes 23, so its description
  // starts on the next line, indented to the same column.
  if (line.size() + 2 > kNameColumn) {
    line += "\n";
    line.append(kNameColumn, ' ');
  } else {
    line.resize(kNameColumn, ' ');
  }
  return line + WrapText(text, kWidth, kNameColumn, kNameColumn);
}

// Goes by prefix, so a new option whose name starts with --mask joins the masks part with no
// change here.
bool IsMaskOption(std::string_view name) { return name.starts_with("--mask"); }

// The common options of one part of the help, in the table's order; a new option lands in
// the files part unless it is a mask's or a test's.
std::string CommonOptionsWhere(bool (*belongs)(std::string_view)) {
  // The filter is a plain function pointer, so a lambda passed as `belongs` cannot capture
  // anything.
  std::vector<OptionInfo> options;
  for (const OptionInfo& option : CommonEffectOptions()) {
    if (belongs(option.name)) options.push_back(option);
  }
  return FormatOptionHelp(options);
}

// Serves both as the parser's table and as what the two options functions return. It has static
// storage, so the spans handed out stay valid.
constexpr OptionInfo kHelpOnly[] = {{"--help", "", "show this help", "-h"}};

}  // namespace

std::string_view Summary() { return RAWFX_SUMMARY; }

std::string VersionText() { return std::string("rawfx ") + RAWFX_VERSION + "\n"; }

std::string GeneralHelp() {
  // The version must be a string literal macro, as it is joined to its neighbours at compile time.
  // The usage lines stay outside WrapText to keep their alignment.
  std::string text = WrapText("rawfx " RAWFX_VERSION ": " + std::string(Summary()) + ".", kWidth) +
                     "\n"
                     "usage: rawfx EFFECT [OPTIONS] INPUT OUTPUT\n"
                     "       rawfx EFFECT [OPTIONS] -o DIR INPUT...\n"
                     "       rawfx chain [OPTIONS] INPUT OUTPUT EFFECT [OPTIONS] [: EFFECT "
                     "[OPTIONS]]...\n"
                     "       rawfx COMMAND [ARGS]\n\n"
                     "Effects ('rawfx help EFFECT' lists each one's options):\n";
  for (const auto& command : EffectCommands()) text += Entry(command.name, command.summary);
  text +=
      WrapText("The British spellings " + EffectSpellingList() + " work too.", kWidth, 0) +
      "\nMasks (confine an effect to part of the picture):\n" + CommonOptionsWhere(IsMaskOption) +
      "\nFiles, formats and batches:\n" + CommonOptionsWhere([](std::string_view name) {
        // The complement of the other two filters, so an option that neither claims still appears
        // in the help.
        return !IsMaskOption(name) && !IsTestingOption(name);
      }) +
      "\n" +
      WrapText(
          "PNG, JPEG, TIFF and WebP files of 8 and 16 bits, grey, grey+alpha, RGB and "
          "RGBA are read ('rawfx formats' lists them), and each result is written with its "
          "input's channels and depth in the type its extension or --format names (JPEG "
          "and WebP hold 8 bits, JPEG no alpha), with the input's colour profile and "
          "metadata. '-' as INPUT reads standard input, as OUTPUT writes standard output.",
          kWidth) +
      "\n" + WrapText(std::string(kOverwriteRule) + " " + std::string(kOutputFolderRule), kWidth) +
      "\nCommands:\n" +
      Entry("chain",
            "several effects in one run, each step's result the next one's source, "
            "without temporary files ('rawfx help chain')") +
      Entry("demo [OUTDIR]",
            "every effect on the shipped sample at 8 and 16 bits, with a gallery page and "
            "a contact sheet (default OUTDIR: demo-out)") +
      Entry("info FILE...",
            "what a job depends on in image files: format, size, depth, channels, colour "
            "profile, resolution, EXIF orientation and camera, pages") +
      Entry("make-sample OUT", "writes the sample test card") +
      Entry("formats", "the file types rawfx reads and writes") +
      Entry("completion bash|zsh", "the shell completion script") +
      Entry("help [COMMAND]", "this text, or one command's (help --man: the man page)") +
      Entry("--version", "the version of rawfx") + "\nFor testing the plugin:\n" +
      CommonOptionsWhere(IsTestingOption) +
      Entry("classes [--all]", "the classes the plugin registered, as the host sees them") +
      Entry("layouts", "the companion's bitmap layouts, for --layout") +
      WrapText("The plugin, " RAWFX_PLUGIN_FILE
               ", is loaded from the folder of this program, else from ../lib/rawfx/ beside it; "
               "'rawfx --plugin FILE COMMAND ...' or RAWFX_PLUGIN=FILE names another. Messages "
               "name the class, operation or status code the plugin reported in brackets.",
               kWidth) +
      "\nExit status: 0 success; 1 an effect, a file or the runtime failed; 2 the command\n"
      "line is wrong.\n";
  return text;
}

std::span<const OptionInfo> FileFormatsOptions() { return kHelpOnly; }

int RunFileFormats(std::span<const std::string> args) {
  ParsedArgs parsed;
  std::string error;
  // Arguments are checked before --help is looked at, so "formats --help x" is a usage error. An
  // empty error text is taken to mean that parsing passed but a positional was left over.
  if (!ParseArgs(args, kHelpOnly, &parsed, &error) || !parsed.positionals.empty()) {
    std::fprintf(stderr, "rawfx: formats: %s\n", error.empty() ? "takes no file" : error.c_str());
    return kExitUsage;
  }
  if (parsed.Has("--help")) {
    std::fputs(
        "usage: rawfx formats\n\nLists the file types rawfx reads and writes. The "
        "companion's bitmap layouts,\nfor --layout, are listed by 'rawfx layouts'.\n",
        stdout);
    return kExitOk;
  }
  // The heading's columns start at 0, 6, 19, 30 and 44, the same numbers the rows below are padded
  // to; change them together.
  std::string text = "type  --format     extension  depths        alpha\n";
  // Listed by hand: a new format gets a row only when it is added here.
  for (FileFormat format :
       {FileFormat::kPng, FileFormat::kJpeg, FileFormat::kTiff, FileFormat::kWebp}) {
    std::string line = FileFormatTitle(format);
    // resize pads a short cell but also cuts a long one, so text must end before the next column.
    // The tightest is "8 and 16 bits": 13 characters from column 30 reach 43, leaving one space.
    line.resize(6, ' ');
    line += FileFormatName(format);
    line.resize(19, ' ');
    line += ExtensionOf(format);
    line.resize(30, ' ');
    line += Holds16Bits(format) ? "8 and 16 bits" : "8 bits";
    line.resize(44, ' ');
    line += HoldsAlpha(format) ? "kept" : "dropped";
    text += line + "\n";
  }
  text.append("\n").append(
      WrapText("Every type is read and written. --quality applies to JPEG and WebP, "
               "--compression to PNG; a setting the output's type has no use for is "
               "refused.",
               kWidth));
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

std::span<const OptionInfo> LayoutsOptions() { return kHelpOnly; }

int RunLayouts(std::span<const std::string> args) {
  ParsedArgs parsed;
  std::string error;
  // The same order as in RunFileFormats: bad arguments go to stderr with the usage status, before
  // help or the table is printed to stdout.
  if (!ParseArgs(args, kHelpOnly, &parsed, &error) || !parsed.positionals.empty()) {
    std::fprintf(stderr, "rawfx: layouts: %s\n", error.empty() ? "takes no file" : error.c_str());
    return kExitUsage;
  }
  if (parsed.Has("--help")) {
    std::fputs(
        "usage: rawfx layouts\n\nLists the companion's bitmap layouts (RawBitmapFormat), "
        "any of which --layout\naccepts by name.\n",
        stdout);
    return kExitOk;
  }
  std::fputs(FormatTableText().c_str(), stdout);
  return kExitOk;
}

}  // namespace rawcli
