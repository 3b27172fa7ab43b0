/*
 * Builds rawfx's man page and its bash and zsh completion scripts as strings, and prints the
 * scripts. All three are generated from the option tables the commands themselves expose, so an
 * option added to a table reaches them with no edit here. The man page walks the tables directly
 * and escapes their text for roff. The scripts share one intermediate form, which first collects
 * the option names and then sorts the options that take a value by what should complete them.
 * Nothing is kept between calls: each call builds its text afresh.
 */
#include "cli/reference.h"

#include <cctype>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "cli/chain.h"
#include "cli/demo.h"
#include "cli/effect_commands.h"
#include "cli/image_io.h"
#include "cli/info.h"
#include "cli/layouts.h"
#include "cli/make_sample.h"
#include "cli/overwrite.h"
#include "cli/session.h"
#include "cli/usage.h"

namespace rawcli {
namespace {

// A subcommand that is not an effect. `options` is a function, called when a page or script is
// built, so the table below holds plain constants. `synopsis` becomes the man page's subheading,
// and `summary` carries no full stop because ManPage adds one.
struct OtherCommand {
  std::string_view name;
  std::string_view synopsis;
  std::string_view summary;
  std::span<const OptionInfo> (*options)();
};

// A row here reaches the man page and both completion scripts, in this order. chain, completion
// and help have no row: ManPage and CommandWords name them by hand, so a change to those three has
// to be made there.
const OtherCommand kOtherCommands[] = {
    {"demo", "demo [OUTDIR] [--sample FILE] [--threads N]",
     "applies every registered effect to the shipped sample at 8 and 16 bits and writes the "
     "results, a gallery page (index.html) and a contact sheet into OUTDIR (default demo-out)",
     DemoOptions},
    {"info", "info FILE...",
     "prints what a job depends on in each image file: format, size, depth, channels, colour "
     "profile, resolution, EXIF orientation and camera, pages",
     InfoOptions},
    {"make-sample", "make-sample OUT [--depth 8|16] [--size WxH]", "writes the sample test card",
     MakeSampleOptions},
    {"formats", "formats", "lists the file types rawfx reads and writes", FileFormatsOptions},
    {"classes", "classes [--all]",
     "for testing the plugin: lists the classes it registered, as the host sees them",
     ClassesOptions},
    {"layouts", "layouts",
     "for testing the plugin: lists the companion's bitmap layouts, for "
     "--layout",
     LayoutsOptions},
};

// Text for roff: a backslash is \e, a minus \-, and a line may not start with a control
// character.
std::string Roff(std::string_view text) {
  std::string out;
  // Starts true because the caller may put the text at the start of a line. Where it lands in
  // mid-line instead, the extra \& does no harm, as it prints nothing and has no width.
  bool lineStart = true;
  for (char c : text) {
    // The guard goes in first and the character itself still passes through the branches below. So
    // "a\n.b-c" becomes "a\n\&.b\-c": without the guard, roff would take ".b-c" for a request and
    // drop it from the page.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// Writes each option as a .TP entry: a line with its names, then its help. An option --size with
// alias -s and value WxH gives "\fB\-s\fR, \fB\-\-size\fR \fIWxH\fR". The font marks are added
// around text already escaped, since Roff would turn their backslashes into \e. No options give an
// empty string, so a caller can append the result unconditionally.
std::string RoffOptions(std::span<const OptionInfo> options) {
  std::string out;
  for (const OptionInfo& option : options) {
    out += ".TP\n";
    if (!option.alias.empty()) out.append("\\fB").append(Roff(option.alias)).append("\\fR, ");
    out.append("\\fB").append(Roff(option.name)).append("\\fR");
    if (!option.valueName.empty())
      out.append(" \\fI").append(Roff(option.valueName)).append("\\fR");
    // The closing newline matters: the next .TP, .SS or .PP is a macro only at the start of a
    // line.
    out.append("\n").append(Roff(option.help)).append("\n");
  }
  return out;
}

// One line of words, each alias right after its name, such as "--size -s --depth". The scripts
// place it between single quotes and let the shell split it at spaces, so a name may hold neither
// a quote nor a space.
std::string Names(std::span<const OptionInfo> options) {
  std::string out;
  for (const OptionInfo& option : options) {
    if (!out.empty()) out += ' ';
    out.append(option.name);
    if (!option.alias.empty()) out.append(" ").append(option.alias);
  }
  return out;
}

}  // namespace

// Sections are appended in page order, and each piece ends in a newline because the next one opens
// with a macro. Table text and prose go through Roff; lines that carry font marks are escaped by
// hand. The date argument of .TH stays empty, so the page does not change with the day it is made.
std::string ManPage() {
  std::string m = ".TH RAWFX 1 \"\" \"rawfx " RAWFX_VERSION "\" \"User Commands\"\n";
  m += ".SH NAME\nrawfx \\- " + Roff(Summary()) + "\n";
  // Hand-escaped, minus signs included, because Roff would print the \fB and \fI marks as text.
  // The .br requests keep the forms on separate lines, which roff would otherwise fill into one
  // paragraph.
  m += ".SH SYNOPSIS\n"
       ".B rawfx\n[\\fB\\-\\-plugin\\fR \\fIFILE\\fR] \\fIEFFECT\\fR [\\fIOPTIONS\\fR] "
       "\\fIINPUT\\fR \\fIOUTPUT\\fR\n.br\n"
       ".B rawfx\n\\fIEFFECT\\fR [\\fIOPTIONS\\fR] \\fB\\-o\\fR \\fIDIR\\fR \\fIINPUT\\fR...\n"
       ".br\n"
       ".B rawfx chain\n[\\fIOPTIONS\\fR] \\fIINPUT\\fR \\fIOUTPUT\\fR \\fIEFFECT\\fR "
       "[\\fIOPTIONS\\fR] [\\fB:\\fR \\fIEFFECT\\fR [\\fIOPTIONS\\fR]]...\n.br\n"
       ".B rawfx\n\\fICOMMAND\\fR [\\fIARGS\\fR]\n";
  m += ".SH DESCRIPTION\n" +
       Roff(
           "rawfx loads the rawfx plugin into a host, as an application does, and applies its "
           "image effects to PNG, JPEG, TIFF and WebP files of 8 and 16 bits (grey, "
           "grey+alpha, RGB, RGBA). Each result keeps its input's channels, depth and "
           "metadata, in the type its extension or --format names ('rawfx formats'). '-' as a "
           "file name reads standard input or writes standard output. A British spelling of "
           "an effect (" +
           EffectSpellingList() + ") names the same effect.") +
       "\n.PP\n" + Roff(std::string(kOverwriteRule) + " " + std::string(kOutputFolderRule)) + "\n";
  m += ".SH EFFECTS\n";
  for (const EffectCommand& command : EffectCommands()) {
    m += ".SS " + Roff(command.name) + "\n" + Roff(command.summary) + " (" +
         Roff(command.className) + ").\n";
    if (!command.notes.empty()) m += ".PP\n" + Roff(command.notes) + "\n";
    // An effect's own options are described in full here. Those it shares with others are merely
    // named in the "Also:" line, and their help appears once, under COMMON EFFECT OPTIONS.
    m += RoffOptions(OwnEffectOptions(command));
    std::string common;
    for (const OptionInfo& option : CommonEffectOptionsOf(command)) {
      if (!common.empty()) common.append(", ");
      common.append(std::string("\\fB") + Roff(option.name) + "\\fR");
    }
    m += ".PP\nAlso: " + common + ".\n";
  }
  m += ".SH COMMON EFFECT OPTIONS\n" +
       Roff(
           "An effect takes those of these that its class has "
           "forms for ('rawfx help EFFECT' lists them).") +
       "\n" + RoffOptions(CommonEffectOptions());
  m += ".SH CHAIN\n" +
       Roff(
           "rawfx chain runs several effects one after the other on each input, in memory: "
           "each step's result is the next step's source and only the last is written. The "
           "steps are effect subcommands with their own options (--mask, --mask-from-keep, "
           "--layout, --in-place, --async) but no files, separated by ':' words; the options "
           "of the whole run come before the files.") +
       "\n" + RoffOptions(ChainOptions());
  m += ".SH COMMANDS\n";
  for (const OtherCommand& command : kOtherCommands) {
    m += ".SS " + Roff(command.synopsis) + "\n" + Roff(command.summary) + ".\n" +
         RoffOptions(command.options());
  }
  // Written by hand, as these two have no row in kOtherCommands. The shells named here must agree
  // with those RunCompletion accepts.
  m += ".SS completion bash|zsh\nprints the bash or zsh completion script.\n";
  m += ".SS help [COMMAND]\nprints the help, or one command's; \\fBhelp \\-\\-man\\fR prints this "
       "page.\n";
  m += ".SH ENVIRONMENT\n.TP\n.B " + std::string(kPluginVariable) + "\n" +
       Roff(
           "the plugin module to load instead of the one found beside the program or in its "
           "library folder; --plugin FILE before the command takes precedence.") +
       "\n";
  m += ".SH FILES\n.TP\n.I " + Roff(RAWFX_PLUGIN_FILE) + "\n" +
       Roff(
           "the plugin module, looked for beside the rawfx program, then in ../lib/rawfx/ "
           "and ../" RAWFX_INSTALL_PLUGIN_DIR "/ relative to it.") +
       "\n";
  m += ".SH EXIT STATUS\n" +
       Roff(
           "0 success; 1 an effect, a file or the runtime failed; 2 the command line is "
           "wrong.") +
       "\n";
  // .nf turns filling off so that each command stays on its own line, and .fi turns it back on.
  // The example text must end in a newline, or .fi would be printed as part of the last command.
  m += ".SH EXAMPLES\n.nf\n" +
       Roff(
           "rawfx demo\n"
           "cd demo-out\n"
           "rawfx exposure --exposure 2 original-8bit.png bright.png\n"
           "rawfx map --table invert.txt --mask mask-radial.png original-8bit.png inv.png\n"
           "rawfx chain original-8bit.png out.png equalize : exposure --exposure 2 : "
           "rank-order --type median\n") +
       ".fi\n";
  m += ".SH LICENSE\n" +
       Roff(
           "rawfx, its plugin and this tool are under the MIT licence (the LICENSE file of "
           "the release); the components they use and their licences are in THIRD-PARTY.") +
       "\n";
  return m;
}

namespace {

// What the completion scripts know of the options: the option names of each command and of
// each chain step, and every option that takes a value, by the kind of value it completes to.
struct CompletionTables {
  // Vectors rather than maps, so the scripts list commands in the order of the tables. The second
  // string is what Names returns.
  std::vector<std::pair<std::string, std::string>> commands, steps;  // name, its options
  // Option names by what follows them: an image, some other file, a folder, or a value with
  // nothing to suggest. An option that many effects share is stored once. The scripts look at the
  // previous word alone, not at the command, so a name should mean the same kind of value
  // everywhere; if it lands in two groups, the first matching case arm wins.
  std::set<std::string> images, files, dirs, plain;
  std::map<std::string, std::vector<std::string>> choices;  // option, the words of its value
  // Must be filled before the first call of Sort, which consults it to tell a table file from an
  // image.
  std::set<std::string> tables;                             // map's table options

  // Assigns options to the groups above; it puts nothing in order. Calling it again with options
  // already seen changes nothing, so the commands' lists may overlap.
  void Sort(std::span<const OptionInfo> options) {
    for (const OptionInfo& option : options) {
      // A flag takes no value, so it belongs to no group, and the word after it is completed by
      // its position in the command line.
      if (option.valueName.empty()) continue;
      std::vector<std::string> names = {std::string(option.name)};
      if (!option.alias.empty()) names.emplace_back(option.alias);
      // Looked up by the long name, and the alias then gets the same words, so both spellings
      // complete alike.
      const std::vector<std::string> words = ChoicesOf(option.name);
      // A fixed list of words comes before the value's name: an option with known choices
      // completes to them even if its value is called FILE or DIR. Whatever matches none of the
      // tests ends up in `plain`.
      for (const std::string& name : names) {
        if (!words.empty()) {
          choices[name] = words;
        } else if (option.valueName == "DIR") {
          dirs.insert(name);
        } else if (option.valueName == "FILE") {
          (tables.count(name) != 0 ? files : images).insert(name);
        } else {
          plain.insert(name);
        }
      }
    }
  }
};

// Works in two passes over the effects. The first gathers the map family's table options; the
// second sorts all options. In a single pass, an effect listed before the map could file a shared
// option under images before its name was known as a table's.
CompletionTables CompletionTablesOf() {
  CompletionTables t;
  // The map's own FILE options name text tables; every other FILE is an image.
  for (const EffectCommand& command : EffectCommands()) {
    if (command.family != EffectFamily::kMap) continue;
    for (const OptionInfo& option : OwnEffectOptions(command)) {
      if (option.valueName == "FILE") t.tables.insert(std::string(option.name));
    }
  }
  for (const EffectCommand& command : EffectCommands()) {
    // A copy, so the shared options can be appended to it: the script offers both kinds together,
    // unlike the man page, which keeps them apart.
    std::vector<OptionInfo> options = OwnEffectOptions(command);
    const std::vector<OptionInfo> common = CommonEffectOptionsOf(command);
    options.insert(options.end(), common.begin(), common.end());
    t.Sort(options);
    t.commands.emplace_back(command.name, Names(options));
    // A chain step takes the effect's options but not those of the whole run.
    std::vector<OptionInfo> stepOptions;
    for (const OptionInfo& option : options) {
      if (!IsRunOption(option.name)) stepOptions.push_back(option);
    }
    t.steps.emplace_back(command.name, Names(stepOptions));
  }
  // These go into `commands` but not `steps`, since a chain is made of effects alone.
  for (const OtherCommand& command : kOtherCommands) {
    t.Sort(command.options());
    t.commands.emplace_back(command.name, Names(command.options()));
  }
  t.Sort(ChainOptions());
  t.commands.emplace_back("chain", Names(ChainOptions()));
  return t;
}

// The set hands out names in sorted order without repeats, so the same tables always give the same
// script text. With "|" between them the names form a shell case pattern.
std::string Joined(const std::set<std::string>& names, std::string_view separator) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out.append(separator);
    out.append(name);
  }
  return out;
}

// Unlike Joined, keeps the order it is given, so choices appear in the script as ChoicesOf lists
// them.
std::string Words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out.append(" ");
    out.append(word);
  }
  return out;
}

