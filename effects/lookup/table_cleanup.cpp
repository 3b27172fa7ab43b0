#include "effects/lookup/table_cleanup.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace rawfx {

// Both job lengths keep the three pointers at the same places, so one cleanup serves both.
static_assert(offsetof(ByteTablesJob, redTable) == offsetof(LookupTablesJob, redTable));
static_assert(offsetof(ByteTablesJob, greenTable) == offsetof(LookupTablesJob, greenTable));
static_assert(offsetof(ByteTablesJob, blueTable) == offsetof(LookupTablesJob, blueTable));
static_assert(sizeof(ByteTablesJob::redTable) == sizeof(LookupTablesJob::redTable));

uint8_t* AllocateTable(size_t bytes) { return new (std::nothrow) uint8_t[bytes]; }

void FreeTable(void* table) { delete[] static_cast<uint8_t*>(table); }

namespace {

template <class Job>
bool AllocateThree(Job& job, size_t bytes) {
  job.redTable = AllocateTable(bytes);
  job.greenTable = job.redTable != nullptr ? AllocateTable(bytes) : nullptr;
  job.blueTable = job.greenTable != nullptr ? AllocateTable(bytes) : nullptr;
  if (job.blueTable != nullptr) return true;
  FreeTable(job.redTable);
  FreeTable(job.greenTable);
  job.redTable = job.greenTable = nullptr;
  return false;
}

}  // namespace

bool AllocateChannelTables(ByteTablesJob& job) { return AllocateThree(job, kByteTableBytes); }

bool AllocateChannelTables(LookupTablesJob& job, size_t bytes) { return AllocateThree(job, bytes); }

uint8_t* AllocateSharedTable(LookupTablesJob& job, const RawBitmapRecord& source) {
  const bool narrow = source.bitsPerChannel == 8;
  uint8_t* table = AllocateTable(narrow ? kByteTableBytes : kWideTableBytes);
  if (table == nullptr) return nullptr;
  job.redTable = job.greenTable = job.blueTable = table;
  job.wideTables = narrow ? 0 : 1;
  return table;
}

namespace {

// The record may be either job; its pointers are read as bytes so that neither job type is
// used to read the other's fields.
void* TableAt(const FilterJob* job, size_t offset) {
  void* table = nullptr;
  std::memcpy(&table, reinterpret_cast<const uint8_t*>(job) + offset, sizeof table);
  return table;
}

}  // namespace

uint8_t FreeChannelTables(REALobject /*instance*/, FilterJob* job) {
  FreeTable(TableAt(job, offsetof(LookupTablesJob, redTable)));
  FreeTable(TableAt(job, offsetof(LookupTablesJob, greenTable)));
  FreeTable(TableAt(job, offsetof(LookupTablesJob, blueTable)));
  return 1;
}

uint8_t FreeSharedTable(REALobject /*instance*/, FilterJob* job) {
  FreeTable(TableAt(job, offsetof(LookupTablesJob, redTable)));
  return 1;
}

}  // namespace rawfx
