#include "effects/lookup/table_cleanup.h"

#include <cstddef>
#include <new>

namespace rawfx {

// The cleanups read the three pointers through the 72-byte record, which both lengths share.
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

uint8_t FreeChannelTables(REALobject /*instance*/, FilterJob* job) {
  ByteTablesJob& tables = JobAs<ByteTablesJob>(*job);
  FreeTable(tables.redTable);
  FreeTable(tables.greenTable);
  FreeTable(tables.blueTable);
  return 1;
}

uint8_t FreeSharedTable(REALobject /*instance*/, FilterJob* job) {
  FreeTable(JobAs<ByteTablesJob>(*job).redTable);
  return 1;
}

}  // namespace rawfx