// Becomes the script's `effects` variable, which serves two purposes: the words to offer, and the
// list in which FindCommandAndStep looks up a chain's steps. That lookup expects single spaces
// between names.
std::string EffectWords() {
  std::string effects;
  for (const EffectCommand& command : EffectCommands()) {
    if (!effects.empty()) effects.append(" ");
    effects.append(std::string(command.name));
  }
  return effects;
}

// Starts with the commands that have no row in the table. As the string is never empty, each
// further name can simply bring its own leading space.
std::string CommandWords() {
  std::string commands = "chain completion help";
  for (const OtherCommand& command : kOtherCommands) commands.append(" ").append(command.name);
  return commands;
}

// The extensions of the image files rawfx reads, as FormatOfExtension knows them.
std::vector<std::string> ImageExtensions() {
  // The candidates are fixed and FormatOfExtension merely filters them, so a new file type has to
  // be added to this list before the shells offer it. The "x." makes a file name of the bare
  // extension: "x.png".
  std::vector<std::string> out;
  for (const char* extension : {"png", "jpg", "jpeg", "tif", "tiff", "webp"}) {
    if (FormatOfExtension(std::string("x.") + extension)) out.emplace_back(extension);
  }
  return out;
}

// The walk over the words before the cursor that finds the command and, in a chain, the step
// being written; the same in both shells' syntax ($words in zsh counts from 1).
std::string FindCommandAndStep(std::string_view words, std::string_view first,
                               std::string_view current) {
  // `words` arrives as an unclosed expansion, "${COMP_WORDS", which "[i]}" completes. `step` is
  // empty before the first effect, ':' right after a separator, and otherwise the current effect;
  // a later word equal to an effect's name does not change it until the next ':'. For "chain
  // in.png out.png equalize : ex", the loop stops before "ex" with step ':', so effects are
  // offered. The spaces around $effects and $w make it match whole names. --plugin before the
  // command is skipped with its value.
  return "  local i w cmd='' step=''\n"
         "  for ((i = " +
         std::string(first) + "; i < " + std::string(current) +
         "; i++)); do\n"
         "    w=" +
         std::string(words) +
         "[i]}\n"
         "    if [[ -z $cmd && $w == --plugin ]]; then ((i++)); continue; fi\n"
         "    if [[ -z $cmd ]]; then cmd=$w; continue; fi\n"
         "    if [[ $cmd == chain ]]; then\n"
         "      if [[ $w == : ]]; then step=':'\n"
         "      elif [[ ( -z $step || $step == : ) && \" $effects \" == *\" $w \"* ]]; then "
         "step=$w; fi\n"
         "    fi\n"
         "  done\n";
}

}  // namespace

