// An effect's status code in words, for error lines such as
// "rawfx: equalize: the source bitmap is missing (status 4)".
#pragma once

#include <cstdint>
#include <string>

namespace rawcli {

// The sentence for a status code, without the code: "the pixel format is not supported".
std::string StatusWords(int32_t status);
// The sentence with the code: "the pixel format is not supported (status 5)".
std::string DescribeStatus(int32_t status);

}  // namespace rawcli
