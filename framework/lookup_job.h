// The lookup-table job: three channel tables that the engine applies to red, green and blue
// (a grey layout's single channel through redTable); alpha is never touched.
#pragma once

#include <cstdint>

#include "framework/filter_job.h"

namespace rawfx {

// 72 bytes, jobKind 5: three tables of 256 one-byte entries, no width byte.
struct ByteTablesJob {
  FilterJob header;
  uint8_t* redTable;
  uint8_t* greenTable;
  uint8_t* blueTable;
};
RAWFX_SIZE_IS(ByteTablesJob, 72);
RAWFX_AT(ByteTablesJob, redTable, 60);
RAWFX_AT(ByteTablesJob, blueTable, 68);
RAWFX_SIZE_IS64(ByteTablesJob, 112);
RAWFX_AT64(ByteTablesJob, redTable, 88);
RAWFX_AT64(ByteTablesJob, blueTable, 104);

// 76 bytes, jobKind 7: wideTables 0 gives 256 one-byte entries, 1 gives 65536 uint16 entries.
struct LookupTablesJob {
  FilterJob header;
  void* redTable;
  void* greenTable;
  void* blueTable;
  uint8_t wideTables;
  uint8_t reserved73[3];
};
RAWFX_SIZE_IS(LookupTablesJob, 76);
RAWFX_AT(LookupTablesJob, redTable, 60);
RAWFX_AT(LookupTablesJob, greenTable, 64);
RAWFX_AT(LookupTablesJob, blueTable, 68);
RAWFX_AT(LookupTablesJob, wideTables, 72);
RAWFX_SIZE_IS64(LookupTablesJob, 120);
RAWFX_AT64(LookupTablesJob, redTable, 88);
RAWFX_AT64(LookupTablesJob, greenTable, 96);
RAWFX_AT64(LookupTablesJob, blueTable, 104);
RAWFX_AT64(LookupTablesJob, wideTables, 112);

}  // namespace rawfx