// The script decides in stages: find the command and chain step, complete a value if the previous
// word is an option that takes one, and otherwise go by the command and the shape of the current
// word.
std::string BashCompletion() {
  const CompletionTables t = CompletionTablesOf();
  // An empty set would leave a case arm without a pattern, a syntax error that stops the whole
  // script from loading. The filler keeps the arm valid and matches nothing but that very word.
  auto alternatives = [](const std::set<std::string>& names) {
    return names.empty() ? std::string("--none--") : Joined(names, "|");
  };
  // Builds a pattern such as "*.png|*.jpg". Lower case is enough, because the script compares it
  // with ${f,,}, the file name in lower case.
  std::string imageCase;
  for (const std::string& extension : ImageExtensions()) {
    if (!imageCase.empty()) imageCase.append("|");
    imageCase.append(std::string("*.") + extension);
  }
  std::string out = "# bash completion for rawfx " RAWFX_VERSION
                    ", made by 'rawfx completion bash' from its option tables\n"
                    "_rawfx_options() {\n  case \"$1\" in\n";
  for (const auto& [name, options] : t.commands)
    out += "    " + name + ") echo '" + options + "' ;;\n";
  // The default arm answers for a command word that has no entry, such as a mistyped one. The step
  // function needs none: it is called with a step found in $effects, and each effect has an arm
  // there.
  out += "    *) echo '--help' ;;\n  esac\n}\n\n_rawfx_step_options() {\n  case \"$1\" in\n";
  for (const auto& [name, options] : t.steps)
    out += "    " + name + ") echo '" + options + "' ;;\n";
  out += "  esac\n}\n\n";
  // Image files (any case of their extension) and the folders to reach them.
  out +=
      "_rawfx_images() {\n"
      "  local f\n"
      "  while IFS= read -r f; do\n"
      "    if [[ -d $f ]]; then COMPREPLY+=(\"$f\"); continue; fi\n"
      "    case ${f,,} in " +
      imageCase +
      ") COMPREPLY+=(\"$f\") ;; esac\n"
      "  done < <(compgen -f -- \"$1\")\n"
      "}\n\n"
      "_rawfx() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local effects='" +
      EffectWords() + "'\n  local commands='" + CommandWords() + "'\n" +
      FindCommandAndStep("${COMP_WORDS", "1", "COMP_CWORD") + "  COMPREPLY=()\n  case $prev in\n";
  // --plugin belongs to no command's table, so it is added by hand. It shares the arm that offers
  // files of all types, not just images.
  out += "    --plugin|" + alternatives(t.files) +
         ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  out += "    " + alternatives(t.images) + ") _rawfx_images \"$cur\"; return ;;\n";
  out += "    " + alternatives(t.dirs) + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
  for (const auto& [option, words] : t.choices) {
    out += "    " + option + ") COMPREPLY=($(compgen -W '" + Words(words) +
           "' -- \"$cur\")); return ;;\n";
  }
  // Returns with COMPREPLY still empty, so no file names are offered where, say, a number is due.
  // Below, a dash inside a chain step brings up that step's options, and elsewhere those of the
  // command. Before a step is named, a chain offers effects and images together, since its files
  // come before its first effect; within a step, a word without a dash can complete to ':', which
  // starts the next one.
  out += "    " + alternatives(t.plain) +
         ") return ;;\n"
         "  esac\n"
         "  if [[ -z $cmd ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$effects $commands --help --version --plugin\" -- "
         "\"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  if [[ $cmd == help ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$effects $commands --man\" -- \"$cur\")); return\n"
         "  fi\n"
         "  if [[ $cmd == completion ]]; then COMPREPLY=($(compgen -W 'bash zsh' -- \"$cur\")); "
         "return; fi\n"
         "  local of=$cmd\n"
         "  [[ $cmd == chain && -n $step && $step != : ]] && of=$step\n"
         "  if [[ $cur == -* && $of != \"$cmd\" ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$(_rawfx_step_options \"$of\")\" -- \"$cur\"))\n"
         "  elif [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$(_rawfx_options \"$of\")\" -- \"$cur\"))\n"
         "  elif [[ $cmd == chain && ( -z $step || $step == : ) ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$effects\" -- \"$cur\")); _rawfx_images \"$cur\"\n"
         "  elif [[ $cmd == chain ]]; then\n"
         "    COMPREPLY=($(compgen -W ':' -- \"$cur\"))\n"
         "  else\n"
         "    _rawfx_images \"$cur\"\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _rawfx rawfx\n";
  return out;
}

