// The engine's own row workers for lookup-table jobs (jobKind 5 and 7): red, green and blue
// (a grey layout's one channel: red) through their tables, every other channel kept, an
// optional mask blending the result back towards the source.
//
// The reference rows state the rule per channel value; the fast rows, chosen by layout in
// ChooseRows, do the same with tables prepared once per run (4-byte pixels composed from three
// lookups and the kept byte, per-position tables for 1 to 3 bytes, per-value tables at 16 bits).
// Removing a fast row must leave every result unchanged; the differential test holds them to that.
#pragma once

#include <cstdint>

#include "framework/filter_job.h"
#include "framework/records.h"

// Declared only: the 512-bit file includes this header, and must not see the baseline's inline
// functions (framework/isa_target.h).
namespace rawfx {
enum class VectorIsa : int32_t;
template <class Forms>
class VectorDispatch;
}  // namespace rawfx

namespace rawcompanion {

// The rows are chosen by the library's enumeration of instruction sets (framework/vector_isa.h):
// the engine stand-in picks among the same processor's sets as the library does, and its rows
// are held to the reference by the same rule. VectorIsa::kReference gives the rule value by
// value; every other set the portable fast rows, with that set's vector rows where it has them
// (AVX-512 VBMI: byte permutes; where a layout has none, the portable rows).
struct TablePlan;
using PlainRowFn = void (*)(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width);
using MaskedRowFn = void (*)(const TablePlan& plan, const uint8_t* src, uint8_t* dst, int32_t width,
                             rawfx::MaskReader* mask, int32_t y);

constexpr int kMaxFastValues = 4;  // values per pixel that the fast rows handle

struct TablePlan {
  // What the job gives.
  const void* tables[3];  // red, green, blue: 256 bytes, or 65536 uint16 when wide
  bool wide;
  const rawfx::RawBitmapRecord* layout;  // the source's
  int32_t bits;                          // 8 or 16
  // Prepared on the calling thread, read by every worker.
  int8_t channelOfValue[kMaxFastValues];     // table 0, 1, 2 for a value position, -1 kept
  uint8_t byPosition8[kMaxFastValues][256];  // 8 bits: per byte position, identity when kept
  // 8 bits, pixels of 1, 2 or 4 bytes a 32-bit word at a time: per byte of the word, its result
  // shifted into that byte's place (0 where the byte is kept).
  uint32_t wordOf8[4][256];
  uint32_t wordLooked8;       // bit j: byte j of the word goes through wordOf8[j]; 0: no word rows
  uint16_t narrow16[3][256];  // 16 bits with byte tables: t[v >> 8] x 257
  const uint16_t* byValue16[kMaxFastValues];  // 16 bits: the table of a value, null when kept
  // The vector rows' forms (vectorTables 0: none for this layout). Byte lookups (8 bits, and
  // 16 bits through byte tables, indexed by the high byte) run 64 bytes at a time; the pattern
  // of which table each byte goes through repeats after bytePeriod vectors.
  int32_t vectorTables;        // distinct byte tables
  int32_t bytePeriod;          // 1, or 3 for 3- and 6-byte pixels
  uint8_t byChannel8[3][256];  // the distinct tables' results as bytes
  uint64_t byteLanes[3][3];    // [vector of the period][table]: its bytes of 64
  uint8_t pixelOfByte[3][64];  // [vector of the period]: pixel of each byte, from the period's
  PlainRowFn plainRow;
  MaskedRowFn maskedRow;
};

// Which table a channel at byte offset `position` goes through: 0 red (also grey), 1 green,
// 2 blue, -1 none (alpha, unused bytes).
int ChannelAt(const rawfx::RawBitmapRecord& layout, int32_t position);

// Prepares `plan` for the job's tables and the source layout (8 or 16 bits). Returns 0, or
// StatusInvalidArgument for an unknown jobKind, a wideTables byte other than 0 or 1 in a
// jobKind 7 job, or a null table that the layout needs. Never reads the job past its kind.
// Without a set, the widest this processor runs.
int32_t PrepareTablePlan(TablePlan& plan, const rawfx::FilterJob& job, int32_t jobKind,
                         const rawfx::RawBitmapRecord& layout);
int32_t PrepareTablePlan(TablePlan& plan, const rawfx::FilterJob& job, int32_t jobKind,
                         const rawfx::RawBitmapRecord& layout, rawfx::VectorIsa isa);

// The vector rows of one instruction set for a prepared plan, null where it has none.
struct TableRowForms {
  PlainRowFn (*plainRowFor)(const TablePlan& plan);
  MaskedRowFn (*maskedRowFor)(const TablePlan& plan);  // 8 bits only
};
extern const rawfx::VectorDispatch<TableRowForms> kTableRowDispatch;

// Where a run's plan is kept: the engine's own words of the job header.
void AttachPlan(rawfx::FilterJob& job, const TablePlan* plan);
const TablePlan& PlanOf(const rawfx::FilterJob& job);

// The workers the engine runs for a table job (the plan attached to it).
int32_t TableRows(rawfx::RowRange* range);
int32_t TableRowsMasked(rawfx::RowRange* range);

}  // namespace rawcompanion
