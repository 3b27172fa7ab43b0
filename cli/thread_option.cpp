/*
 * Turns the option's text into a thread count, checking its range before the value is narrowed to
 * int.
 */
#include "cli/thread_option.h"

#include "cli/shown.h"

namespace rawcli {

bool ParseThreadsOption(const ParsedArgs& parsed, int* threads, std::string* error) {
  const std::string* text = parsed.Value(kThreadsOption.name);
  if (text == nullptr) return true;
  const auto n = ParseInteger(*text, 1, kMaxThreads);
  // A refused value leaves `threads` as it was.
  if (!n) {
    *error = "--threads expects a whole number from 1 to " + std::to_string(kMaxThreads) +
             ", not " + Shown(*text);
    return false;
  }
  *threads = static_cast<int>(*n);
  return true;
}

}  // namespace rawcli
