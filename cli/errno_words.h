// A system error as words that fit in a sentence: "permission denied", "no space left on
// device".
#pragma once

#include <cstring>
#include <string>

namespace rawcli {

inline std::string ErrnoWords(int number) {
  std::string text = std::strerror(number);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

}  // namespace rawcli
