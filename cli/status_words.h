// An effect's status code in words, for error lines such as
// "rawfx: equalize: the source bitmap is missing (status 4)".
#pragma once

#include <cstdint>
#include <string>

#include "cli/color_value.h"

namespace rawcli {

// The sentence for a status code, without the code: "the pixel format is not supported".
std::string StatusWords(int32_t status);
// The sentence with the code: "the pixel format is not supported (status 5)".
std::string DescribeStatus(int32_t status);

// replace-color's refusals with their cause: status 4 for a tolerance that is negative or
// beyond the largest distance of `method` at the source's depth, 5 for a premultiplied layout.
std::string ReplaceColorStatus(int32_t status, const Tolerance& tolerance, int32_t method,
                               int bitsPerChannel);
// selective-color's and background-mask's: status 4 means that no colour was added.
std::string SelectiveColorStatus(int32_t status);

}  // namespace rawcli
