// Heap tables of the tone effects: allocation that can fail cleanly, and the two JobCleanup
// functions the engine calls when it is done with an asynchronous job.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/filter_engine.h"
#include "framework/lookup_job.h"
#include "framework/records.h"

namespace rawfx {

constexpr size_t kByteTableBytes = 256;
constexpr size_t kWideTableEntries = 65536;
constexpr size_t kWideTableBytes = kWideTableEntries * sizeof(uint16_t);

// Every table is a byte array from `new (std::nothrow) uint8_t[]`, whatever its entries, so the
// cleanups free 256-byte and 65536-entry tables alike without reading a width: the 72-byte job
// has no wideTables byte to read. A wide table is used through WideEntries.
uint8_t* AllocateTable(size_t bytes);  // null when the heap refuses
void FreeTable(void* table);           // null is ignored
inline uint16_t* WideEntries(void* table) { return static_cast<uint16_t*>(table); }

// Three separate tables of `bytes` each, red, green, blue in that order. On failure every table
// already allocated is freed, all three pointers are left null, and the result is false.
bool AllocateChannelTables(ByteTablesJob& job);
bool AllocateChannelTables(LookupTablesJob& job, size_t bytes);

// One table serving all three channels, chosen by depth: 256 bytes for an 8-bit source and
// wideTables 0, 65536 two-byte entries and wideTables 1 for any other. Null when the heap
// refuses; the job is then left as it was.
uint8_t* AllocateSharedTable(LookupTablesJob& job, const RawBitmapRecord& source);

// JobCleanup: frees redTable, greenTable and blueTable. Serves both job lengths.
uint8_t FreeChannelTables(REALobject instance, FilterJob* job);
// JobCleanup: frees redTable only; the three pointers share one table.
uint8_t FreeSharedTable(REALobject instance, FilterJob* job);

}  // namespace rawfx
