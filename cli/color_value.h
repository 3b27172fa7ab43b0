// The colour arguments of the colour effects, parsed without a host: COLOR (hex or a CSS name),
// a replace-color tolerance (absolute or a percentage) and a selective-color colour to keep
// (COLOR:TOL, optionally @X,Y,R). Refusals say in words what is wrong with the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rawcli {

// A colour at both depths, as QuillmarColors.RGBColor keeps it: an 8-bit component v is
// v x 257 at 16 bits, a 16-bit one is v >> 8 at 8 bits.
struct ColorValue {
  uint8_t red8 = 0, green8 = 0, blue8 = 0, alpha8 = 255;
  uint16_t red16 = 0, green16 = 0, blue16 = 0, alpha16 = 65535;
  // Given with 16-bit components (#RRRRGGGGBBBB[AAAA]): made through the 16-bit constructor,
  // so that the low bytes survive.
  bool wide = false;

  static ColorValue From8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
  static ColorValue From16(uint16_t r, uint16_t g, uint16_t b, uint16_t a = 65535);
  bool operator==(const ColorValue&) const = default;
};

// #RRGGBB, #RRGGBBAA, #RRRRGGGGBBBB, #RRRRGGGGBBBBAAAA, or a CSS colour name (any case, plus
// "transparent"); without alpha a colour is opaque. nullopt with `error` set otherwise.
std::optional<ColorValue> ParseColor(std::string_view text, std::string* error);

// The COLOR forms, for help texts.
inline constexpr std::string_view kColorForms =
    "#RRGGBB, #RRGGBBAA, #RRRRGGGGBBBB[AAAA] (16-bit) or a CSS colour name";

// replace-color's --tolerance: "10%" is a percentage of the largest colour distance, "40" an
// absolute distance. The range is the effect's to check (it refuses with status 4), so any
// finite number is accepted here.
struct Tolerance {
  double value = 0;
  bool percent = false;
  std::string text;  // the number as typed, without the '%'
};
std::optional<Tolerance> ParseTolerance(std::string_view text, std::string* error);

// A colour to keep: COLOR:TOL with TOL in 0..1, or COLOR:TOL@X,Y,R to keep it only within
// R pixels of column X, row Y.
struct KeptColor {
  ColorValue color;
  float tolerance = 0;
  bool positional = false;
  int32_t x = 0, y = 0;
  float radius = 0;
};
std::optional<KeptColor> ParseKeep(std::string_view text, std::string* error);

}  // namespace rawcli
