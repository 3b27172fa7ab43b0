// ReplaceColorEffectRaw as data: its properties in the order the class declares them, its
// operations, and its methods: the colours and tolerance are set through SetColors and
// SetTolerance, not properties.
#pragma once

#include <cstddef>

#include "effects/replace_color/replace_color_effect.h"
#include "framework/class_catalog.h"
#include "framework/operation_declarations.h"

namespace rawfx {

// Constant tables that describe the class once, so that its registration and its descriptive text
// draw on the same rows. The class's source builds its host declarations from the names, types,
// offsets and method signatures held here, and takes its name and operations from the catalogue at
// the end. These enumeration entries serve twice: in the property row below and in the enumeration
// declared to the host.
inline constexpr const char* kColorDifferenceEntries[] = {"EUCLIDEAN = 0",
                                                          "EUCLIDEAN_WEIGHTED = 1"};

// The two Booleans are reached through their offsets, so a row must name the field it describes;
// the method goes through its own getter and setter, which take any number: 7 is stored as 7 and
// measures weighted.
inline constexpr PropertyRow kReplaceColorProperties[] = {
    {"OuterFill", "Boolean", offsetof(ReplaceColorData, OuterFill), PropertyKind::kBoolean, 0.0f,
     0.0f, 1.0f, RangeRule::kNone,
     "replace the pixels outside the tolerance instead, and keep those within it", "--outer-fill"},
    {"Shading", "Boolean", offsetof(ReplaceColorData, Shading), PropertyKind::kBoolean, 0.0f, 0.0f,
     1.0f, RangeRule::kNone,
     "keep each replaced pixel's difference from the source colour (its shading)", "--shading"},
    {"ColorDifferenceMethod", "ReplaceColorEffectRaw.ColorDifferenceMethods",
     offsetof(ReplaceColorData, ColorDifferenceMethod), PropertyKind::kEnumeration, 0.0f, 0.0f,
     1.0f, RangeRule::kNone,
     "the colour distance: euclidean, weighted (2, 4 and 3 times the squared red, green and "
     "blue differences), or a number (other numbers weigh; default euclidean)",
     "--method", "M", "ColorDifferenceMethods", kColorDifferenceEntries},
};
// These references pick rows by index, so reordering the table means renumbering them.
inline constexpr const PropertyRow& kOuterFillRow = kReplaceColorProperties[0];
inline constexpr const PropertyRow& kShadingRow = kReplaceColorProperties[1];
inline constexpr const PropertyRow& kColorDifferenceMethodRow = kReplaceColorProperties[2];

// The tolerance's sign is checked first, then the format, then the upper limit: format 13 with
// tolerance -1 gives 4, but with 500 at 8 bits it gives 5.
inline constexpr StatusRow kReplaceColorStatuses[] = {
    {0, "the preparation succeeded: written before the run, so an earlier code is cleared"},
    {4,
     "the source is nil, or the tolerance is negative or beyond the largest distance (above "
     "100 as a percentage)"},
    {5, "the source's format is 13 to 16 (the premultiplied layouts)"},
    {6, "the source's bitsPerChannel is neither 8 nor 16"},
};

// In the order the class declares them, between its synchronous and asynchronous operations.
inline constexpr MethodRow kReplaceColorMethods[] = {
    {"SetColors(sourceColor as QuillmarColors.RGBColor, fillColor as QuillmarColors.RGBColor, "
     "replaceAlpha as Boolean)",
     "the colour to look for, the colour to put in, and whether alpha is replaced too"},
    {"SetTolerance(value as Double, valueIsPercent as Boolean)",
     "the largest colour distance that still matches, as a distance or a percentage of the "
     "largest"},
};
inline constexpr const MethodRow& kSetColorsRow = kReplaceColorMethods[0];
// A percentage scales the largest distance and drops the fraction: 10 percent of 442 (8-bit
// Euclidean) is 44.2, so the threshold is 44.
inline constexpr const MethodRow& kSetToleranceRow = kReplaceColorMethods[1];

// The setters cannot judge the upper limit because it depends on the source's depth: a Euclidean
// distance of 500 is refused at 8 bits (442) but accepted at 16 (113510).
inline constexpr ClassCatalog kReplaceColorCatalog = {
    .name = "ReplaceColorEffectRaw",
    .properties = kReplaceColorProperties,
    .operations = kFourOperations,
    .methods = kReplaceColorMethods,
    .summary =
        "replaces the pixels near one colour by another, or the pixels far from it, "
        "optionally keeping their shading",
    .statuses = kReplaceColorStatuses,
    .callerNotes =
        "The colours and the tolerance are set with SetColors and SetTolerance and "
        "stored unchecked: the operations refuse what they cannot use. A "
        "ColorDifferenceMethod other than EUCLIDEAN measures weighted.",
    .rowReach = 0,
};

}  // namespace rawfx
