// Command-line parsing shared by every subcommand: long options with values ("--gain 0.3" or
// "--gain=0.3"), flags, "--" to end the options, and value parsers that explain refusals.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rawcli {

struct OptionInfo {
  std::string_view name;       // "--gain"; a one-letter alias is written "-o" in `alias`
  std::string_view valueName;  // "G"; empty for a flag
  std::string_view help;
  std::string_view alias = {};
  bool repeatable = false;  // may be given several times; the values in order in `lists`
};

struct ParsedArgs {
  std::map<std::string, std::string, std::less<>> values;              // by OptionInfo::name
  std::map<std::string, std::vector<std::string>, std::less<>> lists;  // repeatable options
  std::vector<std::string> positionals;

  bool Has(std::string_view name) const {
    return values.find(name) != values.end() || lists.find(name) != lists.end();
  }
  const std::string* Value(std::string_view name) const {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  }
  std::vector<std::string> List(std::string_view name) const {
    auto it = lists.find(name);
    return it == lists.end() ? std::vector<std::string>() : it->second;
  }
};

// Fails on an unknown option (naming the nearest ones), a missing value, a value given to a
// flag, an option that is not repeatable given twice, or an empty value for an option whose
// value is a FILE or a DIR; `error` then says which, in words. A value is never taken from the
// next option: after "--fill", "--tolerance" (or any "--" word, or one of the options' own
// short names such as "-o") is the missing value's error, while "-" (standard input or output)
// and "-0.5" are values. "--name=VALUE" takes VALUE as it is.
bool ParseArgs(std::span<const std::string> args, std::span<const OptionInfo> options,
               ParsedArgs* out, std::string* error);

// " (did you mean 'equalize'?)" with the names nearest to `typed`: those a typing slip or two
// away (letters left out, added, changed or swapped) and those it begins; empty when none is
// near enough to help.
std::string DidYouMean(std::string_view typed, std::span<const std::string_view> names);

// Whole numbers in [min, max], decimal only; nullopt for anything else (junk, overflow).
std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max);
// A finite decimal number ("0.25", "-1", "2e-3"); nullopt for junk, NaN and infinities.
std::optional<float> ParseSingle(std::string_view text);
// The same at double precision.
std::optional<double> ParseDouble(std::string_view text);

// "  --gain G        the gain, 0..1" lines for help texts, wrapped to 79 columns.
std::string FormatOptionHelp(std::span<const OptionInfo> options);

// Breaks `text` into lines of at most `width` columns at blanks, the first line continuing
// at `startColumn`, every further line starting with `indent` blanks. Ends with a newline.
std::string WrapText(std::string_view text, size_t width, size_t indent = 0,
                     size_t startColumn = 0);

}  // namespace rawcli
