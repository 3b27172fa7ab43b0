// Every effect class through a fresh host, the companion and the plugin, with a bitmap, a
// mask, parameters, an operation form and a thread count all chosen by the fuzzer. The
// sanitizers catch what goes wrong inside a run; the host's books must balance after each
// input, or the target aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "effects/class_list.h"
#include "framework/filter_engine.h"
#include "framework/operation_declarations.h"
#include "host/host.h"
#include "plugin/plugin_main.h"

namespace {

using rawfx::REALobject;
using rawhost::Host;

using rawfx::kMapApplyDeclaration;
using rawfx::kMapApplyInPlaceDeclaration;
// The declarations the fuzzer calls, from the classes' catalogs.
constexpr const char* kSetMaps = rawfx::kSetMapsRow.declaration;
constexpr const char* kSetColors = rawfx::kSetColorsRow.declaration;
constexpr const char* kSetTolerance = rawfx::kSetToleranceRow.declaration;
constexpr const char* kAddColor = rawfx::kAddColorRow.declaration;
constexpr const char* kAddColorAt = rawfx::kAddColorAtRow.declaration;
constexpr const char* kBackgroundMask = rawfx::kGenerateBackgroundMaskRow.declaration;

// Abort makes the fuzzer report the input as a crash, and since this never returns, callers carry
// on as if their check held. The two numbers are printed with the message, for example the live
// object and reference counts.
[[noreturn]] void Fail(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "effect_fuzzer: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

// One drawn flag chooses between a table of edge values and a raw bit pattern, so the rare cases
// come up often without shutting out the rest.
float PickFloat(FuzzedDataProvider& in) {
  const float special[] = {0.0f,
                           -0.0f,
                           1.0f,
                           -1.0f,
                           0.5f,
                           2.0f,
                           100.0f,
                           255.0f,
                           1e30f,
                           -1e30f,
                           FLT_MAX,
                           -FLT_MAX,
                           FLT_MIN,
                           std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  if (in.ConsumeBool())
    return special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
  // Reinterpreting 32 drawn bits reaches every float, NaNs and subnormals included: 0x7FC00000
  // becomes a NaN, 0x3F800000 becomes 1.0.
  return std::bit_cast<float>(in.ConsumeIntegral<uint32_t>());
}

double PickDouble(FuzzedDataProvider& in) {
  const double special[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            10.0,
                            100.0,
                            101.0,
                            441.7,
                            1e300,
                            -1e300,
                            DBL_MAX,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  if (in.ConsumeBool())
    return special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
  return std::bit_cast<double>(in.ConsumeIntegral<uint64_t>());
}

// Used for enumeration properties and coordinates alike, so an effect is also handed numbers
// outside an enumeration and negative or huge positions.
int32_t PickInt(FuzzedDataProvider& in) {
  const int32_t special[] = {0, 1, 2, 3, -1, 255, 256, 65535, INT32_MAX, INT32_MIN};
  if (in.ConsumeBool())
    return special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
  return in.ConsumeIntegral<int32_t>();
}

// A bitmap the companion could make: any of its formats (now and then one it refuses, which
// gives nil), a small size, row padding in whole channel values, owned pixels or a
// MemoryBlock's, and pixels from a seed with few or many distinct values.
REALobject PickBitmap(Host& host, FuzzedDataProvider& in, int32_t maxSide) {
  int32_t count = 0;
  rawcompanion::FormatTable(&count);
  // Both ends are inclusive, so -1 and the count itself are tried too. When the lookup below finds
  // no such format, rowBytes stays 0 and no block is made.
  const int32_t format = in.ConsumeIntegralInRange<int32_t>(-1, count);
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(1, maxSide);
  const int32_t height = in.ConsumeIntegralInRange<int32_t>(1, maxSide);
  const int32_t padding = in.ConsumeIntegralInRange<int32_t>(0, 5);
  const bool overBlock = in.ConsumeBool();
  const uint32_t seed = in.ConsumeIntegral<uint32_t>();
  const int distinct = in.ConsumeIntegralInRange<int>(0, 3);
  const rawcompanion::FormatInfo* info = rawcompanion::FindFormat(format);
  int32_t rowBytes = 0;
  if (info != nullptr && padding > 0) {
    // Padding is counted in channels, not bytes, so rows of wide channels stay a whole number of
    // channels long. Width 3 at 4 bytes a pixel with 8-bit channels and padding 2 gives 3 * 4 + 2
    // * 1 = 14.
    rowBytes = width * info->pixelBytes + padding * (info->bitsPerChannel / 8);
  }
  REALobject bitmap = nullptr;
  if (overBlock && info != nullptr) {
    // The block is exactly as long as the rows need, with a zero rowBytes taken as tightly packed:
    // 14 bytes by 5 rows is 70. An access past the last row therefore leaves the block's own
    // allocation, where the address sanitizer can see it.
    const int64_t bytes = int64_t{rowBytes != 0 ? rowBytes : width * info->pixelBytes} * height;
    REALobject block = host.NewMemoryBlock(bytes);
    bitmap = rawcompanion::NewRawBitmapOver(host, block, width, height, format, rowBytes);
    // Gives up the creator's reference before the pixels are written. From here the block lives
    // only by a reference the bitmap holds, and if no bitmap was made this frees it.
    host.Unlock(block);
  } else {
    bitmap = rawcompanion::NewRawBitmap(host, width, height, format, rowBytes);
  }
  if (bitmap == nullptr) return nullptr;
  rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
  // Four input bytes stand for the whole picture, so the input stays small, and the same seed
  // gives the same pixels when an input is replayed.
  std::mt19937 rng(seed);
  const uint32_t palette[] = {0x00, 0xFF, 0x80, 0x3C};
  for (int32_t y = 0; y < r.height; ++y) {
    uint8_t* row = r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
    // Runs to rowBytes, not to the width in pixels, so the padding holds arbitrary bytes as well.
    for (int32_t i = 0; i < r.rowBytes; ++i) {
      // Zero draws any byte; 1 to 3 draw from the first 2 to 4 palette entries. With 1, rng() % 2
      // leaves only 0x00 and 0xFF, so equal neighbouring pixels become common.
      row[i] = distinct == 0 ? static_cast<uint8_t>(rng())
                             : static_cast<uint8_t>(palette[rng() % (distinct + 1)]);
    }
  }
  return bitmap;
}

// Gives nil, an 8-bit or a 16-bit colour. The caller owns the reference and may unlock it without
// a nil check, as the host ignores nil.
REALobject PickColor(Host& host, FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return nullptr;
    case 1:
      return rawcompanion::NewColor8(host, in.ConsumeIntegral<uint8_t>(),
                                     in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                                     in.ConsumeIntegral<uint8_t>());
    default:
      return rawcompanion::NewColor16(
          host, in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint16_t>(),
          in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint16_t>());
  }
}

// Nil one time in eight. Otherwise the length comes from a short table around 256, or half the
// time from anywhere in 0 to 300, so maps of the wrong length are as much a part of the test as
// good ones.
REALobject PickMap(Host& host, FuzzedDataProvider& in) {
  const size_t sizes[] = {0, 1, 255, 256, 257};
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return nullptr;
  size_t size = sizes[in.ConsumeIntegralInRange<size_t>(0, std::size(sizes) - 1)];
  if (in.ConsumeBool()) size = in.ConsumeIntegralInRange<size_t>(0, 300);
  std::vector<uint8_t> values(size);
  std::mt19937 rng(in.ConsumeIntegral<uint32_t>());
  for (uint8_t& v : values) v = static_cast<uint8_t>(rng());
  return host.NewUInt8Array(values);
}

// What OnComplete has seen of one asynchronous run; an outcome of -1 means that none has arrived.
struct Completion {
  int calls = 0;
  int32_t outcome = -1;
};
// The callback is handed over as a bare code pointer with no context argument, so it finds its
// record here. Set only while an asynchronous run is being driven, and it points at a local of
// RunOne.
Completion* gCompletion = nullptr;

// The result is lent for the call: reading its record proves it is alive and whole.
void OnComplete(REALobject /*target*/, REALobject /*effect*/, REALobject result, int32_t outcome) {
  ++gCompletion->calls;
  gCompletion->outcome = outcome;
  if (result != nullptr && rawcompanion::RecordOf(Host::Current(), result).valid == 0) {
    Fail("an invalid bitmap completed");
  }
  if (outcome != rawfx::kCompleted && outcome != rawfx::kCancelled && outcome != rawfx::kFailed) {
    Fail("unknown outcome", outcome);
  }
}

// The class's own parameters, set as the language would: every property of its catalog by its
// type, then the settings that are methods.
void SetParameters(Host& host, REALobject effect, const rawfx::ClassCatalog& catalog,
                   FuzzedDataProvider& in) {
  for (const rawfx::PropertyRow& row : catalog.properties) {
    // Host::Set throws when its type argument differs from the declared type, and nothing here
    // catches that, so each kind needs its own instantiation.
    switch (row.kind) {
      case rawfx::PropertyKind::kSingle:
        host.Set<float>(effect, row.name, PickFloat(in));
        break;
      case rawfx::PropertyKind::kBoolean:
        host.Set<bool>(effect, row.name, in.ConsumeBool());
        break;
      case rawfx::PropertyKind::kEnumeration:
        host.Set<int32_t>(effect, row.name, PickInt(in));
        break;
    }
  }
  const std::string name = catalog.name;
  if (name == "ReplaceColorEffectRaw") {
    REALobject source = PickColor(host, in);
    REALobject fill = PickColor(host, in);
    host.Call<void>(effect, kSetColors, source, fill, in.ConsumeBool());
    host.Unlock(fill);
    host.Unlock(source);
    host.Call<void>(effect, kSetTolerance, PickDouble(in), in.ConsumeBool());
  } else if (name == "SelectiveColorEffectRaw") {
    const int colors = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < colors; ++i) {
      REALobject color = PickColor(host, in);
      if (in.ConsumeBool()) {
        host.Call<void>(effect, kAddColor, color, PickFloat(in));
      } else {
        // Drawn into locals because the order in which function arguments are evaluated is
        // unspecified; this fixes which input bytes feed which value.
        const float tolerance = PickFloat(in);
        const int32_t x = PickInt(in), y = PickInt(in);
        host.Call<void>(effect, kAddColorAt, color, tolerance, x, y, PickFloat(in));
      }
      host.Unlock(color);
    }
  }
}

// The order matters: the host must exist before the companion registers with it and the plugin
// resolves its entry points, and both come before any effect is made. The host dies on return,
// which lets the next input create its own, as only one may exist at a time.
void RunOne(FuzzedDataProvider& in) {
  Host host;
  rawcompanion::Register(host);
  REALPluginMain(host.Resolver());
  // Setting the count joins the pool's threads; the sanitizers keep a record of every thread
  // ever started, so an unchanged count keeps its threads.
  const int threads = in.ConsumeIntegralInRange<int>(1, 8);
  if (threads != rawcompanion::ThreadCount()) rawcompanion::SetThreadCount(threads);

  // Every class the library registers, with its catalog (the same lines make both lists).
  const auto classes = rawfx::RegisteredClasses();
  // One index serves both the class list and kClassCatalogs, so the two must stay in the same
  // order.
  const size_t index = in.ConsumeIntegralInRange<size_t>(0, classes.size() - 1);
  const std::string name = classes[index]->name;
  REALobject effect = host.New(name);
  if (effect == nullptr) Fail("no instance");
  SetParameters(host, effect, *rawfx::kClassCatalogs[index], in);

  // May be nil, and the effect is then applied to nil. The mask below may have sides up to 48
  // against 40 here, so it can be smaller or larger than the source in either direction.
  REALobject source = PickBitmap(host, in, 40);
  if (in.ConsumeBool()) {
    REALobject maskBitmap = PickBitmap(host, in, 48);
    REALobject mask =
        rawcompanion::NewMask(host, maskBitmap, in.ConsumeBool(), in.ConsumeIntegral<uint8_t>());
    host.Set<REALobject>(effect, "Mask", mask);
    host.Unlock(mask);
    host.Unlock(maskBitmap);
  }
  if (name == "SelectiveColorEffectRaw" && in.ConsumeBool()) {
    // The returned mask belongs to this function, so it is unlocked whether or not it is set.
    // Setting it replaces a mask set above.
    REALobject mask = host.Call<REALobject>(effect, kBackgroundMask, source);
    if (in.ConsumeBool()) host.Set<REALobject>(effect, "Mask", mask);
    host.Unlock(mask);
  }

  REALobject result = nullptr;
  if (name == "MapEffectRaw") {
    // A braced list is evaluated left to right, so the maps take their input bytes in index order.
    REALobject maps[3] = {PickMap(host, in), PickMap(host, in), PickMap(host, in)};
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        result =
            host.Call<REALobject>(effect, kMapApplyDeclaration, source, maps[0], maps[1], maps[2]);
        break;
      case 1:
        host.Call<void>(effect, kMapApplyInPlaceDeclaration, source, maps[0], maps[1], maps[2]);
        break;
      default:
        host.Call<void>(effect, kSetMaps, maps[0], maps[1], maps[2]);
        result = host.Call<REALobject>(effect, rawfx::kApplyDeclaration, source);
        break;
    }
    for (REALobject map : maps) host.Unlock(map);
  } else {
    // Only the forms this class really has are offered, since Host::Call throws for a missing
    // method. The draw below needs at least one.
    std::vector<const char*> forms;
    for (const char* form : {rawfx::kApplyDeclaration, rawfx::kApplyInPlaceDeclaration,
                             rawfx::kApplyAsyncDeclaration, rawfx::kApplyInPlaceAsyncDeclaration}) {
      if (host.FindMethod(effect, form) != nullptr) forms.push_back(form);
    }
    const char* form = forms[in.ConsumeIntegralInRange<size_t>(0, forms.size() - 1)];
    // A string_view compares the text; comparing the bare pointers would compare addresses.
    const std::string_view chosen = form;
    if (chosen == rawfx::kApplyDeclaration) {
      result = host.Call<REALobject>(effect, form, source);
    } else if (chosen == rawfx::kApplyInPlaceDeclaration) {
      host.Call<void>(effect, form, source);
    } else {
      Completion completion;
      gCompletion = &completion;
      REALobject target = in.ConsumeBool() ? effect : nullptr;
      // The argument types are spelled out because Host::Call casts the method to exactly this
      // signature.
      host.Call<void, REALobject, REALobject, void*>(effect, form, source, target,
                                                     reinterpret_cast<void*>(&OnComplete));
      // Read before Cancel and before any event runs, so it tells whether the run was accepted: an
      // accepted run owes exactly one completion, a refused one none.
      const bool busy = host.Get<bool>(effect, "Busy");
      if (in.ConsumeBool()) host.Call<void>(effect, "Cancel()");
      if (busy) {
        if (!host.RunUntil([&] { return completion.calls > 0; })) Fail("no completion");
        // One more pass lets a second completion queued behind the first be counted, which the
        // check below then reports.
        host.RunPending();
        if (completion.calls != 1) Fail("completions", completion.calls);
      } else {
        host.RunPending();
        if (completion.calls != 0) Fail("a completion of a refused run", completion.calls);
      }
      // Cleared before the local record goes out of scope, so the pointer never outlives it.
      gCompletion = nullptr;
    }
  }
  host.Unlock(result);
  host.Unlock(source);
  host.Unlock(effect);
  // Events still queued run before the count, so references they release are not mistaken for
  // leaks. The host's destructor checks nothing, which makes the test below the one that finds an
  // imbalance.
  host.RunPending();
  if (host.LiveObjects() != 0 || host.LiveReferences() != 0) {
    Fail("books not balanced: objects, references", host.LiveObjects(), host.LiveReferences());
  }
}

}  // namespace

// An exhausted provider keeps returning the low end of each range, so even an empty input makes a
// full run: one thread, the first class and format -1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  RunOne(in);
  return 0;
}