// Follows the same stages as the bash script, so a change to one usually belongs in the other. The
// shell differs in two ways: compadd and _files add matches directly instead of filling an array,
// and an unquoted variable is not split at spaces, hence the ${=name} form.
std::string ZshCompletion() {
  const CompletionTables t = CompletionTablesOf();
  auto alternatives = [](const std::set<std::string>& names) {
    return names.empty() ? std::string("--none--") : Joined(names, "|");
  };
  // Both cases of each extension: a glob qualifier such as (#i) needs extendedglob.
  std::string imageGlob;
  for (const std::string& extension : ImageExtensions()) {
    std::string upper = extension;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!imageGlob.empty()) imageGlob.append("|");
    imageGlob.append(extension + "|" + upper);
  }
  // A piece of script rather than a list: it is pasted in wherever an image may stand, as an
  // option's value, beside a chain's effects and as an ordinary argument. With png and jpg the
  // pattern reads *.(png|PNG|jpg|JPG).
  const std::string images = "_files -g '*.(" + imageGlob + ")'";
  // "#compdef rawfx" has to be the first line: zsh's compinit reads it there to tie the file to
  // the command.
  std::string out = "#compdef rawfx\n# zsh completion for rawfx " RAWFX_VERSION
                    ", made by 'rawfx completion zsh' from its option tables\n"
                    "_rawfx_options() {\n  case \"$1\" in\n";
  for (const auto& [name, options] : t.commands)
    out += "    " + name + ") echo '" + options + "' ;;\n";
  out += "    *) echo '--help' ;;\n  esac\n}\n\n_rawfx_step_options() {\n  case \"$1\" in\n";
  for (const auto& [name, options] : t.steps)
    out += "    " + name + ") echo '" + options + "' ;;\n";
  out +=
      "  esac\n}\n\n"
      "_rawfx() {\n"
      "  local cur=${words[CURRENT]} prev=${words[CURRENT-1]}\n"
      "  local effects='" +
      EffectWords() + "'\n  local commands='" + CommandWords() + "'\n" +
      FindCommandAndStep("${words", "2", "CURRENT") + "  case $prev in\n";
  out += "    --plugin|" + alternatives(t.files) + ") _files; return ;;\n";
  out += "    " + alternatives(t.images) + ") " + images + "; return ;;\n";
  out += "    " + alternatives(t.dirs) + ") _files -/; return ;;\n";
  for (const auto& [option, words] : t.choices) {
    out += "    " + option + ") compadd -- " + Words(words) + "; return ;;\n";
  }
  // The end of the script handles both ways of loading. On autoload, the first completion runs the
  // file itself, so it must call _rawfx to give that first request an answer. When sourced, it
  // registers the function, provided compdef exists, which it does once compinit has run.
  out += "    " + alternatives(t.plain) +
         ") return ;;\n"
         "  esac\n"
         "  if [[ -z $cmd ]]; then\n"
         "    compadd -- ${=effects} ${=commands} --help --version --plugin; return\n"
         "  fi\n"
         "  if [[ $cmd == help ]]; then compadd -- ${=effects} ${=commands} --man; return; fi\n"
         "  if [[ $cmd == completion ]]; then compadd -- bash zsh; return; fi\n"
         "  local of=$cmd\n"
         "  [[ $cmd == chain && -n $step && $step != : ]] && of=$step\n"
         "  if [[ $cur == -* && $of != \"$cmd\" ]]; then\n"
         "    compadd -- ${=$(_rawfx_step_options \"$of\")}\n"
         "  elif [[ $cur == -* ]]; then\n"
         "    compadd -- ${=$(_rawfx_options \"$of\")}\n"
         "  elif [[ $cmd == chain && ( -z $step || $step == : ) ]]; then\n"
         "    compadd -- ${=effects}; " +
         images +
         "\n"
         "  elif [[ $cmd == chain ]]; then\n"
         "    compadd -- :\n"
         "  else\n"
         "    " +
         images +
         "\n"
         "  fi\n"
         "}\n\n"
         "# Autoloaded from a folder in $fpath, the file is the function's body; sourced, it "
         "defines it.\n"
         "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
         "  _rawfx \"$@\"\n"
         "elif (( $+functions[compdef] )); then\n"
         "  compdef _rawfx rawfx\n"
         "fi\n";
  return out;
}

// Accepts exactly one argument, a shell's name or a request for help, and returns the process's
// exit status.
int RunCompletion(std::span<const std::string> args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(
        "usage: rawfx completion bash|zsh\n\nPrints the shell completion script; load it with\n"
        "  source <(rawfx completion bash)\n"
        "or, for zsh, write it as _rawfx into a folder of $fpath (an installed rawfx puts it\n"
        "in share/zsh/site-functions).\n",
        stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "bash") {
    std::fputs(BashCompletion().c_str(), stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "zsh") {
    std::fputs(ZshCompletion().c_str(), stdout);
    return 0;
  }
  // Reached with no argument, an unknown shell or more than one argument. The message goes to
  // stderr, so a shell sourcing the output is not fed an error text as script; 2 is the man page's
  // status for a wrong command line.
  std::fprintf(stderr,
               "rawfx: completion: name the shell: 'rawfx completion bash' or 'rawfx "
               "completion zsh'\n");
  return 2;
}

}  // namespace rawcli
