// The map-table parser on any text: a table or a sentence naming the fault, nothing else.
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/table_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rawcli::MapTable table{};
  std::string error;
  if (rawcli::ParseMapTable(text, &table, &error) == error.empty()) return 0;
  std::abort();  // success with an error, or a refusal without one
}
