// The effect classes as the robustness tests drive them: each with parameters away from
// its identity and the operation forms it declares, called by their declarations through a
// host. Every helper tolerates nil where the host may hand out nil (a refused allocation).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "companion/companion.h"
#include "effects/lookup/map_catalog.h"
#include "framework/filter_engine.h"
#include "framework/operation_declarations.h"
#include "host/host.h"
#include "plugin/plugin_main.h"
#include "support/bitmaps.h"

namespace robust_test {

using rawfx::REALobject;
using rawfx_test::PixelRows;
using rawhost::Host;

// Every class the library registers, in registration order; a class without parameters of
// its own in SetParameters runs with its defaults.
inline std::vector<const char*> ClassNames() {
  std::vector<const char*> names;
  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    names.push_back(record->name);
  }
  return names;
}

inline constexpr const char* kMapApply = rawfx::kMapApplyDeclaration;
inline constexpr const char* kMapApplyInPlace = rawfx::kMapApplyInPlaceDeclaration;
inline constexpr const char* kSetColors =
    "SetColors(sourceColor as QuillmarColors.RGBColor, fillColor as QuillmarColors.RGBColor, "
    "replaceAlpha as Boolean)";
inline constexpr const char* kSetTolerance =
    "SetTolerance(value as Double, valueIsPercent as Boolean)";
inline constexpr const char* kAddColor =
    "AddColor(colorValue as QuillmarColors.RGBColor, tolerance as Single)";
inline constexpr const char* kAddColorAt =
    "AddColor(colorValue as QuillmarColors.RGBColor, tolerance as Single, x as Int32, y as "
    "Int32, radius as Single)";
inline constexpr const char* kBackgroundMask =
    "GenerateBackgroundMask(source as RawBitmap) as RawBitmapMask";

enum class Form { kApply, kApplyInPlace, kApplyAsync, kApplyInPlaceAsync };
inline constexpr Form kForms[] = {Form::kApply, Form::kApplyInPlace, Form::kApplyAsync,
                                  Form::kApplyInPlaceAsync};

inline bool InPlace(Form form) {
  return form == Form::kApplyInPlace || form == Form::kApplyInPlaceAsync;
}
inline bool Async(Form form) {
  return form == Form::kApplyAsync || form == Form::kApplyInPlaceAsync;
}
inline const char* FormName(Form form) {
  switch (form) {
    case Form::kApply:
      return "Apply";
    case Form::kApplyInPlace:
      return "ApplyInPlace";
    case Form::kApplyAsync:
      return "ApplyAsync";
    default:
      return "ApplyInPlaceAsync";
  }
}

// The map effect's operations take their tables as arguments and have no asynchronous form.
inline bool Declares(Host& host, REALobject effect, const std::string& name, Form form) {
  if (name == "MapEffectRaw") return !Async(form);
  const char* declarations[] = {rawfx::kApplyDeclaration, rawfx::kApplyInPlaceDeclaration,
                                rawfx::kApplyAsyncDeclaration,
                                rawfx::kApplyInPlaceAsyncDeclaration};
  return host.FindMethod(effect, declarations[static_cast<int>(form)]) != nullptr;
}

// The operation forms a class's own record declares, read from the record rather than through
// the host: the tests' expectations follow the registration list, and a class whose forms the
// host does not find fails by its name. The map effect's forms take its three tables.
inline bool DeclaresForm(const rawfx::ClassDeclaration& record, Form form) {
  const char* declarations[] = {rawfx::kApplyDeclaration, rawfx::kApplyInPlaceDeclaration,
                                rawfx::kApplyAsyncDeclaration,
                                rawfx::kApplyInPlaceAsyncDeclaration};
  const char* mapDeclarations[] = {kMapApply, kMapApplyInPlace, nullptr, nullptr};
  for (rawfx::Word i = 0; i < record.methodCount; ++i) {
    const char* declaration = record.methods[i].declaration;
    const char* map = mapDeclarations[static_cast<int>(form)];
    if (std::strcmp(declaration, declarations[static_cast<int>(form)]) == 0 ||
        (map != nullptr && std::strcmp(declaration, map) == 0)) {
      return true;
    }
  }
  return false;
}

