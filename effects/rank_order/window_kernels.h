// The ten window kernels and the sort behind the rank kernels. They are the reference: every
// faster path must write exactly the bytes they write.
#pragma once

#include <cstdint>

#include "effects/rank_order/rank_order_job.h"

namespace rawfx {

// Minimum or maximum over a window of `columns` x `rows` pixels (any size up to 3x3).
void MinKernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                int32_t rows, int32_t rankPosition);
void MinKernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                 int32_t rows, int32_t rankPosition);
void MaxKernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                int32_t rows, int32_t rankPosition);
void MaxKernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                 int32_t rows, int32_t rankPosition);

// Minimum or maximum over a fixed 3x3 window; the size and position arguments are ignored.
void Min3x3Kernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                   int32_t rows, int32_t rankPosition);
void Min3x3Kernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                    int32_t rows, int32_t rankPosition);
void Max3x3Kernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                   int32_t rows, int32_t rankPosition);
void Max3x3Kernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                    int32_t rows, int32_t rankPosition);

// The value at `rankPosition` of each channel's window values sorted in ascending order.
void RankKernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                 int32_t rows, int32_t rankPosition);
void RankKernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                  int32_t rows, int32_t rankPosition);

// Bubble sort in place, ascending; 0 or 1 values stay as they are.
void SortAscending8(uint8_t* values, int32_t count);
void SortAscending16(uint16_t* values, int32_t count);

}  // namespace rawfx
