// The effect subcommands, one per class of the registration list, made from the classes'
// catalogs: which class a command drives, which of its operations exist, and which options set
// which property; what the command line adds of its own is kept as exceptions by class name.
// Parsing a command line into an EffectRequest needs no host; running it does
// (effect_runner.h).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/color_value.h"
#include "cli/image.h"
#include "cli/image_io.h"
#include "cli/layouts.h"
#include "cli/options.h"
#include "cli/overwrite.h"
#include "cli/table_file.h"
#include "cli/thread_option.h"
#include "effects/class_list.h"
#include "effects/lookup/map_catalog.h"
#include "effects/replace_color/replace_color_catalog.h"
#include "effects/selective_color/selective_color_catalog.h"
#include "framework/class_catalog.h"

namespace rawcli {

// The operations and methods an effect class declares, by the host-language declaration
// strings: those of the classes' catalogs, which are data the tool reads without linking the
// library.
namespace decl {
inline constexpr std::string_view kApply = rawfx::kApplyDeclaration;
inline constexpr std::string_view kApplyInPlace = rawfx::kApplyInPlaceDeclaration;
inline constexpr std::string_view kApplyAsync = rawfx::kApplyAsyncDeclaration;
inline constexpr std::string_view kApplyInPlaceAsync = rawfx::kApplyInPlaceAsyncDeclaration;
inline constexpr std::string_view kMapApply = rawfx::kMapApplyDeclaration;
inline constexpr std::string_view kMapApplyInPlace = rawfx::kMapApplyInPlaceDeclaration;
inline constexpr std::string_view kSetColors = rawfx::kSetColorsRow.declaration;
inline constexpr std::string_view kSetTolerance = rawfx::kSetToleranceRow.declaration;
inline constexpr std::string_view kAddColor = rawfx::kAddColorRow.declaration;
inline constexpr std::string_view kAddColorAt = rawfx::kAddColorAtRow.declaration;
inline constexpr std::string_view kGenerateBackgroundMask =
    rawfx::kGenerateBackgroundMaskRow.declaration;
// The companion's colour class and its two constructors: the companion's own, not a class of
// the library's.
inline constexpr std::string_view kColorClass = "QuillmarColors.RGBColor";
inline constexpr std::string_view kColorConstructor8 =
    "Constructor(red as UInt8, green as UInt8, blue as UInt8, alpha as UInt8)";
inline constexpr std::string_view kColorConstructor16 =
    "Constructor(red as UInt16, green as UInt16, blue as UInt16, alpha as UInt16)";
}  // namespace decl

// The class whose background mask --mask-from-keep and background-mask use.
inline constexpr std::string_view kSelectiveColorClass = rawfx::kSelectiveColorCatalog.name;
// SelectiveColorEffectRaw keeps at most this many colours.
constexpr size_t kMaxKeptColors = 10;

// How a command calls its class. A class the command line has no exception for is a tone
// effect; which of the four operations it has comes from its catalog.
enum class EffectFamily {
  kTone,            // the operations on the source alone, after its properties are set
  kMap,             // Apply and ApplyInPlace with three UInt8 tables; no asynchronous form
  kReplaceColor,    // the four operations, after SetColors and SetTolerance
  kSelectiveColor,  // the four operations, after one AddColor per --keep
  kBackgroundMask,  // GenerateBackgroundMask after one AddColor per --keep: the mask is the output
};

enum class ParamKind {
  kSingle,       // a Single property
  kEnumeration,  // an Integer-based enumeration property: a number or an entry's name
  kFlag,         // a Boolean property, set True by an option without a value
};

// A friendlier name the command line accepts for an enumeration entry ("weighted").
struct EntryAlias {
  std::string_view alias;
  std::string_view entry;  // the entry's name in the class's enumeration
};

struct ParamInfo {
  std::string_view option;     // "--exposure"
  std::string_view valueName;  // "X"; empty for kFlag
  std::string_view property;   // "Exposure"
  ParamKind kind;
  std::string_view enumeration;  // kEnumeration: the enumeration's own name
  std::string_view help;
  std::span<const EntryAlias> aliases = {};  // kEnumeration
};

// The option of a property row of a class's catalog: its name, value name, help and kind.
constexpr ParamInfo ParamFrom(const rawfx::PropertyRow& row,
                              std::span<const EntryAlias> aliases = {}) {
  const ParamKind kind = row.kind == rawfx::PropertyKind::kSingle    ? ParamKind::kSingle
                         : row.kind == rawfx::PropertyKind::kBoolean ? ParamKind::kFlag
                                                                     : ParamKind::kEnumeration;
  return ParamInfo{
      row.option,
      row.valueName,
      row.name,
      kind,
      kind == ParamKind::kEnumeration ? std::string_view(row.enumeration) : std::string_view(),
      row.help,
      aliases};
}

struct EffectCommand {
  std::string_view name;       // "exposure"
  std::string_view className;  // "ExposureEffectRaw"
  std::string_view summary;
  EffectFamily family;
  std::span<const ParamInfo> params;
  // What a user cannot guess from the options: the curve's values, the filter's choices.
  std::string_view notes = {};
  const rawfx::ClassCatalog* catalog = nullptr;  // the class's

