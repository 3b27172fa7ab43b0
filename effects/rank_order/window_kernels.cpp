#include "effects/rank_order/window_kernels.h"

#include "framework/samples.h"

namespace rawfx {
namespace {

// With an odd row step a 16-bit window row may start at an odd address: LoadSample and
// StoreSample keep the access defined.
template <class T>
T Load(const uint8_t* pixel, intptr_t index) {
  return LoadSample<T>(pixel + index * static_cast<intptr_t>(sizeof(T)));
}

template <class T>
void Store(uint8_t* pixel, intptr_t index, T value) {
  StoreSample<T>(pixel + index * static_cast<intptr_t>(sizeof(T)), value);
}

// The 16-bit kernels step by srcRowBytes with its lowest bit cleared, the 8-bit ones by
// srcRowBytes itself.
template <class T>
intptr_t RowStep(const FilterJob& job) {
  return sizeof(T) == 1 ? job.srcRowBytes : (job.srcRowBytes & ~int32_t{1});
}

struct PickMin {
  template <class T>
  static T Apply(T a, T b) {
    return b < a ? b : a;
  }
};
struct PickMax {
  template <class T>
  static T Apply(T a, T b) {
    return a < b ? b : a;
  }
};

// Each channel is finished before the next is read. That needs one accumulator (or nine
// sort slots) instead of one per channel, so pixels of any channel count are filtered, and
// it reads and writes the same values as gathering all channels first.
template <class T, class Pick>
void MinMaxKernel(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                  int32_t rows) {
  const RankOrderJob& p = JobAs<RankOrderJob>(*job);
  const intptr_t channels = p.pixelChannels;
  const intptr_t step = RowStep<T>(*job);
  // The accumulator starts from the first two pixels of the first row. A single-column
  // window (only in single-column images) has no second pixel: it starts from the first
  // twice, which gives the same result without reading outside the window.
  const intptr_t second = columns > 1 ? channels : 0;
  for (intptr_t k = 0; k < channels; ++k) {
    if (k == p.keepChannel) {
      Store<T>(outPixel, k, Load<T>(window, k));
      continue;
    }
    T acc = Pick::Apply(Load<T>(window, k), Load<T>(window, second + k));
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* row = window + r * step;
      for (int32_t c = 0; c < columns; ++c) acc = Pick::Apply(acc, Load<T>(row, c * channels + k));
    }
    Store<T>(outPixel, k, acc);
  }
}

template <class T, class Pick>
void MinMax3x3Kernel(const uint8_t* window, uint8_t* outPixel, const FilterJob* job) {
  const RankOrderJob& p = JobAs<RankOrderJob>(*job);
  const intptr_t channels = p.pixelChannels;
  const intptr_t step = RowStep<T>(*job);
  const uint8_t* row0 = window;
  const uint8_t* row1 = window + step;
  const uint8_t* row2 = window + 2 * step;
  for (intptr_t k = 0; k < channels; ++k) {
    if (k == p.keepChannel) {
      Store<T>(outPixel, k, Load<T>(window, k));
      continue;
    }
    const intptr_t c1 = channels + k;
    const intptr_t c2 = 2 * channels + k;
    T acc = Pick::Apply(Load<T>(row0, k), Load<T>(row0, c1));
    acc = Pick::Apply(acc, Load<T>(row0, c2));
    acc = Pick::Apply(acc, Load<T>(row1, k));
    acc = Pick::Apply(acc, Load<T>(row1, c1));
    acc = Pick::Apply(acc, Load<T>(row1, c2));
    acc = Pick::Apply(acc, Load<T>(row2, k));
    acc = Pick::Apply(acc, Load<T>(row2, c1));
    acc = Pick::Apply(acc, Load<T>(row2, c2));
    Store<T>(outPixel, k, acc);
  }
}

template <class T>
void SortAscending(T* values, int32_t count) {
  for (int32_t limit = count - 1; limit >= 1; --limit) {
    for (int32_t i = 0; i < limit; ++i) {
      if (values[i + 1] < values[i]) {
        const T swap = values[i];
        values[i] = values[i + 1];
        values[i + 1] = swap;
      }
    }
  }
}

void SortValues(uint8_t* values, int32_t count) { SortAscending8(values, count); }
void SortValues(uint16_t* values, int32_t count) { SortAscending16(values, count); }

template <class T>
void RankKernel(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                int32_t rows, int32_t rankPosition) {
  const RankOrderJob& p = JobAs<RankOrderJob>(*job);
  const intptr_t channels = p.pixelChannels;
  const intptr_t step = RowStep<T>(*job);
  T values[9];  // the window never holds more than 9 pixels
  for (intptr_t k = 0; k < channels; ++k) {
    if (k == p.keepChannel) {
      Store<T>(outPixel, k, Load<T>(window, k));
      continue;
    }
    int32_t count = 0;
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* row = window + r * step;
      for (int32_t c = 0; c < columns; ++c) values[count++] = Load<T>(row, c * channels + k);
    }
    SortValues(values, count);
    Store<T>(outPixel, k, values[rankPosition]);
  }
}

}  // namespace

void MinKernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                int32_t rows, int32_t /*rankPosition*/) {
  MinMaxKernel<uint8_t, PickMin>(window, outPixel, job, columns, rows);
}
void MinKernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                 int32_t rows, int32_t /*rankPosition*/) {
  MinMaxKernel<uint16_t, PickMin>(window, outPixel, job, columns, rows);
}
void MaxKernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                int32_t rows, int32_t /*rankPosition*/) {
  MinMaxKernel<uint8_t, PickMax>(window, outPixel, job, columns, rows);
}
void MaxKernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                 int32_t rows, int32_t /*rankPosition*/) {
  MinMaxKernel<uint16_t, PickMax>(window, outPixel, job, columns, rows);
}

void Min3x3Kernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job,
                   int32_t /*columns*/, int32_t /*rows*/, int32_t /*rankPosition*/) {
  MinMax3x3Kernel<uint8_t, PickMin>(window, outPixel, job);
}
void Min3x3Kernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job,
                    int32_t /*columns*/, int32_t /*rows*/, int32_t /*rankPosition*/) {
  MinMax3x3Kernel<uint16_t, PickMin>(window, outPixel, job);
}
void Max3x3Kernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job,
                   int32_t /*columns*/, int32_t /*rows*/, int32_t /*rankPosition*/) {
  MinMax3x3Kernel<uint8_t, PickMax>(window, outPixel, job);
}
void Max3x3Kernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job,
                    int32_t /*columns*/, int32_t /*rows*/, int32_t /*rankPosition*/) {
  MinMax3x3Kernel<uint16_t, PickMax>(window, outPixel, job);
}

void RankKernel8(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                 int32_t rows, int32_t rankPosition) {
  RankKernel<uint8_t>(window, outPixel, job, columns, rows, rankPosition);
}
void RankKernel16(const uint8_t* window, uint8_t* outPixel, const FilterJob* job, int32_t columns,
                  int32_t rows, int32_t rankPosition) {
  RankKernel<uint16_t>(window, outPixel, job, columns, rows, rankPosition);
}

void SortAscending8(uint8_t* values, int32_t count) { SortAscending(values, count); }
void SortAscending16(uint16_t* values, int32_t count) { SortAscending(values, count); }

}  // namespace rawfx
