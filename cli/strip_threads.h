// Runs the strips of an encoder on several threads, as the PNG, JPEG and TIFF writers cut their
// images: each strip is independent work, taken in order by whichever thread is free.
#pragma once

#include <cstddef>
#include <functional>

namespace rawcli {

// Calls `work(i)` once for every i below `count`, on up to `threads` threads (the calling one
// among them). A thread that cannot be started leaves its share to the others; a std::bad_alloc
// thrown by any strip is thrown again here once every thread has stopped.
void RunStrips(size_t count, int threads, const std::function<void(size_t)>& work);

// Threads for an encoder: `requested`, or for 0 one a processor the process may use (the
// engine's default too: more would only wait for each other).
int EncoderThreads(int requested);

}  // namespace rawcli
