// `rawfx make-sample OUT [--depth 8|16] [--size WxH]`: writes the sample test card in the
// format OUT's extension names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cli/options.h"

namespace rawcli {

int RunMakeSample(std::span<const std::string> args);
std::span<const OptionInfo> MakeSampleOptions();

// "384x256" -> {384, 256} when both sides are within the generator's limits.
std::optional<std::pair<int32_t, int32_t>> ParseSize(std::string_view text);

}  // namespace rawcli
