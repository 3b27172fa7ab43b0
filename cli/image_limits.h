// The largest image the tool accepts, checked on a file's header before any pixel memory is
// committed: beyond it a file is far more likely to be hostile or damaged than a photograph.
// The pixel count can be set for a run (--max-pixels); the side cannot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rawcli {

constexpr uint32_t kMaxImageSide = 32768;
// The pixel count a run accepts unless --max-pixels says otherwise (image_limits.cpp says why).
constexpr uint64_t kDefaultMaxImagePixels = uint64_t{1} << 28;
// --max-pixels goes no higher: the side allows no larger image.
constexpr uint64_t kHighestMaxImagePixels = uint64_t{kMaxImageSide} * kMaxImageSide;

// The pixel count a run accepts (the default unless the command line set another).
uint64_t MaxImagePixels();
void SetMaxImagePixels(uint64_t pixels);

// Whether a width x height image is beyond the limits, and the sentence that says so.
bool TooLargeForUs(uint64_t width, uint64_t height);
std::string TooLargeReason(uint64_t width, uint64_t height);

// --max-pixels N: a whole number, or one followed by K, M or G for thousands, millions or
// billions ("100M"), from 1 to kHighestMaxImagePixels. The refusal says so in words.
std::optional<uint64_t> ParseMaxPixels(std::string_view text, std::string* error);
inline constexpr std::string_view kMaxPixelsHelp =
    "refuse images of more than N pixels, judged from the file's header; N such as 50000000 "
    "or 50M (K, M, G: thousands, millions, billions), at most 1073741824 (default 268435456, "
    "16384 x 16384)";

}  // namespace rawcli
