/*
 * Turns the class catalogs into the command line's effect commands, and a command's arguments into
 * a checked request. The command table is built once, on the first call of EffectCommands, and
 * lookup, choices, help and parsing all work from its entries. Parsing runs in stages that share
 * one EffectRequest; each fills its part and the first failure ends the parse with the message in
 * *error. Table and mask files are only named while parsing and are opened later, by
 * LoadSettingsFiles. A chain step takes the same path as a full command but stops before the
 * output options and the files.
 */
#include "cli/effect_commands.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>

#include "cli/image_io.h"
#include "cli/image_limits.h"
#include "cli/output_file.h"
#include "cli/png_io.h"
#include "cli/shown.h"
#include "effects/lookup/gain_catalog.h"
#include "effects/rank_order/rank_order_catalog.h"
#include "effects/replace_color/replace_color_catalog.h"
#include "effects/selective_color/selective_color_catalog.h"

namespace rawcli {
namespace {

// What the command line adds to a class of its own, beyond the class's catalog, keyed by the
// catalog's name. A class with no row here is a tone effect: one option per property, in the
// order the class declares them, and the forms its catalog declares.
struct CommandException {
  // Has to equal the catalog's name exactly, as ExceptionOf compares the two; a row that matches
  // no catalog has no effect.
  std::string_view className;
  EffectFamily family = EffectFamily::kTone;
  // In place of one option per property: the command line's order, and its entry aliases.
  std::span<const ParamInfo> params = {};
  // Words of the command line's own, before the class's notes.
  std::string_view notesBefore = {};
  bool listedFirst = false;  // the others follow in the order of their names
};

// Gain first, as the curve is computed, although the class declares Bias first.
constexpr ParamInfo kGainParams[] = {ParamFrom(rawfx::kGainRow), ParamFrom(rawfx::kBiasRow)};
// The command line's own names for entries, beside the enumerations' ("weighted", "grey").
constexpr EntryAlias kMethodAliases[] = {{"weighted", "EUCLIDEAN_WEIGHTED"}};
// The colours and the tolerance are missing here on purpose: they come from kReplaceColorOptions
// and are parsed by ParseReplaceColor, not by ParseProperties.
constexpr ParamInfo kReplaceColorParams[] = {
    ParamFrom(rawfx::kColorDifferenceMethodRow, kMethodAliases),
    ParamFrom(rawfx::kOuterFillRow),
    ParamFrom(rawfx::kShadingRow),
};
constexpr EntryAlias kBackgroundAliases[] = {{"grey", "GRAY"}};
constexpr ParamInfo kSelectiveColorParams[] = {
    ParamFrom(rawfx::kBackgroundHandlingRow, kBackgroundAliases),
    ParamFrom(rawfx::kSepiaValueRow),
};

// A row that leaves params empty, as the ones for map and rank order do, does not switch options
// off: the table then derives one option for each property in the catalog, as for a class without
// a row.
constexpr CommandException kExceptions[] = {
    {.className = rawfx::kMapCatalog.name, .family = EffectFamily::kMap, .listedFirst = true},
    {.className = rawfx::kGainCatalog.name, .params = kGainParams},
    {.className = rawfx::kRankOrderCatalog.name,
     .notesBefore = "Without --type the filter is MIN."},
    {.className = rawfx::kReplaceColorCatalog.name,
     .family = EffectFamily::kReplaceColor,
     .params = kReplaceColorParams},
    {.className = rawfx::kSelectiveColorCatalog.name,
     .family = EffectFamily::kSelectiveColor,
     .params = kSelectiveColorParams},
};

// A command of the command line's own that drives a class another way, listed after the
// class's own command.
struct SecondCommand {
  std::string_view name;
  // The class after whose own command this one is listed. It is compared with the catalog names,
  // so the command appears only if that class is among the catalogs.
  std::string_view className;
  std::string_view summary;
  EffectFamily family;
};
constexpr SecondCommand kSecondCommands[] = {
    {"background-mask", kSelectiveColorClass,
     "writes the mask of the pixels that selective-color keeps (255) and turns (0), for --mask",
     EffectFamily::kBackgroundMask},
};

// Returns a pointer into the static table, or null for a class without a row; the table's
// constructor then falls back on a default row.
const CommandException* ExceptionOf(std::string_view className) {
  for (const CommandException& exception : kExceptions) {
    if (exception.className == className) return &exception;
  }
  return nullptr;
}

constexpr OptionInfo kMapOptions[] = {
    {"--table", "FILE", "one table for red, green and blue"},
    {"--red", "FILE", "the table for red (replaces --table's)"},
    {"--green", "FILE", "the table for green"},
    {"--blue", "FILE", "the table for blue"},
};

// The first three are all required, which ParseReplaceColor checks itself so that one message can
// name every missing one. The empty value name goes with a flag, which is read through Has alone.
constexpr OptionInfo kReplaceColorOptions[] = {
    {"--source", "COLOR", "the colour to look for: #RRGGBB[AA], #RRRRGGGGBBBB[AAAA] or a CSS name"},
    {"--fill", "COLOR", "the colour to put in"},
    {"--tolerance", "T",
     "the largest colour distance that still matches: a distance such as 40, or a percentage "
     "of the largest distance such as 10%"},
    {"--replace-alpha", "", "replace the alpha channel too (by default it is kept)"},
};

// The closing true goes with options that may be given several times and are read through
// parsed.List. The help states the limit in words while ParseKeeps checks kMaxKeptColors, so a
// change to one needs a change to the other.
constexpr OptionInfo kKeepOptions[] = {
    {"--keep",
     "COLOR:TOL[@X,Y,R]",
     "a colour to keep, with a tolerance from 0 (the colour alone) to 1 (every colour); "
     "with @X,Y,R only within R pixels of column X, row Y. Up to ten times",
     {},
     true},
};

// Each command's parser accepts this whole list. An option added here that concerns the whole run
// has to be added to IsRunOption as well, or a chain step will accept it; one meant for testers
// goes into IsTestingOption, or the help lists it among the file options.
constexpr OptionInfo kCommonOptions[] = {
    {"--layout", "L",
     "load the input into companion layout L first: rgba, bgra, argb, abgr, rgb, bgr, gray, "
     "gray-alpha, or a layout name from 'rawfx layouts' (default: the input's own)"},
    {"--mask", "FILE",
     "an image file used as the mask: black (0) applies the effect fully, white (the "
     "maximum) keeps the source"},
    {"--mask-channel", "N", "the mask's channel to read, 0 first (default 0)"},
    {"--mask-inverted", "", "read the mask inverted"},
    {"--mask-from-keep",
     "COLOR:TOL[@X,Y,R]",
     "confine the effect to the background: the pixels that selective-color with these "
     "colours would turn grey are changed, the others kept. Up to ten times; with --mask, the "
     "file is merged in where no colour is kept",
     {},
     true},
    {"--in-place", "", "rewrite the source bitmap (ApplyInPlace) instead of making a new one"},
    {"--async", "", "run asynchronously and wait for the completion on the host's event loop"},
    kThreadsOption,
    {"--max-pixels", "N", kMaxPixelsHelp},
    {"--repeat", "N", "call the effect N times on the same input (default 1)"},
    {"--time", "", "print the median time of the effect call alone: 'time_ms: T'"},
    {"--output-dir", "DIR", "write each result into DIR under its input's file name", "-o"},
    {"--compression", "N",
     "zlib level of the output PNG, 0 (none) to 9 (smallest, slowest); default: a fast level "
     "1 deflated on every thread"},
    {"--format", "F",
     "the output's type: png, jpeg, tiff or webp (default: the output's extension; PNG for "
     "'-'). With -o DIR each output takes the format's extension"},
    {"--depth", "D",
     "bits per channel of the output, 8 or 16 (default: the input's; JPEG and WebP hold 8, "
     "a 16-bit result is reduced with a note)"},
    {"--quality", "Q", "JPEG and WebP quality, 1 to 100 (default 90 and 80; WebP 100 is lossless)"},
    kOverwriteOption,
    kNoOverwriteOption,
    {"--help", "", "show this help", "-h"},
};

// The spans view static arrays, so they stay valid after the call. Tone effects reach the default
// and get no family options: theirs come from their properties alone.
std::span<const OptionInfo> FamilyOptions(EffectFamily family) {
  switch (family) {
    case EffectFamily::kMap:
      return kMapOptions;
    case EffectFamily::kReplaceColor:
      return kReplaceColorOptions;
    case EffectFamily::kSelectiveColor:
    case EffectFamily::kBackgroundMask:
      return kKeepOptions;
    default:
      return {};
  }
}

// The options of the command itself: its family's, then its properties'.
std::vector<OptionInfo> OwnOptions(const EffectCommand& command) {
  const auto family = FamilyOptions(command.family);
  std::vector<OptionInfo> options(family.begin(), family.end());
  for (const auto& param : command.params) {
    options.push_back({param.option, param.valueName, param.help});
  }
  return options;
}

// The common options that mean something for this command: a form the class does not
// declare is left out of its help (and refused, in words, if given).
std::vector<OptionInfo> CommonOptionsOf(const EffectCommand& command) {
  std::vector<OptionInfo> options;
  for (const auto& option : kCommonOptions) {
    if ((option.name == "--in-place" && !command.HasInPlace()) ||
        (option.name == "--async" && !command.HasAsync())) {
      continue;
    }
    options.push_back(option);
  }
  return options;
}

// The list ParseArgs works with. Unlike CommonOptionsOf it keeps --in-place and --async even for a
// class that lacks them, so that ParseForms can explain the refusal instead of the option being
// unknown.
std::vector<OptionInfo> OptionsOf(const EffectCommand& command) {
  std::vector<OptionInfo> options = OwnOptions(command);
  options.insert(options.end(), std::begin(kCommonOptions), std::end(kCommonOptions));
  return options;
}

// The --keep or --mask-from-keep values, each one AddColor.
bool ParseKeeps(std::string_view option, const std::vector<std::string>& texts,
                std::vector<KeptColor>* keeps, std::string* error) {
  // The count is checked before any text is parsed, so a list that is too long is reported as such
  // even if one of its colours is also malformed. An empty list passes; a caller that needs a
  // colour checks for that itself.
  if (texts.size() > kMaxKeptColors) {
    *error = std::string(option) + " is given " + std::to_string(texts.size()) +
             " times, but at most " + std::to_string(kMaxKeptColors) + " colours can be kept (" +
             std::string(kSelectiveColorClass) + " keeps no more)";
    return false;
  }
  for (const std::string& text : texts) {
    std::string why;
    const std::optional<KeptColor> keep = ParseKeep(text, &why);
    if (!keep) {
      *error = std::string(option) + " " + why;
      return false;
    }
    // Colours are appended in the order given. Those before a bad one stay in *keeps when the
    // function fails, so the settings are not to be used after a false return.
    keeps->push_back(*keep);
  }
  return true;
}

// replace-color's colours and tolerance, all three needed.
bool ParseReplaceColor(const ParsedArgs& parsed, EffectSettings* s, std::string* error) {
  std::string missing;
  for (const char* option : {"--source", "--fill", "--tolerance"}) {
    // Gathers every missing option before failing. With only --fill given, the message ends in
    // "missing: --source, --tolerance".
    if (!parsed.Has(option)) missing += (missing.empty() ? "" : ", ") + std::string(option);
  }
  if (!missing.empty()) {
    *error =
        "replace-color needs --source COLOR, --fill COLOR and --tolerance T (missing: " + missing +
        ")";
    return false;
  }
  std::string why;
  for (const auto& [option, color] :
       {std::pair{"--source", &s->sourceColor}, {"--fill", &s->fillColor}}) {
    // Value is dereferenced without a null check, here and for --tolerance below; that relies on
    // the loop above having returned already if any of the three was absent.
    const std::optional<ColorValue> value = ParseColor(*parsed.Value(option), &why);
    if (!value) {
      *error = std::string(option) + ": " + why;
      return false;
    }
    *color = *value;
  }
  const std::optional<Tolerance> tolerance = ParseTolerance(*parsed.Value("--tolerance"), &why);
  if (!tolerance) {
    *error = "--tolerance: " + why;
    return false;
  }
  s->tolerance = *tolerance;
  s->replaceAlpha = parsed.Has("--replace-alpha");
  return true;
}

// Accepts ASCII-style names of letters, digits and underscores that do not begin with a digit:
// "EUCLIDEAN_WEIGHTED" passes, while "", "3x" and "a-b" fail. The casts matter because the
// character functions are undefined for negative char values, which bytes above 127 can be.
bool IsIdentifier(std::string_view text) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

}  // namespace

// Drops the suffix, then puts a hyphen before each capital except the first and lowers the case:
// ReplaceColorEffectRaw becomes "replace-color". Each capital counts by itself, so a run such as
// "RGB" would give "r-g-b".
std::string CommandNameOf(std::string_view className) {
  constexpr std::string_view kSuffix = "EffectRaw";
  // The strict comparison leaves a name that consists of the suffix alone as it is, so the command
  // name cannot become empty this way.
  if (className.size() > kSuffix.size() && className.ends_with(kSuffix)) {
    className.remove_suffix(kSuffix.size());
  }
  std::string name;
  for (char c : className) {
    const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
    if (upper && !name.empty()) name += '-';
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

// Replaces the mathematical signs in catalog texts by plain ASCII, so "a·b" becomes "a * b". Only
// the signs in the table are changed; any other non-ASCII text passes through byte by byte.
std::string AsciiText(std::string_view text) {
  constexpr std::pair<std::string_view, std::string_view> kAscii[] = {
      {"×", "x"}, {"−", "-"}, {"·", " * "}};
  std::string out;
  for (size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kAscii) {
      // Each sign takes several bytes in the source text, so it is matched as a prefix of the rest
      // and skipped as a whole. Going on by one byte would leave its tail in the output.
      if (text.substr(at).starts_with(from)) {
        out += to;
        at += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at++];
  }
  return out;
}

// Each catalog's command, with the exceptions above; map first, then by name.
EffectCommandTable::EffectCommandTable(std::span<const rawfx::ClassCatalog* const> catalogs) {
  // One class's commands: its own, then any second one.
  struct Listed {
    bool first;
    // The class's own command is at index 0, and its name is the sort key for the whole group.
    std::vector<EffectCommand> commands;
  };
  std::vector<Listed> listed;
  for (const rawfx::ClassCatalog* catalog : catalogs) {
    // Stands in for classes without an exception row. It is declared inside the loop because the
    // reference below may bind to it and is used until the end of this pass.
    const CommandException none{.className = catalog->name};
    const CommandException* found = ExceptionOf(catalog->name);
    const CommandException& exception = found != nullptr ? *found : none;
    std::span<const ParamInfo> options = exception.params;
    if (options.empty() && !catalog->properties.empty()) {
      // The command keeps a span over this vector's elements, so the vector is filled completely
      // before the span is taken and must not grow afterwards. It lives in params_ because the
      // commands outlast this constructor's locals.
      std::vector<ParamInfo>& own = params_.emplace_back();
      for (const rawfx::PropertyRow& row : catalog->properties) own.push_back(ParamFrom(row));
      options = own;
    }
    std::string notes(exception.notesBefore);
    // The joining space is added only when there is text on both sides, so the notes never begin
    // or end with a stray one.
    if (!notes.empty() && !catalog->notes.empty()) notes += " ";
    notes += AsciiText(catalog->notes);
    Listed& entry = listed.emplace_back(Listed{exception.listedFirst, {}});
    // The name, summary and notes are built here as temporary strings, so they go through Keep
    // before the command refers to them. The class name comes straight from the catalog and needs
    // no such step.
    entry.commands.push_back({Keep(CommandNameOf(catalog->name)), catalog->name,
                              Keep(AsciiText(catalog->summary)), exception.family, options,
                              Keep(std::move(notes)), catalog});
    for (const SecondCommand& second : kSecondCommands) {
      // A second command gets empty params and notes, so it takes none of the class's property
      // options: background-mask has --keep through its family but neither the background nor the
      // sepia option of selective-color.
      if (second.className != catalog->name) continue;
      entry.commands.push_back(
          {second.name, catalog->name, second.summary, second.family, {}, {}, catalog});
    }
  }
  // Whole groups are sorted, not single commands, which keeps a second command right behind its
  // class's own: background-mask follows selective-color although its name would sort earlier.
  // Groups marked first come before the others, and groups of equal names keep the order of the
  // catalogs.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.first != b.first) return a.first;
    return a.commands[0].name < b.commands[0].name;
  });
  for (const Listed& entry : listed) {
    commands_.insert(commands_.end(), entry.commands.begin(), entry.commands.end());
  }
}

// The table is a function-local static: it is built on the first call, and the language makes that
// initialisation run once even with several threads. Pointers and views into it, such as the
// command stored in a request, therefore stay valid until the program exits.
std::span<const EffectCommand> EffectCommands() {
  static const EffectCommandTable table(rawfx::kClassCatalogs);
  return table.commands();
}

std::span<const OptionInfo> CommonEffectOptions() { return kCommonOptions; }

// The help writes British English ("equalises", "colour"), so a user who follows it types
// these; each is accepted as the effect it names.
constexpr EffectSpelling kSpellings[] = {
    {"equalise", "equalize"},
    {"replace-colour", "replace-color"},
    {"selective-colour", "selective-color"},
};

std::span<const EffectSpelling> EffectSpellings() { return kSpellings; }

// Joins the accepted spellings for use in a message: "equalise, replace-colour, selective-colour".
std::string EffectSpellingList() {
  std::string list;
  for (const EffectSpelling& spelling : kSpellings) {
    if (!list.empty()) list.append(", ");
    list.append(spelling.spelling);
  }
  return list;
}

// Gives the commands' names in table order, without the alternative spellings. The views point
// into the static table, so they outlive the returned vector.
std::vector<std::string_view> EffectNames() {
  std::vector<std::string_view> names;
  for (const auto& command : EffectCommands()) names.push_back(command.name);
  return names;
}

// Looks for an exact match, case included, and returns null if there is none. An alternative
// spelling is first swapped for the real name, so the returned command always carries the real
// one.
const EffectCommand* FindEffectCommand(std::string_view name) {
  for (const auto& spelling : kSpellings) {
    // The loop may run on after a swap, since none of the real names is itself listed as a
    // spelling. A new row has to keep to that, or one swap could lead to another.
    if (spelling.spelling == name) name = spelling.name;
  }
  for (const auto& command : EffectCommands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Collects the words for an option from every command that has it as an enumeration property.
// Commands that share an option name all add theirs, and repeated words are not removed. An option
// without such words gives an empty list.
std::vector<std::string> ChoicesOf(std::string_view option) {
  std::vector<std::string> words;
  auto split = [&](std::string_view text, std::string_view separators) {
    // Each separator character ends a word, and the test for a non-empty piece drops the gap
    // between a comma and the space after it. For "rgba, bgra" the ends are 4, 5 and 10: "rgba",
    // nothing, "bgra". The last search finds nothing, so min turns the result into the text's
    // length and the loop stops.
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find_first_of(separators, at), text.size());
      if (end > at) words.emplace_back(text.substr(at, end - at));
      at = end + 1;
    }
  };
  // An enumeration's entries as the helps write them, in lower case, where the name is one word
  // ("min", "gray"); an entry of several words is offered by the command line's alias for it
  // ("weighted"), if any. Other entries are still accepted by name or number.
  for (const EffectCommand& command : EffectCommands()) {
    for (const ParamInfo& param : command.params) {
      if (param.option != option || param.kind != ParamKind::kEnumeration) continue;
      // A property that the catalog does not list gives null, and the empty span then makes the
      // loop contribute nothing; the aliases below are still offered.
      const rawfx::PropertyRow* row = rawfx::FindProperty(*command.catalog, param.property);
      for (std::string_view entry :
           row != nullptr ? row->entries : std::span<const char* const>{}) {
        // Keeps what stands before " = ", so "MIN = 0" would give "MIN". Without that mark find
        // returns npos and substr takes the whole entry.
        std::string name(entry.substr(0, entry.find(" = ")));
        if (name.find('_') != std::string::npos) continue;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        words.push_back(std::move(name));
      }
      for (const auto& alias : param.aliases) words.emplace_back(alias.alias);
    }
  }
  if (option == "--format") {
    for (FileFormat format :
         {FileFormat::kPng, FileFormat::kJpeg, FileFormat::kTiff, FileFormat::kWebp}) {
      words.emplace_back(FileFormatName(format));
    }
  }
  if (option == "--depth") words = {"8", "16"};
  if (option == "--layout") split(EverydayLayoutNames(), ", ");
  return words;
}

// Gives the names the run will write, one per input and in the same order with -o, else the single
// OUTPUT. With -o out, the input a/b.jpg becomes out/b.jpg, or out/b.png if --format png is given:
// the input's folder is dropped and only a given format changes the extension.
std::vector<std::string> OutputNamesOf(const EffectRequest& request) {
  if (request.outputDir.empty()) return {request.output};
  std::vector<std::string> names;
  for (const std::string& input : request.inputs) {
    std::filesystem::path file =
        std::filesystem::path(request.outputDir) / std::filesystem::path(input).filename();
    if (request.format) file.replace_extension(ExtensionOf(*request.format));
    names.push_back(file.string());
  }
  return names;
}

// A setting that would do nothing is refused, not noted: it is found before anything is read
// or computed, so the refusal costs the user nothing, whereas a note scrolls past in a batch
// and the file written is not the one asked for. (What a format cannot hold, 16 bits in a
// JPEG or alpha, is different: the result is still written, fitted, with a note.) A batch of
// mixed types is split by the shell's patterns ('*.jpg').
bool CheckSettingsApply(const EffectRequest& request, std::span<const std::string> outputs,
                        std::string* error) {
  for (const std::string& output : outputs) {
    // Empty when the extension names no known format; --format then cannot contradict it.
    const std::optional<FileFormat> named = FormatOfExtension(output);
    // A TIFF named .png would be opened as a PNG by every other program, and fail.
    if (request.format && named && *named != *request.format) {
      *error = "--format " + std::string(FileFormatName(*request.format)) + " contradicts the " +
               "output's name " + Shown(output) + "; name it " + ExtensionOf(*request.format) +
               " or drop --format";
      return false;
    }
    // The order of precedence is --format, then the extension, then PNG. So "-" or a name without
    // a known extension counts as PNG in the checks below unless --format says otherwise.
    const FileFormat format = request.format ? *request.format : named.value_or(FileFormat::kPng);
    const std::string type = format == FileFormat::kPng    ? "PNG"
                             : format == FileFormat::kTiff ? "TIFF"
                             : format == FileFormat::kJpeg ? "JPEG"
                                                           : "WebP";
    const std::string where = output == kStdioName ? "standard output" : Shown(output);
    // Greater than 0 stands for "the option was given", which works because ParseOutputOptions
    // accepts only 1 to 100.
    if (request.quality > 0 && (format == FileFormat::kPng || format == FileFormat::kTiff)) {
      *error = "--quality sets the JPEG and WebP quality, but " + where + " is a " + type +
               ", which is always written without loss; drop --quality";
      return false;
    }
    // The test includes 0, as level 0 is a valid request for no compression; only a negative value
    // means that the option was not given.
    if (request.compression >= 0 && format != FileFormat::kPng) {
      *error = "--compression sets the PNG compression level, but " + where + " is a " + type +
               (format == FileFormat::kTiff ? " (always Deflate-compressed)"
                                            : "; use --quality for its size") +
               "; drop --compression";
      return false;
    }
  }
  return true;
}

// Decides which help group an option goes into. It is independent of IsRunOption: --repeat and
// --time are in both lists, whereas --layout, --in-place and --async are only in this one and so
// are open to a chain step.
bool IsTestingOption(std::string_view name) {
  for (std::string_view testing : {"--layout", "--in-place", "--async", "--repeat", "--time"}) {
    if (name == testing) return true;
  }
  return false;
}

// Names the options that concern a whole run, long forms and aliases alike, so a caller may pass
// either. What is not listed, such as --mask or --layout, belongs to a single effect and may be
// given in a step.
bool IsRunOption(std::string_view name) {
  for (std::string_view run : std::initializer_list<std::string_view>{
           "--threads", "--max-pixels", "--time", "--output-dir", "-o", "--compression", "--format",
           "--depth", "--quality", "--repeat", kOverwriteOption.name, kOverwriteOption.alias,
           kNoOverwriteOption.name, kNoOverwriteOption.alias, "--help", "-h"}) {
    if (name == run) return true;
  }
  return false;
}

namespace {

// A chain step refuses its help and the options and files of the whole run.
bool RefuseWholeRunOptions(const EffectCommand& command, const ParsedArgs& parsed,
                           std::string* error) {
  // Tested before the loop because --help is a run option as well, and the loop would answer it
  // with the advice to put it before the files.
  if (parsed.Has("--help")) {
    *error = "a step shows no help; see 'rawfx help " + std::string(command.name) + "'";
    return false;
  }
  for (const auto& option : kCommonOptions) {
    if (IsRunOption(option.name) && parsed.Has(option.name)) {
      *error = "the step '" + std::string(command.name) + "' cannot take " +
               std::string(option.name) + ": it applies to the whole chain (put it before " +
               "the files)";
      return false;
    }
  }
  if (!parsed.positionals.empty()) {
    *error = "the step '" + std::string(command.name) + "' takes no files, but got " +
             Shown(parsed.positionals[0]) + " (separate the steps with ':')";
    return false;
  }
  return true;
}

// The options that set the class's properties by name.
bool ParseProperties(const EffectCommand& command, const ParsedArgs& parsed,
                     EffectSettings* settings, std::string* error) {
  EffectSettings& s = *settings;
  for (const auto& param : command.params) {
    const std::string* text = parsed.Value(param.option);
    // An option that was not given adds no entry, so params holds only what the user set, in the
    // order of the command's options, not in the order typed.
    if (text == nullptr) continue;
    // Points at the command's own entry, which the static table keeps alive, so the value stays
    // usable after parsing.
    ParamValue value{&param, *text};
    if (param.kind == ParamKind::kFlag) {
      // A flag's value is the empty text; the property is set True.
    } else if (param.kind == ParamKind::kSingle) {
      const std::optional<float> number = ParseSingle(*text);
      if (!number) {
        *error = std::string(param.option) + " expects a number, not " + Shown(*text);
        return false;
      }
      value.single = *number;
    } else if (!ParseInteger(*text, INT32_MIN, INT32_MAX) && !IsIdentifier(*text)) {
      *error = std::string(param.option) + " expects a name or a whole number, not " + Shown(*text);
      return false;
    }
    // For kinds other than flags and singles only the form has been checked: "weighted" and "3"
    // get here, "a-b" does not. Whether the property has such an entry is not decided at this
    // point.
    s.params.push_back(value);
  }
  return true;
}

// map's tables: one for all three channels, or one for each.
bool ParseMapTables(const ParsedArgs& parsed, EffectSettings* settings, std::string* error) {
  EffectSettings& s = *settings;
  // An absent option becomes an empty path, and an empty path means "not given" both in the checks
  // below and in LoadSettingsFiles.
  auto path = [&](std::string_view option) {
    const std::string* v = parsed.Value(option);
    return v == nullptr ? std::string() : *v;
  };
  s.tablePath = path("--table");
  s.redPath = path("--red");
  s.greenPath = path("--green");
  s.bluePath = path("--blue");
  // With --table the single tables are optional replacements; without it all three are needed.
  // With --red alone, the message names --green and --blue as missing.
  if (s.tablePath.empty()) {
    std::string missing;
    for (const auto& [option, value] :
         {std::pair{"--red", &s.redPath}, {"--green", &s.greenPath}, {"--blue", &s.bluePath}}) {
      if (value->empty()) missing += (missing.empty() ? "" : ", ") + std::string(option);
    }
    if (!missing.empty()) {
      *error =
          "map needs --table FILE, or --red, --green and --blue FILE (missing: " + missing + ")";
      return false;
    }
  }
  return true;
}

// The colours to keep (selective-color, background-mask) and those of --mask-from-keep.
bool ParseKeepOptions(const EffectCommand& command, const ParsedArgs& parsed,
                      EffectSettings* settings, std::string* error) {
  EffectSettings& s = *settings;
  if (command.KeepsColors()) {
    if (!ParseKeeps("--keep", parsed.List("--keep"), &s.keep, error)) return false;
    if (s.keep.empty()) {
      *error = std::string(command.name) + " needs at least one --keep COLOR:TOL (for example " +
               "--keep red:0.2)";
      return false;
    }
  }
  // Unlike --keep, this option is open to every command and may be absent: an empty list parses
  // successfully and leaves maskFromKeep empty.
  return ParseKeeps("--mask-from-keep", parsed.List("--mask-from-keep"), &s.maskFromKeep, error);
}

bool ParseLayoutOption(const ParsedArgs& parsed, EffectSettings* settings, std::string* error) {
  if (const std::string* layout = parsed.Value("--layout")) {
    const std::optional<LayoutChoice> choice = ParseLayout(*layout);
    if (!choice) {
      *error = "unknown layout " + Shown(*layout) + "; choose " + EverydayLayoutNames() +
               ", or a layout name listed by 'rawfx layouts'";
      return false;
    }
    settings->layout = *choice;
  }
  return true;
}

bool ParseMaskOptions(const ParsedArgs& parsed, EffectSettings* settings, std::string* error) {
  EffectSettings& s = *settings;
  if (const std::string* mask = parsed.Value("--mask")) s.maskPath = *mask;
  // Only a mask file satisfies these two options; --mask-from-keep does not, as it reads no file
  // with channels to choose from.
  if (s.maskPath.empty() && (parsed.Has("--mask-channel") || parsed.Has("--mask-inverted"))) {
    *error = "--mask-channel and --mask-inverted need --mask FILE";
    return false;
  }
  if (const std::string* channel = parsed.Value("--mask-channel")) {
    // The range is only the widest that can make sense, since the mask has not been opened yet.
    // LoadSettingsFiles compares the number with the mask's real channel count.
    const auto n = ParseInteger(*channel, 0, 3);
    if (!n) {
      *error = "--mask-channel expects a channel number from 0 to 3, not " + Shown(*channel);
      return false;
    }
    s.maskChannel = static_cast<int>(*n);
  }
  s.maskInverted = parsed.Has("--mask-inverted");
  return true;
}

// --in-place and --async, refused in words for a form the class does not declare.
bool ParseForms(const EffectCommand& command, const ParsedArgs& parsed, EffectSettings* settings,
                std::string* error) {
  EffectSettings& s = *settings;
  s.inPlace = parsed.Has("--in-place");
  s.async = parsed.Has("--async");
  // Comes before the general checks because this command shares its class with selective-color,
  // and what that class declares for Apply says nothing about the mask call. If both options are
  // given, the message names --in-place only.
  if (command.family == EffectFamily::kBackgroundMask && (s.inPlace || s.async)) {
    *error = std::string("the mask is always made as a new image, at once; drop ") +
             (s.inPlace ? "--in-place" : "--async") + " (" + std::string(command.className) +
             " declares GenerateBackgroundMask only as a call that returns a new mask)";
    return false;
  }
  if (s.inPlace && !command.HasInPlace()) {
    *error = "this effect cannot rewrite its source in place; drop --in-place (" +
             std::string(command.className) + " declares no ApplyInPlace)";
    return false;
  }
  if (s.async && !command.HasAsync()) {
    *error = "this effect cannot run asynchronously; drop --async (" +
             std::string(command.className) + " declares no ApplyAsync)";
    return false;
  }
  return true;
}

// --threads, --repeat, --time and --compression.
bool ParseRunOptions(const ParsedArgs& parsed, EffectRequest* request, std::string* error) {
  EffectSettings& s = request->settings;
  // This stage runs for a chain step too, but RefuseWholeRunOptions has by then turned away each
  // of the options read here, so a step keeps the defaults.
  if (!ParseThreadsOption(parsed, &request->threads, error)) return false;
  if (const std::string* pixels = parsed.Value("--max-pixels")) {
    const auto n = ParseMaxPixels(*pixels, error);
    if (!n) return false;
    SetMaxImagePixels(*n);  // for the whole process, as the files are read
  }
  if (const std::string* repeat = parsed.Value("--repeat")) {
    const auto n = ParseInteger(*repeat, 1, kMaxRepeat);
    if (!n) {
      *error = "--repeat expects a whole number from 1 to " + std::to_string(kMaxRepeat) +
               ", not " + Shown(*repeat);
      return false;
    }
    s.repeat = static_cast<int>(*n);
  }
  request->time = parsed.Has("--time");
  if (const std::string* level = parsed.Value("--compression")) {
    const auto n = ParseInteger(*level, 0, kMaxCompression);
    if (!n) {
      *error = "--compression expects a whole number from 0 to " + std::to_string(kMaxCompression) +
               ", not " + Shown(*level);
      return false;
    }
    request->compression = static_cast<int>(*n);
  }
  return true;
}

// --format, --depth, --quality, --overwrite and --no-overwrite.
bool ParseOutputOptions(const ParsedArgs& parsed, EffectRequest* request, std::string* error) {
  if (!ParseOverwritePolicy(parsed, &request->overwrite, error)) return false;
  if (const std::string* format = parsed.Value("--format")) {
    request->format = ParseFileFormat(*format);
    if (!request->format) {
      *error = "unknown --format " + Shown(*format) + "; choose " + FileFormatNames();
      return false;
    }
  }
  if (const std::string* depth = parsed.Value("--depth")) {
    // Compares the text itself, so "08" or "+8" is refused although it would read as a number.
    if (*depth != "8" && *depth != "16") {
      *error = "--depth expects 8 or 16, not " + Shown(*depth);
      return false;
    }
    request->depth = *depth == "8" ? 8 : 16;
  }
  if (const std::string* quality = parsed.Value("--quality")) {
    const auto n = ParseInteger(*quality, 1, 100);
    if (!n) {
      *error = "--quality expects a whole number from 1 to 100, not " + Shown(*quality);
      return false;
    }
    request->quality = static_cast<int>(*n);
  }
  return true;
}

// INPUT OUTPUT, or with -o DIR one or more inputs.
bool ParseFiles(const ParsedArgs& parsed, EffectRequest* request, std::string* error) {
  const std::vector<std::string>& files = parsed.positionals;
  // With -o every positional is an input and request->output stays empty; without it exactly two
  // are needed. OutputNamesOf later tells the two cases apart by whether outputDir is empty.
  if (const std::string* dir = parsed.Value("--output-dir")) {
    request->outputDir = *dir;
    if (files.empty()) {
      *error = "no input file given (with -o DIR, name one or more INPUT files)";
      return false;
    }
    request->inputs = files;
  } else {
    if (files.size() != 2) {
      *error = files.empty() ? "no input file given; expected INPUT OUTPUT"
               : files.size() == 1
                   ? "no output file given; expected INPUT OUTPUT"
                   : "too many files; give INPUT OUTPUT, or several inputs with -o DIR";
      return false;
    }
    request->inputs = {files[0]};
    request->output = files[1];
  }
  return true;
}

// The common parser behind ParseEffectRequest and ParseEffectStep. When step is true, the options
// of the whole run are refused and parsing ends after the effect's settings, so the output fields
// of the request stay at their defaults.
bool ParseEffectArgs(const EffectCommand& command, std::span<const std::string> args,
                     EffectRequest* request, bool step, std::string* error) {
  const std::vector<OptionInfo> options = OptionsOf(command);
  ParsedArgs parsed;
  if (!ParseArgs(args, options, &parsed, error)) return false;
  request->command = &command;
  if (step && !RefuseWholeRunOptions(command, parsed, error)) return false;
  // Answered before any required option is checked, so "replace-color --help" works without its
  // colours. The other fields of the request are then not filled in.
  if (parsed.Has("--help")) {
    request->help = true;
    return true;
  }
  EffectSettings* s = &request->settings;
  // The chain stops at the first failure, so *error holds the message of one stage only. The map
  // and replace-color stages are tied to their families because they demand options that other
  // commands do not have.
  if (!ParseProperties(command, parsed, s, error) ||
      (command.family == EffectFamily::kMap && !ParseMapTables(parsed, s, error)) ||
      (command.family == EffectFamily::kReplaceColor && !ParseReplaceColor(parsed, s, error)) ||
      !ParseKeepOptions(command, parsed, s, error) || !ParseLayoutOption(parsed, s, error) ||
      !ParseMaskOptions(parsed, s, error) || !ParseForms(command, parsed, s, error) ||
      !ParseRunOptions(parsed, request, error)) {
    return false;
  }
  if (step) return true;
  // The order matters: OutputNamesOf needs the format from ParseOutputOptions and the names from
  // ParseFiles, so the check that the settings apply can only come last.
  return ParseOutputOptions(parsed, request, error) && ParseFiles(parsed, request, error) &&
         CheckSettingsApply(*request, OutputNamesOf(*request), error);
}

}  // namespace

bool ParseEffectRequest(const EffectCommand& command, std::span<const std::string> args,
                        EffectRequest* request, std::string* error) {
  return ParseEffectArgs(command, args, request, false, error);
}

bool ParseEffectStep(const EffectCommand& command, std::span<const std::string> args,
                     EffectSettings* settings, std::string* error) {
  // Parses into a local request and moves the settings out only on success, so a failed step
  // leaves *settings as it was.
  EffectRequest request;
  if (!ParseEffectArgs(command, args, &request, true, error)) return false;
  *settings = std::move(request.settings);
  return true;
}

std::vector<OptionInfo> OwnEffectOptions(const EffectCommand& command) {
  return OwnOptions(command);
}

std::vector<OptionInfo> CommonEffectOptionsOf(const EffectCommand& command) {
  return CommonOptionsOf(command);
}

bool LoadSettingsFiles(EffectSettings* settings, std::string* error) {
  // The shared table has to be loaded first: it fills all three channels, and the single tables
  // then overwrite their own. With --table a and --red b, red comes from b while green and blue
  // come from a.
  if (!settings->tablePath.empty()) {
    if (!ReadMapTableFile(settings->tablePath, &settings->red, error)) return false;
    settings->green = settings->blue = settings->red;
  }
  for (const auto& [path, table] : {std::pair{&settings->redPath, &settings->red},
                                    {&settings->greenPath, &settings->green},
                                    {&settings->bluePath, &settings->blue}}) {
    if (!path->empty() && !ReadMapTableFile(*path, table, error)) return false;
  }
  if (!settings->maskPath.empty()) {
    Image mask;
    std::string reason;
    if (!ReadImage(settings->maskPath, &mask, &reason)) {
      *error = "the mask: " + reason;
      return false;
    }
    // Channels count from 0, so the number has to be below the count: a mask with one channel
    // accepts 0 and refuses 1.
    if (settings->maskChannel >= mask.channels()) {
      *error = "--mask-channel " + std::to_string(settings->maskChannel) + ": the mask '" +
               settings->maskPath + "' has only " + std::to_string(mask.channels()) + " channel" +
               (mask.channels() == 1 ? "" : "s") + " (" + ModelName(mask.model()) +
               "), numbered from 0";
      return false;
    }
    settings->mask = std::move(mask);
  }
  return true;
}

std::string EffectHelp(const EffectCommand& command) {
  const std::string name(command.name);
  std::string text = "usage: rawfx " + name + " [OPTIONS] INPUT OUTPUT\n" + "       rawfx " + name +
                     " [OPTIONS] -o DIR INPUT...\n\n" +
                     WrapText("rawfx " + name + " " + std::string(command.summary) + " (" +
                                  std::string(command.className) + ").",
                              79);
  if (!command.notes.empty()) text.append("\n").append(WrapText(command.notes, 79));
  if (command.family == EffectFamily::kMap) {
    text +=
        "\nA table file holds 256 whole numbers 0..255, separated by white space or commas:\n"
        "the output value for each input value 0 to 255. '#' starts a comment.\n";
  }
  // The factors in the text map full scale to full scale: 255 x 257 = 65535, and 65535 >> 8 = 255.
  if (command.family == EffectFamily::kReplaceColor || command.KeepsColors()) {
    text.append("\n").append(WrapText(
        "COLOR is " + std::string(kColorForms) +
            " (any case); without alpha a colour is opaque. 8-bit components count x 257 at 16 "
            "bits, 16-bit ones >> 8 at 8 bits.",
        79));
  }
  const std::vector<OptionInfo> own = OwnOptions(command);
  if (!own.empty()) text.append("\nEffect options:\n").append(FormatOptionHelp(own));
  // The common options in the general help's groups: masks, files, then the testers' ones.
  const std::vector<OptionInfo> common = CommonOptionsOf(command);
  // Keeps the options in the order of kCommonOptions and leaves out the title when none belongs to
  // the group, so no empty heading is printed.
  auto group = [&](const char* title, auto belongs) {
    std::vector<OptionInfo> options;
    for (const OptionInfo& option : common) {
      if (belongs(option.name)) options.push_back(option);
    }
    if (!options.empty()) text.append("\n").append(title).append(FormatOptionHelp(options));
  };
  auto mask = [](std::string_view name) { return name.starts_with("--mask"); };
  group("Masks:\n", mask);
  // Takes whatever the other two groups do not, so each common option is printed exactly once.
  // That holds as long as no testing option begins with "--mask".
  group("Files, formats and batches:\n",
        [&](std::string_view name) { return !mask(name) && !IsTestingOption(name); });
  group("For testing the plugin:\n", IsTestingOption);
  text.append("\n").append(
      WrapText(std::string(kOverwriteRule) + " " + std::string(kOutputFolderRule), 79));
  // Returns early because the operations listed below are forms of Apply, and because the mask
  // does not keep the input's channels and depth as their closing sentence says.
  if (command.family == EffectFamily::kBackgroundMask) {
    text.append("\n").append(WrapText(
        "Operation: GenerateBackgroundMask. The output is an 8-bit grey PNG of the input's size: "
        "255 where a kept colour matches, 0 elsewhere (or, with --mask, that mask's value).",
        79));
    return text;
  }
  std::string operations = "Operations: Apply";
  if (command.HasInPlace()) operations += ", ApplyInPlace (--in-place)";
  if (command.HasAsync()) operations += ", ApplyAsync (--async)";
  if (command.HasInPlace() && command.HasAsync()) {
    operations += ", ApplyInPlaceAsync (--in-place --async)";
  }
  text.append("\n").append(
      WrapText(operations + ". The output keeps the input's channels and bit depth.", 79));
  return text;
}

}  // namespace rawcli
