/*
 * Loads a map table in two layers. ReadMapTableFile brings a file of limited size into memory and
 * turns away what is not text; ParseMapTable then walks the characters once, skipping separators
 * and comments and checking each token as it is met. The first error ends the work, and values
 * before it are already stored, so the table is complete only when the result is true.
 */
#include "cli/table_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace rawcli {
namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ',';
}

// Shows a token the way a user typed it, cut short and without control characters.
std::string Quoted(std::string_view token) {
  std::string shown;
  // The cast matters where char is signed: bytes of 128 and up would be negative there and show as
  // '?'.
  for (char c : token.substr(0, 20)) shown += (static_cast<unsigned char>(c) < 32 ? '?' : c);
  if (token.size() > 20) shown += "...";
  return "'" + shown + "'";
}

}  // namespace

bool ParseMapTable(std::string_view text, MapTable* table, std::string* error) {
  // Editors on some systems start a UTF-8 file with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t count = 0;
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (IsSeparator(c)) {
      ++i;
      continue;
    }
    // Stops at the newline without consuming it, so that the main loop counts the line.
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end]) && text[end] != '#') ++end;
    const std::string_view token = text.substr(i, end - i);
    i = end;

    // The token has at least one character, since the separator and '#' cases have been dealt
    // with. A lone "-" leaves no digits and is not a number, while "-0" is numeric but refused as
    // negative.
    const bool negative = token[0] == '-';
    const std::string_view digits = negative ? token.substr(1) : token;
    bool numeric = !digits.empty();
    uint32_t value = 0;
    for (char d : digits) {
      if (d < '0' || d > '9') {
        numeric = false;
        break;
      }
      // For "99999" the value goes 9, 99, 999 and stays there, so a long token cannot overflow.
      // The loop still visits the later characters, and "999x" is reported as not a whole number.
      if (value <= 255) value = value * 10 + static_cast<uint32_t>(d - '0');  // stops growing
    }
    const std::string where = "line " + std::to_string(line) + ": ";
    if (!numeric) {
      *error = where + Quoted(token) + " is not a whole number";
      return false;
    }
    if (negative || value > 255) {
      *error = where + "the value " + Quoted(token) + " is outside 0..255";
      return false;
    }
    if (count == table->size()) {
      *error = where + "more than 256 values (a table has exactly one value for each of 0..255)";
      return false;
    }
    (*table)[count++] = static_cast<uint8_t>(value);
  }
  if (count < table->size()) {
    *error = "only " + std::to_string(count) +
             " values; a table needs exactly 256 (one for each input value 0..255)";
    return false;
  }
  return true;
}

bool ReadMapTableFile(const std::string& path, MapTable* table, std::string* error) {
  auto fail = [&](const std::string& reason) {
    *error = "cannot use the table '" + path + "': " + reason;
    return false;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail("it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return fail(reason);
  }
  // One byte beyond the limit tells a file of exactly the limit from a larger one. A shorter file
  // sets eofbit and failbit but not badbit, hence the test of bad() alone.
  std::string text(kMaxTableFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return fail("the file could not be read");
  // Drops the unused zero bytes of the buffer, which the search for '\0' below would otherwise
  // find.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxTableFileBytes) return fail("the file is larger than 1 MB");
  if (text.find('\0') != std::string::npos) return fail("it is not a text file");
  std::string reason;
  if (!ParseMapTable(text, table, &reason)) return fail(reason);
  return true;
}

}  // namespace rawcli
