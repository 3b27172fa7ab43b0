// How the messages quote what the user typed: a value or a file name between single quotes,
// and standard input by its name rather than as '-'.
#pragma once

#include <string>
#include <string_view>

#include "cli/output_file.h"

namespace rawcli {

// 'value', so that a value with blanks or an empty one is seen for what it is.
inline std::string Shown(std::string_view value) {
  std::string text = "'";
  text.append(value).append("'");
  return text;
}

// A file being read: 'name', or "standard input" for '-'.
inline std::string ShownInput(std::string_view path) {
  return path == kStdioName ? std::string("standard input") : Shown(path);
}

}  // namespace rawcli