  // The forms the class's catalog declares; background-mask runs GenerateBackgroundMask alone.
  bool HasInPlace() const {
    return HasForm(rawfx::OperationForm::kInPlace, rawfx::OperationTiming::kSync);
  }
  bool HasAsync() const {
    return HasForm(rawfx::OperationForm::kNew, rawfx::OperationTiming::kAsync);
  }
  bool HasForm(rawfx::OperationForm form, rawfx::OperationTiming timing) const {
    if (family == EffectFamily::kBackgroundMask || catalog == nullptr) return false;
    return rawfx::HasOperation(*catalog, form, timing);
  }
  bool KeepsColors() const {
    return family == EffectFamily::kSelectiveColor || family == EffectFamily::kBackgroundMask;
  }
};

// One command per class of the registration list, named after the class (CommandNameOf), with
// its catalog's summary and notes in ASCII and one option per property, except where the
// command line adds its own (effect_commands.cpp's exceptions, keyed by class name); map first,
// then in the order of their names.
std::span<const EffectCommand> EffectCommands();

// The commands made from a list of catalogs, as EffectCommands() is made from the registration
// list's; the texts they point into live as long as the table.
class EffectCommandTable {
 public:
  explicit EffectCommandTable(std::span<const rawfx::ClassCatalog* const> catalogs);
  EffectCommandTable(const EffectCommandTable&) = delete;
  EffectCommandTable& operator=(const EffectCommandTable&) = delete;
  std::span<const EffectCommand> commands() const { return commands_; }

 private:
  std::string_view Keep(std::string text) { return texts_.emplace_back(std::move(text)); }

