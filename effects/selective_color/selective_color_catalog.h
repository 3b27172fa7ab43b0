// SelectiveColorEffectRaw as data: its properties in the order the class declares them, its
// four operations, and its methods: the colours it keeps are added through AddColor, and
// GenerateBackgroundMask makes a mask rather than a bitmap.
#pragma once

#include <cstddef>

#include "effects/selective_color/selective_color_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

// The numbers repeat the BackgroundMethod enum, kBackgroundGray = 0 and kBackgroundSepia = 1, as
// text the compiler cannot compare with it, so a change to either has to be made in both.
inline constexpr const char* kBackgroundMethodEntries[] = {"GRAY = 0", "SEPIA = 1"};

// The offsets come from offsetof, so they follow the layout being built: SepiaValue sits at byte
// 16 with 4-byte pointers and at 20 with 8-byte ones, because the Mask pointer before it grows.
inline constexpr PropertyRow kSelectiveColorProperties[] = {
    {"SepiaValue", "Single", offsetof(SelectiveColorData, SepiaValue), PropertyKind::kSingle, 1.0f,
     0.0f, 1.0f, RangeRule::kNone, "the sepia tint's strength, 0 faint to 1 full (default 1)",
     "--sepia", "V"},
    {"BackgroundHandling", "SelectiveColorEffectRaw.BackgroundMethod",
     offsetof(SelectiveColorData, BackgroundHandling), PropertyKind::kEnumeration, 0.0f, 0.0f, 1.0f,
     RangeRule::kNone,
     "what the other pixels become: gray, sepia, or a number (other numbers are sepia; default "
     "gray)",
     "--background", "B", "BackgroundMethod", kBackgroundMethodEntries},
};
// Bound by position: a row inserted or moved above has to be matched here, or the constructor
// would take its sepia default from the wrong row.
inline constexpr const PropertyRow& kSepiaValueRow = kSelectiveColorProperties[0];
inline constexpr const PropertyRow& kBackgroundHandlingRow = kSelectiveColorProperties[1];

// The failed mask bitmap shares the first row because StatusNoMaskBitmap is defined as
// StatusInvalidArgument.
inline constexpr StatusRow kSelectiveColorStatuses[] = {
    {4,
     "the source is nil, or no colour is kept; GenerateBackgroundMask also when its mask "
     "bitmap cannot be made"},
    {6, "the source's bitsPerChannel is neither 8 nor 16"},
};

// In the order the class declares them, after its operations.
inline constexpr MethodRow kSelectiveColorMethods[] = {
    {"AddColor(colorValue as QuillmarColors.RGBColor, tolerance as Single)",
     "keeps a colour, with a tolerance from 0 (the colour alone) to 1 (every colour)"},
    {"AddColor(colorValue as QuillmarColors.RGBColor, tolerance as Single, x as Int32, y as "
     "Int32, radius as Single)",
     "keeps a colour only within radius pixels of column x, row y"},
    {"GenerateBackgroundMask(source as RawBitmap) as RawBitmapMask",
     "makes the colour test into a mask instead of changing pixels"},
};
// These declarations are registered beside C++ functions, so index and signature have to agree:
// slot 0 goes with the two-argument AddColor and slot 1 with AddColorAt, whose parameters follow
// the same order of colour, tolerance, x, y, radius.
inline constexpr const MethodRow& kAddColorRow = kSelectiveColorMethods[0];
inline constexpr const MethodRow& kAddColorAtRow = kSelectiveColorMethods[1];
inline constexpr const MethodRow& kGenerateBackgroundMaskRow = kSelectiveColorMethods[2];

// The class record takes its name from here and the method table takes operations 0 to 3. A
// rowReach of 0 fits the colour test, which looks at one pixel's channels and position and at no
// neighbouring row.
inline constexpr ClassCatalog kSelectiveColorCatalog = {
    .name = "SelectiveColorEffectRaw",
    .properties = kSelectiveColorProperties,
    .operations = kFourOperations,
    .methods = kSelectiveColorMethods,
    .summary =
        "keeps the pixels near up to ten colours (each optionally only within a circle) "
        "and turns all others grey or sepia",
    .statuses = kSelectiveColorStatuses,
    .callerNotes =
        "Colours are kept with AddColor, up to ten; its five-argument form keeps a "
        "colour only within a circle. A BackgroundHandling other than GRAY is sepia. "
        "GenerateBackgroundMask returns the colour test as a RawBitmapMask instead of "
        "changing pixels. A circle's x and y are in the source bitmap's pixels: on a strip "
        "of an image, y counts from the strip's top row.",
    .rowReach = 0,
};

}  // namespace rawfx
