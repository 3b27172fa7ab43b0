#include "cli/reference.h"

#include <set>

#include "cli/chain.h"
#include "cli/demo.h"
#include "cli/effect_commands.h"
#include "cli/info.h"
#include "cli/layouts.h"
#include "cli/make_sample.h"
#include "cli/overwrite.h"
#include "cli/session.h"
#include "cli/usage.h"

namespace rawcli {
namespace {

struct OtherCommand {
  std::string_view name;
  std::string_view synopsis;
  std::string_view summary;
  std::span<const OptionInfo> (*options)();
};

const OtherCommand kOtherCommands[] = {
    {"demo", "demo [OUTDIR] [--sample FILE] [--threads N]",
     "applies every registered effect to the shipped sample at 8 and 16 bits and writes the "
     "results, a gallery page (index.html) and a contact sheet into OUTDIR (default demo-out)",
     DemoOptions},
    {"info", "info FILE...", "prints each PNG's size, depth and layout from its header",
     InfoOptions},
    {"classes", "classes [--all]", "lists the classes the plugin registered, as the host sees them",
     ClassesOptions},
    {"formats", "formats", "lists the companion's bitmap layouts, for --layout", FormatsOptions},
    {"make-sample", "make-sample OUT.png [--depth 8|16] [--size WxH]",
     "writes the sample test card", MakeSampleOptions},
};

// Text for roff: a backslash is \e, a minus \-, and a line may not start with a control
// character.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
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

std::string RoffOptions(std::span<const OptionInfo> options) {
  std::string out;
  for (const OptionInfo& option : options) {
    out += ".TP\n";
    if (!option.alias.empty()) out.append("\\fB").append(Roff(option.alias)).append("\\fR, ");
    out.append("\\fB").append(Roff(option.name)).append("\\fR");
    if (!option.valueName.empty())
      out.append(" \\fI").append(Roff(option.valueName)).append("\\fR");
    out.append("\n").append(Roff(option.help)).append("\n");
  }
  return out;
}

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

std::string ManPage() {
  std::string m = ".TH RAWFX 1 \"\" \"rawfx " RAWFX_VERSION "\" \"User Commands\"\n";
  m += ".SH NAME\nrawfx \\- image effects on PNG files, run through the plugin as an application "
       "runs them\n";
  m += ".SH SYNOPSIS\n"
       ".B rawfx\n[\\fB\\-\\-plugin\\fR \\fIFILE\\fR] \\fIEFFECT\\fR [\\fIOPTIONS\\fR] "
       "\\fIINPUT.png\\fR \\fIOUTPUT.png\\fR\n.br\n"
       ".B rawfx\n\\fIEFFECT\\fR [\\fIOPTIONS\\fR] \\fB\\-o\\fR \\fIDIR\\fR \\fIINPUT.png\\fR...\n"
       ".br\n"
       ".B rawfx chain\n[\\fIOPTIONS\\fR] \\fIINPUT.png\\fR \\fIOUTPUT.png\\fR \\fIEFFECT\\fR "
       "[\\fIOPTIONS\\fR] [\\fB:\\fR \\fIEFFECT\\fR [\\fIOPTIONS\\fR]]...\n.br\n"
       ".B rawfx\n\\fICOMMAND\\fR [\\fIARGS\\fR]\n";
  m += ".SH DESCRIPTION\n" +
       Roff(
           "rawfx loads the rawfx plugin into a host, as an application does, and applies its "
           "image effects to PNG files of 8 and 16 bits (grey, grey+alpha, RGB, RGBA). Each "
           "result keeps its input's channels, depth and metadata. '-' as a file name reads "
           "standard input or writes standard output.") +
       "\n.PP\n" + Roff(std::string(kOverwriteRule) + " " + std::string(kOutputFolderRule)) + "\n";
  m += ".SH EFFECTS\n";
  for (const EffectCommand& command : EffectCommands()) {
    m += ".SS " + Roff(command.name) + "\n" + Roff(command.summary) + " (" +
         Roff(command.className) + ").\n";
    if (!command.notes.empty()) m += ".PP\n" + Roff(command.notes) + "\n";
    m += RoffOptions(OwnEffectOptions(command));
    std::string common;
    for (const OptionInfo& option : CommonEffectOptionsOf(command)) {
      common += (common.empty() ? "" : ", ") + std::string("\\fB") + Roff(option.name) + "\\fR";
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
  m += ".SS completion bash\nprints the bash completion script.\n";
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
  m += ".SH EXAMPLES\n.nf\n" +
       Roff(
           "rawfx demo\n"
           "cd demo-out\n"
           "rawfx exposure --exposure 2 original-8bit.png bright.png\n"
           "rawfx map --table invert.txt --mask mask-radial.png original-8bit.png inv.png\n"
           "rawfx chain original-8bit.png out.png equalize : exposure --exposure 2 : "
           "rank-order --type median\n") +
       ".fi\n";
  return m;
}

namespace {

// What the completion script knows of the options: the case lines listing each command's and
// each chain step's, and every option that takes a value, by the kind of value.
struct CompletionTables {
  std::string cases, stepCases;
  std::set<std::string> files, dirs, layouts, others;

  void Sort(std::span<const OptionInfo> options) {
    for (const OptionInfo& option : options) {
      const std::string name(option.name);
      if (option.valueName.empty()) continue;
      if (option.valueName == "FILE") {
        files.insert(name);
      } else if (option.valueName == "DIR") {
        dirs.insert(name);
        if (!option.alias.empty()) dirs.insert(std::string(option.alias));
      } else if (option.name == "--layout") {
        layouts.insert(name);
      } else {
        others.insert(name);
      }
    }
  }
};

CompletionTables CompletionTablesOf() {
  CompletionTables t;
  for (const EffectCommand& command : EffectCommands()) {
    std::vector<OptionInfo> options = OwnEffectOptions(command);
    const std::vector<OptionInfo> common = CommonEffectOptionsOf(command);
    options.insert(options.end(), common.begin(), common.end());
    t.Sort(options);
    t.cases += "    " + std::string(command.name) + ") echo '" + Names(options) + "' ;;\n";
    // A chain step takes the effect's options but not those of the whole run.
    std::vector<OptionInfo> stepOptions;
    for (const OptionInfo& option : options) {
      if (!IsRunOption(option.name)) stepOptions.push_back(option);
    }
    t.stepCases += "    " + std::string(command.name) + ") echo '" + Names(stepOptions) + "' ;;\n";
  }
  for (const OtherCommand& command : kOtherCommands) {
    t.Sort(command.options());
    t.cases +=
        "    " + std::string(command.name) + ") echo '" + Names(command.options()) + "' ;;\n";
  }
  t.Sort(ChainOptions());
  t.cases += "    chain) echo '" + Names(ChainOptions()) + "' ;;\n";
  return t;
}

}  // namespace

std::string BashCompletion() {
  std::string effects, commands = "chain completion help";
  for (const EffectCommand& command : EffectCommands()) {
    if (!effects.empty()) effects += ' ';
    effects.append(command.name);
  }
  for (const OtherCommand& command : kOtherCommands) commands.append(" ").append(command.name);
  const CompletionTables t = CompletionTablesOf();
  auto alternatives = [](const std::set<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
    return out.empty() ? std::string("--none--") : out;
  };
  std::string layoutWords = EverydayLayoutNames();
  for (char& c : layoutWords) c = c == ',' ? ' ' : c;

  return "# bash completion for rawfx " RAWFX_VERSION
         ", made by 'rawfx completion bash' from "
         "its option tables\n"
         "_rawfx_options() {\n  case \"$1\" in\n" +
         t.cases +
         "    *) echo '--help' ;;\n  esac\n}\n\n"
         "_rawfx_step_options() {\n  case \"$1\" in\n" +
         t.stepCases +
         "  esac\n}\n\n"
         "_rawfx() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local effects='" +
         effects + "'\n  local commands='" + commands +
         "'\n"
         "  local i w cmd='' step=''\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    w=${COMP_WORDS[i]}\n"
         "    if [[ -z $cmd && $w == --plugin ]]; then ((i++)); continue; fi\n"
         "    if [[ -z $cmd ]]; then cmd=$w; continue; fi\n"
         "    if [[ $cmd == chain ]]; then\n"
         "      if [[ $w == : ]]; then step=':'\n"
         "      elif [[ ( -z $step || $step == : ) && \" $effects \" == *\" $w \"* ]]; then "
         "step=$w; fi\n"
         "    fi\n"
         "  done\n"
         "  case $prev in\n"
         "    --plugin|" +
         alternatives(t.files) +
         ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
         "    " +
         alternatives(t.dirs) +
         ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
         "    " +
         alternatives(t.layouts) + ") COMPREPLY=($(compgen -W '" + layoutWords +
         "' -- \"$cur\")); return ;;\n"
         "    " +
         alternatives(t.others) +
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
         "  if [[ $cmd == completion ]]; then COMPREPLY=($(compgen -W bash -- \"$cur\")); return; "
         "fi\n"
         "  local of=$cmd\n"
         "  [[ $cmd == chain && -n $step && $step != : ]] && of=$step\n"
         "  if [[ $cur == -* && $of != \"$cmd\" ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$(_rawfx_step_options \"$of\")\" -- \"$cur\"))\n"
         "  elif [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$(_rawfx_options \"$of\")\" -- \"$cur\"))\n"
         "  elif [[ $cmd == chain && ( -z $step || $step == : ) ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$effects\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
         "  elif [[ $cmd == chain ]]; then\n"
         "    COMPREPLY=($(compgen -W ':' -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _rawfx rawfx\n";
}

int RunCompletion(std::span<const std::string> args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(
        "usage: rawfx completion bash\n\nPrints the bash completion script; load it with\n"
        "  source <(rawfx completion bash)\n",
        stdout);
    return 0;
  }
  if (args.size() != 1 || args[0] != "bash") {
    std::fprintf(stderr,
                 "rawfx: completion: name the shell: 'rawfx completion bash' (bash is "
                 "the only one)\n");
    return 2;
  }
  std::fputs(BashCompletion().c_str(), stdout);
  return 0;
}

}  // namespace rawcli
