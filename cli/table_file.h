// Map tables for `rawfx map`: 256 whole numbers 0..255, one output value per input value,
// separated by white space or commas; '#' starts a comment that runs to the end of the line.
// A leading UTF-8 byte-order mark is skipped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rawcli {

using MapTable = std::array<uint8_t, 256>;

constexpr size_t kMaxTableFileBytes = 1 << 20;

// On failure returns false and sets `error` to a sentence naming the line and the value,
// e.g. "line 3: the value 256 is outside 0..255".
bool ParseMapTable(std::string_view text, MapTable* table, std::string* error);

// Reads and parses a file; errors read "cannot use the table 'PATH': REASON".
bool ReadMapTableFile(const std::string& path, MapTable* table, std::string* error);

}  // namespace rawcli
