/*
 * Reads a command line against a table of OptionInfo rows and lays the same table out as help
 * text. ParseArgs walks the arguments once from left to right, finds each option by its name or
 * alias, and files the result under the full name, so that later lookups need not know which was
 * typed. Values stay text there; the integer and floating-point parsers are separate steps that a
 * caller applies afterwards. Nothing is kept between calls.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace rawcli {
namespace {

// The result points into the caller's table and is valid only as long as that is.
const OptionInfo* FindOption(std::span<const OptionInfo> options, std::string_view name) {
  for (const auto& option : options) {
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

// A lone "-" is therefore a positional argument, while "-0.5" standing where no value is expected
// is looked up as an option and refused, unless "--" came before it.
bool LooksLikeOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Commands tell "not given" by an empty name, so an empty one given must not pass as that.
bool NamesAFile(const OptionInfo& option) {
  return option.valueName == "FILE" || option.valueName == "DIR";
}

// A word that cannot be a value: another option. A "--" word is always one; a single-dash
// word only when it is one of these options' short names, so that "-" (standard input or
// output) and negative numbers such as "-0.5" stay values.
bool IsNextOption(std::string_view arg, std::span<const OptionInfo> options) {
  if (arg.starts_with("--")) return true;
  for (const auto& option : options) {
    if (!option.alias.empty() && option.alias == arg) return true;
  }
  return false;
}

std::string MissingValue(const OptionInfo& option, std::string_view next) {
  std::string error = "the option '" + std::string(option.name) + "' needs a value (" +
                      std::string(option.valueName) + ") before the next option '" +
                      std::string(next) + "'";
  if (NamesAFile(option)) error += " (write a file whose name starts with '-' as ./NAME)";
  return error;
}

// The optimal-string-alignment distance: insertions, deletions, changes and swaps of two
// neighbouring letters each count one, the slips a typist makes.
size_t TypingDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of `a` and the first j of `b`; row and
  // column 0 are the cost of adding or removing everything.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap costs one on top of the prefixes before both letters: "ab" against "ba" would be 2
      // by single edits, and becomes d[0][0] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string_view> OptionNames(std::span<const OptionInfo> options) {
  std::vector<std::string_view> names;
  for (const auto& option : options) names.push_back(option.name);
  return names;
}

}  // namespace

std::string DidYouMean(std::string_view typed, std::span<const std::string_view> names) {
  // Leading dashes are no letters a user misspells: "--tolerence" is one slip from
  // "--tolerance", not from "--method".
  auto bare = [](std::string_view name) {
    while (name.starts_with('-')) name.remove_prefix(1);
    return name;
  };
  const std::string_view word = bare(typed);
  if (word.empty()) return "";
  // One slip in a short word, two in a long one; more and the names are no longer near.
  const size_t allowed = word.size() <= 4 ? 1 : 2;
  // One more than is allowed, so that the first name near enough always counts as better than
  // none.
  size_t best = allowed + 1;
  std::vector<std::string_view> nearest;
  for (std::string_view name : names) {
    const std::string_view candidate = bare(name);
    size_t distance = TypingDistance(word, candidate);
    // A beginning counts as one slip at most: "tol" is six letters short of "tolerance" but is
    // still offered. Below three letters too many names would match.
    if (word.size() >= 3 && candidate.starts_with(word)) distance = std::min<size_t>(distance, 1);
    if (distance > allowed || distance > best) continue;
    // A closer name drops those found so far, and an equally close one joins them, so the list
    // holds only names at distance `best`, in table order.
    if (distance < best) nearest.clear();
    best = distance;
    if (std::find(nearest.begin(), nearest.end(), name) == nearest.end()) nearest.push_back(name);
  }
  if (nearest.empty()) return "";
  std::string text = " (did you mean ";
  for (size_t i = 0; i < nearest.size(); ++i) {
    // Three names read "a, b or c".
    if (i > 0) text += i + 1 == nearest.size() ? " or " : ", ";
    text.append(nearest[i]);
  }
  return text + "?)";
}

// `out` is added to, not cleared: what it already holds counts as given, and after a failure it
// keeps the options read before the bad one.
bool ParseArgs(std::span<const std::string> args, std::span<const OptionInfo> options,
               ParsedArgs* out, std::string* error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !LooksLikeOption(arg)) {
      out->positionals.push_back(arg);
      continue;
    }
    // Only the first "--" is dropped; a later one meets `optionsEnded` above and is a positional
    // like any other word.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> inlineValue;
    // The split is at the first '=', so "--name=a=b" has the value "a=b". Short names are not
    // split: "-o=x" is looked up whole.
    if (const size_t eq = name.find('='); eq != std::string_view::npos && name.starts_with("--")) {
      inlineValue = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    const OptionInfo* option = FindOption(options, name);
    if (option == nullptr) {
      *error =
          "unknown option '" + std::string(name) + "'" + DidYouMean(name, OptionNames(options));
      return false;
    }
    // Using the full name as the key makes an alias and its long form one option, so giving both
    // "-y" and "--overwrite" is caught as given twice.
    const std::string key(option->name);
    if (!option->repeatable && out->Has(key)) {
      *error = "the option '" + key + "' is given twice";
      return false;
    }
    if (option->valueName.empty()) {
      // The optional tells "--flag=" from "--flag", so even an empty value is refused here.
      if (inlineValue) {
        *error = "the option '" + key + "' takes no value";
        return false;
      }
      // A flag is recorded by the presence of its key; the empty text only fills the place.
      out->values[key] = "";
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size() && IsNextOption(args[i + 1], options)) {
      *error = MissingValue(*option, args[i + 1]);
      return false;
    } else if (i + 1 < args.size()) {
      // Stepping `i` past the value keeps the loop from reading it again as an argument of its
      // own.
      value = args[++i];
    } else {
      *error = "the option '" + key + "' needs a value (" + std::string(option->valueName) + ")";
      return false;
    }
    // Checked after both ways of giving a value, so "--name=" and a separate empty word are
    // refused alike. For other kinds of value the empty text is stored as it is.
    if (value.empty() && NamesAFile(*option)) {
      *error = "the option '" + key + "' needs a file name, not an empty one";
      return false;
    }
    if (option->repeatable) {
      out->lists[key].push_back(std::move(value));
    } else {
      out->values[key] = std::move(value);
    }
  }
  return true;
}

std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes a minus but no plus, so one plus is skipped here. "+-5" keeps its plus
  // and thus fails instead of passing as -5.
  if (text.starts_with('+') && !text.starts_with("+-")) ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  // Stopping before `last` means something follows the number, as in "12x"; a number beyond
  // int64_t comes back as an error in `ec`, before the range is looked at.
  if (text.empty() || ec != std::errc() || end != last) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

namespace {

// Parsing straight into the wanted type applies that type's own range: "1e39" is refused as a
// float but accepted as a double.
template <class Floating>
std::optional<Floating> ParseFloating(std::string_view text) {
  Floating value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (text.starts_with('+') && !text.starts_with("+-")) ++first;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // std::from_chars also reads "inf" and "nan" without an error, so these need the check for a
  // finite value.
  if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<float> ParseSingle(std::string_view text) { return ParseFloating<float>(text); }

std::optional<double> ParseDouble(std::string_view text) { return ParseFloating<double>(text); }

// Runs of blanks shrink to one, and empty text still gives a newline. A word longer than the width
// is never cut, so its line runs over.
std::string WrapText(std::string_view text, size_t width, size_t indent, size_t startColumn) {
  std::string out;
  size_t column = startColumn;
  bool lineEmpty = true;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(i, end - i);
    i = end;
    // The 1 is the blank before the word: at column 6 of width 10, a word of three letters ends at
    // 10 and fits, one of four goes to the next line. The first word of a line is exempt, or an
    // overlong one would leave an empty line before it.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out.append("\n").append(indent, ' ');
      column = indent;
      lineEmpty = true;
    } else if (!lineEmpty) {
      out.append(" ");
      ++column;
    }
    out.append(word);
    column += word.size();
    lineEmpty = false;
  }
  out.append("\n");
  return out;
}

std::string FormatOptionHelp(std::span<const OptionInfo> options) {
  constexpr size_t kHelpColumn = 24;
  std::string text;
  for (const auto& option : options) {
    std::string left = "  ";
    if (!option.alias.empty()) left.append(option.alias).append(", ");
    left.append(option.name);
    if (!option.valueName.empty()) left.append(" ").append(option.valueName);
    // At least two blanks must part the option from its help: 22 characters still share the line,
    // while 23 send the help to the next one.
    if (left.size() + 2 > kHelpColumn) {
      text.append(left).append("\n");
      left.clear();
    }
    // Pads to the help column, or, when `left` was just cleared, makes the whole indent of a line
    // that holds only help.
    left.resize(kHelpColumn, ' ');
    text.append(left).append(WrapText(option.help, 79, kHelpColumn, kHelpColumn));
  }
  return text;
}

}  // namespace rawcli
