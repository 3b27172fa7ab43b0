// Counts the library's table allocations in this test program and can refuse one of them.
// The tone effects allocate their tables with `new (std::nothrow) uint8_t[]`; this program
// replaces the array forms of operator new and delete, so every such block is seen here.
#pragma once

#include <cstdint>

namespace alloc_probe {

int64_t NothrowArrayNews();        // nothrow array allocations made so far (refused ones too)
int64_t LiveNothrowArrayBlocks();  // nothrow array blocks allocated and not yet deleted

// The n-th nothrow array allocation from now on (1 = the next) returns null; 0 disarms.
void RefuseNthNothrowArrayNew(int64_t n);

}  // namespace alloc_probe
