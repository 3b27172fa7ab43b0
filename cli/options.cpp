/*
 * Parses command arguments against a table of OptionInfo entries, converts numbers strictly, and
 * lays out help text from the same kind of table. ParseArgs sorts arguments into positionals,
 * single values and lists, storing options under their main name whichever spelling was used. The
 * number parsers accept a text only if all of it is consumed, and return nullopt otherwise.
 * FormatOptionHelp builds the left column itself and leaves the descriptions to WrapText.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rawcli {
namespace {

const OptionInfo* FindOption(std::span<const OptionInfo> options, std::string_view name) {
  for (const auto& option : options) {
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

// A lone `-` counts as a positional. A negative number such as -5 looks like an option, so as a
// positional it must come after `--`.
bool LooksLikeOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Commands tell "not given" by an empty name, so an empty one given must not pass as that.
bool NamesAFile(const OptionInfo& option) {
  return option.valueName == "FILE" || option.valueName == "DIR";
}

}  // namespace

bool ParseArgs(std::span<const std::string> args, std::span<const OptionInfo> options,
               ParsedArgs* out, std::string* error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !LooksLikeOption(arg)) {
      out->positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> inlineValue;
    // Only the long form splits at `=`; a short `-x=3` is looked up whole.
    if (const size_t eq = name.find('='); eq != std::string_view::npos && name.starts_with("--")) {
      inlineValue = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    const OptionInfo* option = FindOption(options, name);
    if (option == nullptr) {
      *error = "unknown option '" + std::string(name) + "'";
      return false;
    }
    const std::string key(option->name);
    // The key is the main name, so `-h --help` counts as given twice.
    if (!option->repeatable && out->Has(key)) {
      *error = "the option '" + key + "' is given twice";
      return false;
    }
    if (option->valueName.empty()) {
      if (inlineValue) {
        *error = "the option '" + key + "' takes no value";
        return false;
      }
      out->values[key] = "";
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so a value may begin with a dash;
      // advancing `i` keeps the loop from reading it again.
      value = args[++i];
    } else {
      *error = "the option '" + key + "' needs a value (" + std::string(option->valueName) + ")";
      return false;
    }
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
  // std::from_chars accepts no leading plus, so one is skipped here. In `+-5` it is left in place,
  // which makes the conversion fail instead of reading -5.
  if (text.starts_with('+') && !text.starts_with("+-")) ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || end != last) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

namespace {

template <class Floating>
std::optional<Floating> ParseFloating(std::string_view text) {
  Floating value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (text.starts_with('+') && !text.starts_with("+-")) ++first;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // std::from_chars also reads `inf` and `nan`, which the isfinite test turns away.
  if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<float> ParseSingle(std::string_view text) { return ParseFloating<float>(text); }

std::optional<double> ParseDouble(std::string_view text) { return ParseFloating<double>(text); }

// Words are never split: one longer than the line stands alone and overruns `width`. `startColumn`
// says how much of the first line the caller has already filled, while later lines begin at
// `indent`. The result ends in a newline even for empty text.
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
    // At least two blanks must separate the columns, so a left part of 22 characters still fits. A
    // longer one gets its own line, and the help starts on the next, after 24 blanks.
    if (left.size() + 2 > kHelpColumn) {
      text.append(left).append("\n");
      left.clear();
    }
    left.resize(kHelpColumn, ' ');
    text.append(left).append(WrapText(option.help, 79, kHelpColumn, kHelpColumn));
  }
  return text;
}

}  // namespace rawcli