  std::deque<std::string> texts_;
  std::deque<std::vector<ParamInfo>> params_;
  std::vector<EffectCommand> commands_;
};
// The command of a class: its name without "EffectRaw", each capital starting a word,
// "ContrastStretchEffectRaw" -> "contrast-stretch".
std::string CommandNameOf(std::string_view className);
// The words for a terminal: the catalogs' ×, − and · written x, - and " * ".
std::string AsciiText(std::string_view text);
// By its name or by the British spelling the help itself writes ("equalise").
const EffectCommand* FindEffectCommand(std::string_view name);

// The British spellings accepted for the effects whose names are American.
struct EffectSpelling {
  std::string_view spelling;  // "equalise"
  std::string_view name;      // "equalize"
};
std::span<const EffectSpelling> EffectSpellings();
// "equalise, replace-colour, selective-colour", for the help and the man page.
std::string EffectSpellingList();
// Every effect's name, for the suggestions after a misspelt one.
std::vector<std::string_view> EffectNames();

struct ParamValue {
  const ParamInfo* info;
  std::string text;  // as typed; kEnumeration names (aliases resolved) are looked up in the class
  float single = 0;  // kSingle
};

// Everything that shapes one effect call; the demo builds these directly.
struct EffectSettings {
  std::vector<ParamValue> params;
  // map: file names from the command line, and the tables once loaded.
  std::string tablePath, redPath, greenPath, bluePath;
  MapTable red{}, green{}, blue{};
  // replace-color: SetColors(sourceColor, fillColor, replaceAlpha), SetTolerance(tolerance).
  ColorValue sourceColor, fillColor;
  bool replaceAlpha = false;
  Tolerance tolerance;
  // selective-color and background-mask: one AddColor each, in order.
  std::vector<KeptColor> keep;
  // --mask-from-keep: for each input, the background mask of a SelectiveColorEffectRaw
  // keeping these colours becomes the effect's Mask (with --mask, that mask is merged in).
  std::vector<KeptColor> maskFromKeep;
  // --mask: the file, then its image once loaded.
  std::string maskPath;
  std::optional<Image> mask;
  int maskChannel = 0;
  bool maskInverted = false;
  LayoutChoice layout;
  bool inPlace = false;
  bool async = false;
  int repeat = 1;
};

struct EffectRequest {
  const EffectCommand* command = nullptr;
  EffectSettings settings;
  bool help = false;
  bool time = false;
  int threads = 0;                   // 0: the engine's default
  int compression = -1;              // --compression: a zlib level 0..9; -1 the tool's fast default
  std::optional<FileFormat> format;  // --format; else the output's extension
  int depth = 0;                     // --depth 8 or 16; 0 the result's own
  int quality = 0;                   // --quality 1..100; 0 the format's default
  OverwritePolicy overwrite = OverwritePolicy::kAsk;  // --overwrite, --no-overwrite
  std::vector<std::string> inputs;
  std::string output;     // single-file form
  std::string outputDir;  // batch form (-o DIR)
};

// Fails with a usage message (exit code 2) for unknown or repeated options, bad values, a
// form the class does not have, and a wrong number of files.
bool ParseEffectRequest(const EffectCommand& command, std::span<const std::string> args,
                        EffectRequest* request, std::string* error);

// One step of `rawfx chain`: the effect's own options and the per-call ones (--layout, the
// mask options, --in-place, --async); the files and the options of the whole run (--threads,
// --time, -o, --compression, --repeat, --overwrite) belong to the chain and are refused here
// in words.
bool ParseEffectStep(const EffectCommand& command, std::span<const std::string> args,
                     EffectSettings* settings, std::string* error);

// Refuses an output setting that cannot apply to an output of the run: --quality where a PNG
// or TIFF is written, --compression where a JPEG, TIFF or WebP is, and --format naming another
// type than a single output's extension. `outputs` are the names as the run will write them.
bool CheckSettingsApply(const EffectRequest& request, std::span<const std::string> outputs,
                        std::string* error);
// The output names the run writes: OUTPUT, or each input's name (with --format's extension)
// inside -o DIR.
std::vector<std::string> OutputNamesOf(const EffectRequest& request);

// The words an option's value can be, for the shell completions: the enumerations' names
// (with the command line's own aliases), --format's types, --depth's two, --layout's everyday
// names; empty for a value that is not one of a list (a number, a colour, a file).
std::vector<std::string> ChoicesOf(std::string_view option);

// The common options for people testing the plugin rather than editing photographs (--layout,
// --in-place, --async, --repeat, --time): the helps show them in a section of their own.
bool IsTestingOption(std::string_view name);

// The options of the whole run, which a chain step refuses.
bool IsRunOption(std::string_view name);

// Reads the map tables and the mask named in the settings; errors name the file (exit 1).
bool LoadSettingsFiles(EffectSettings* settings, std::string* error);

// The options every effect command takes, for the general help.
std::span<const OptionInfo> CommonEffectOptions();

// The options `rawfx help EFFECT` lists: the effect's own, and the common ones that mean
// something for its class (a form it does not declare is left out).
std::vector<OptionInfo> OwnEffectOptions(const EffectCommand& command);
std::vector<OptionInfo> CommonEffectOptionsOf(const EffectCommand& command);

// The help text of one effect command.
std::string EffectHelp(const EffectCommand& command);

// Limits of the numeric options.
constexpr int kMaxRepeat = 100000;
constexpr int kMaxCompression = 9;

}  // namespace rawcli