// Parameters away from the identity, so that every run changes pixels; `variant` varies
// them between instances.
inline void SetParameters(Host& host, REALobject effect, const std::string& name, int variant) {
  if (name == "ExposureEffectRaw") {
    host.Set<float>(effect, "Exposure", 0.5f + variant % 4);
  } else if (name == "GainEffectRaw") {
    host.Set<float>(effect, "Gain", 0.2f + 0.1f * (variant % 5));
    host.Set<float>(effect, "Bias", 0.65f);
  } else if (name == "RankOrderEffectRaw") {
    host.Set<int32_t>(effect, "RankOrderType", variant % 3);
  } else if (name == "ReplaceColorEffectRaw") {
    REALobject source = rawcompanion::NewColor8(host, 120, 60, 180);
    REALobject fill = rawcompanion::NewColor8(host, 10, 200, 30, 99);
    host.Call<void>(effect, kSetColors, source, fill, variant % 2 == 0);
    host.Unlock(fill);
    host.Unlock(source);
    host.Call<void>(effect, kSetTolerance, 30.0 + variant % 40, true);
    host.Set<bool>(effect, "OuterFill", variant % 3 == 0);
    host.Set<bool>(effect, "Shading", variant % 2 == 1);
    host.Set<int32_t>(effect, "ColorDifferenceMethod", variant % 2);
  } else if (name == "SelectiveColorEffectRaw") {
    host.Set<float>(effect, "SepiaValue", 0.4f);
    host.Set<int32_t>(effect, "BackgroundHandling", variant % 2);
    REALobject keep = rawcompanion::NewColor8(host, 200, 40, 40);
    host.Call<void>(effect, kAddColor, keep, 0.3f);
    host.Call<void>(effect, kAddColorAt, keep, 0.5f, int32_t{8}, int32_t{8}, 12.0f);
    host.Unlock(keep);
  }
}

// Three tables for the map effect (nil where the host refused one).
struct Maps {
  REALobject red = nullptr, green = nullptr, blue = nullptr;
  explicit Maps(Host& host) : host_(host) {
    std::vector<uint8_t> values(256);
    for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(255 - i);
    red = host.NewUInt8Array(values);
    for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(i * 7);
    green = host.NewUInt8Array(values);
    for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(i / 2 + 64);
    blue = host.NewUInt8Array(values);
  }
  ~Maps() {
    host_.Unlock(red);
    host_.Unlock(green);
    host_.Unlock(blue);
  }
  Maps(const Maps&) = delete;
  Maps& operator=(const Maps&) = delete;

 private:
  Host& host_;
};

// A bitmap of random pixels with `padding` bytes after each row, or nil when the host refused
// it. Padding bytes hold kPad, so a write past a row's pixels shows.
inline constexpr uint8_t kPad = 0xA5;
inline REALobject RandomBitmap(Host& host, int32_t width, int32_t height, int32_t format,
                               int32_t padding, uint32_t seed) {
  const rawcompanion::FormatInfo* info = rawcompanion::FindFormat(format);
  const int32_t rowBytes = padding == 0 ? 0 : width * info->pixelBytes + padding;
  REALobject bitmap = rawcompanion::NewRawBitmap(host, width, height, format, rowBytes);
  if (bitmap == nullptr) return nullptr;
  rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < r.height; ++y) {
    uint8_t* row = r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
    const int32_t used = r.width * r.pixelBytes;
    for (int32_t i = 0; i < used; ++i) row[i] = static_cast<uint8_t>(rng());
    std::memset(row + used, kPad, static_cast<size_t>(r.rowBytes - used));
  }
  return bitmap;
}

inline bool PaddingIntact(Host& host, REALobject bitmap) {
  const rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* row = r.pixels + static_cast<intptr_t>(y) * r.rowBytes;
    for (int32_t i = r.width * r.pixelBytes; i < r.rowBytes; ++i) {
      if (row[i] != kPad) return false;
    }
  }
  return true;
}

// A copy with the same size, format and row bytes (nil when refused).
inline REALobject CopyOf(Host& host, REALobject bitmap) {
  const rawfx::RawBitmapRecord& r = rawcompanion::RecordOf(host, bitmap);
  REALobject copy = rawcompanion::NewRawBitmap(host, r.width, r.height, r.format, r.rowBytes);
  if (copy == nullptr) return nullptr;
  std::memcpy(rawcompanion::RecordOf(host, copy).pixels, r.pixels,
              static_cast<size_t>(r.rowBytes) * r.height);
  return copy;
}

// A synchronous operation; the new bitmap for Apply, nil otherwise.
inline REALobject RunSync(Host& host, REALobject effect, const std::string& name, Form form,
                          REALobject source) {
  if (name == "MapEffectRaw") {
    Maps maps(host);
    if (form == Form::kApply) {
      return host.Call<REALobject>(effect, kMapApply, source, maps.red, maps.green, maps.blue);
    }
    host.Call<void>(effect, kMapApplyInPlace, source, maps.red, maps.green, maps.blue);
    return nullptr;
  }
  if (form == Form::kApply) return host.Call<REALobject>(effect, rawfx::kApplyDeclaration, source);
  host.Call<void>(effect, rawfx::kApplyInPlaceDeclaration, source);
  return nullptr;
}

inline void StartAsync(Host& host, REALobject effect, Form form, REALobject source,
                       REALobject target, rawfx::CompletionMethod method) {
  host.Call<void, REALobject, REALobject, void*>(effect,
                                                 form == Form::kApplyAsync
                                                     ? rawfx::kApplyAsyncDeclaration
                                                     : rawfx::kApplyInPlaceAsyncDeclaration,
                                                 source, target, reinterpret_cast<void*>(method));
}

}  // namespace robust_test
