// The largest image the tool accepts, checked on a file's header before any pixel memory is
// committed: beyond it a file is far more likely to be hostile or damaged than a photograph.
#pragma once

#include <cstdint>
#include <string>

namespace rawcli {

constexpr uint32_t kMaxImageSide = 32768;

// The pixel count a run accepts (the default unless the command line set another).
uint64_t MaxImagePixels();
void SetMaxImagePixels(uint64_t pixels);

// Whether a width x height image is beyond the limits, and the sentence that says so.
bool TooLargeForUs(uint64_t width, uint64_t height);
std::string TooLargeReason(uint64_t width, uint64_t height);

}  // namespace rawcli
