/*
 * Turns the colour and tolerance arguments of the command line into values, or into a message that
 * quotes the offending text. A colour is either '#' with hexadecimal digits or a CSS name, and
 * both end in one of two constructors that fill the 8-bit and 16-bit components together, so a
 * reader can take either width. The parser for kept colours builds on the colour parser and adds a
 * tolerance and an optional circle. Every parser returns an empty optional on failure and writes
 * `error` only then.
 */
#include "cli/color_value.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "cli/options.h"

namespace rawcli {
namespace {

// `name` must be in lower case, because the input is lowered before it is compared.
struct NamedColor {
  std::string_view name;
  uint32_t rgb;  // 0xRRGGBB
};

// The CSS named colours, sorted by name for the search.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// The cast matters: passing a negative char, as a non-ASCII byte can be, to isxdigit is undefined.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects digits already checked by IsHex, and at most eight of them to fit 32 bits; the caller
// passes 2 or 4. For 'ff' v goes from 0 to 15 to 15 * 16 + 15 = 255.
uint32_t HexValue(std::string_view digits) {
  uint32_t v = 0;
  for (char c : digits) {
    const int d = std::isdigit(static_cast<unsigned char>(c))
                      ? c - '0'
                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

std::string Quoted(std::string_view text) {
  std::string out = "'";
  out.append(text).append("'");
  return out;
}

// The caller has seen the leading '#', which is dropped unchecked. Bad digits are reported before
// a wrong length, so '#12g' complains about the 'g'; a lone '#' has no digits and fails on length.
std::optional<ColorValue> ParseHex(std::string_view text, std::string* error) {
  const std::string_view digits = text.substr(1);
  if (const auto bad = std::find_if_not(digits.begin(), digits.end(), IsHex); bad != digits.end()) {
    *error = Quoted(text) + " is not a colour: " + Quoted(std::string_view(&*bad, 1)) +
             " is not a hexadecimal digit";
    return std::nullopt;
  }
  const size_t n = digits.size();
  if (n != 6 && n != 8 && n != 12 && n != 16) {
    *error = Quoted(text) + " is not a colour: give 6 or 8 hexadecimal digits after '#' " +
             "(#RRGGBB[AA]), or 12 or 16 for 16-bit components (#RRRRGGGGBBBB[AAAA])";
    return std::nullopt;
  }
  // 6 or 8 digits mean two per component, 12 or 16 mean four.
  const size_t width = n <= 8 ? 2 : 4;
  // Alpha starts at the full value of the chosen width, so it stays opaque when the digits give
  // none.
  uint32_t c[4] = {0, 0, 0, width == 2 ? 255u : 65535u};
  // Runs three or four times depending on the length. '#ff8000' sets 255, 128 and 0 and leaves
  // alpha at 255; '#ffff80000000' sets 65535, 32768 and 0 and leaves alpha at 65535.
  for (size_t i = 0; i * width < n; ++i) c[i] = HexValue(digits.substr(i * width, width));
  if (width == 2) {
    return ColorValue::From8(static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                             static_cast<uint8_t>(c[2]), static_cast<uint8_t>(c[3]));
  }
  return ColorValue::From16(static_cast<uint16_t>(c[0]), static_cast<uint16_t>(c[1]),
                            static_cast<uint16_t>(c[2]), static_cast<uint16_t>(c[3]));
}

}  // namespace

ColorValue ColorValue::From8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // 257 is 0x101, so the byte is repeated in both halves: 0x80 becomes 0x8080 and 255 becomes
  // exactly 65535. A shift by 8 would turn full white into 0xff00.
  auto wide = [](uint8_t v) { return static_cast<uint16_t>(v * 257u); };
  return {r, g, b, a, wide(r), wide(g), wide(b), wide(a), false};
}

ColorValue ColorValue::From16(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  // Keeps the high byte without rounding, so 0x80ff gives 0x80. It undoes the widening in From8
  // exactly. The last field, true here and false in From8, tells which width the colour was given
  // in.
  auto narrow = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  return {narrow(r), narrow(g), narrow(b), narrow(a), r, g, b, a, true};
}

// Names match in any case but must match whole, as nothing is trimmed: 'Red' is found, ' red' is
// not.
std::optional<ColorValue> ParseColor(std::string_view text, std::string* error) {
  if (text.empty()) {
    *error = "no colour given; give " + std::string(kColorForms);
    return std::nullopt;
  }
  if (text.front() == '#') return ParseHex(text, error);
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Not a named colour, but CSS treats it as one: fully transparent black.
  if (lower == "transparent") return ColorValue::From8(0, 0, 0, 0);
  const auto* end = std::end(kNamedColors);
  // The binary search relies on the table being in byte order; an entry added out of place could
  // make itself or others impossible to find.
  const auto* it = std::lower_bound(
      std::begin(kNamedColors), end, lower,
      [](const NamedColor& named, const std::string& name) { return named.name < name; });
  // The search gives the first name not below the text, which need not be equal: 'blu' lands on
  // 'blue' and is refused. The test for the end comes first because a text after 'yellowgreen'
  // leaves nothing to dereference.
  if (it == end || it->name != lower) {
    *error = Quoted(text) + " is not a colour: it is no CSS colour name; give " +
             std::string(kColorForms);
    return std::nullopt;
  }
  // Each cast keeps the low byte of the shifted value. For orange, 0xffa500, the shifts give 0xff
  // and 0xffa5, cut to 0xa5, and the last byte is 0x00.
  return ColorValue::From8(static_cast<uint8_t>(it->rgb >> 16), static_cast<uint8_t>(it->rgb >> 8),
                           static_cast<uint8_t>(it->rgb));
}

// The '%' is only recorded as a flag: '10%' gives percent true, value 10 rather than 0.1, and text
// '10' without the sign. The error message puts the sign back so that it quotes what was typed.
std::optional<Tolerance> ParseTolerance(std::string_view text, std::string* error) {
  Tolerance tolerance;
  tolerance.percent = text.ends_with('%');
  if (tolerance.percent) text.remove_suffix(1);
  const std::optional<double> value = ParseDouble(text);
  if (!value) {
    *error = Quoted(std::string(text) + (tolerance.percent ? "%" : "")) +
             " is not a tolerance: give a colour distance such as 40 or a percentage of the "
             "largest distance such as 10%";
    return std::nullopt;
  }
  tolerance.value = *value;
  tolerance.text = std::string(text);
  return tolerance;
}

// Takes the text apart from left to right. In 'red:0.2@10,20,5' the colour is 'red', the tolerance
// '0.2', and the position '10,20,5' has its commas at 2 and 5, giving column 10, row 20 and radius
// 5.
std::optional<KeptColor> ParseKeep(std::string_view text, std::string* error) {
  const std::string shown = Quoted(text);
  // The first ':' is the right one to split at, as no accepted colour contains one.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    *error = shown + " is not COLOR:TOL[@X,Y,R]: the ':' and the tolerance are missing " +
             "(for example red:0.2)";
    return std::nullopt;
  }
  KeptColor keep;
  std::string why;
  const std::optional<ColorValue> color = ParseColor(text.substr(0, colon), &why);
  if (!color) {
    *error = shown + ": " + why;
    return std::nullopt;
  }
  keep.color = *color;
  std::string_view rest = text.substr(colon + 1);
  const size_t at = rest.find('@');
  // Without an '@' the position is npos, and substr then takes the whole rest as the tolerance.
  const std::string_view tolerance = rest.substr(0, at);
  const std::optional<float> tol = ParseSingle(tolerance);
  if (!tol || *tol < 0 || *tol > 1) {
    *error = shown + ": the tolerance " + Quoted(tolerance) +
             " is not a number from 0 (the colour alone) to 1 (every colour)";
    return std::nullopt;
  }
  keep.tolerance = *tol;
  // No circle was given, so the position fields and the flag keep their defaults.
  if (at == std::string_view::npos) return keep;

  const std::string_view position = rest.substr(at + 1);
  const size_t c1 = position.find(',');
  // With no first comma c2 is npos as well, so testing c2 alone is enough for the row and the
  // radius. Any further comma stays in the radius text.
  const size_t c2 = c1 == std::string_view::npos ? c1 : position.find(',', c1 + 1);
  const auto x = c1 == std::string_view::npos
                     ? std::nullopt
                     : ParseInteger(position.substr(0, c1), INT32_MIN, INT32_MAX);
  const auto y = c2 == std::string_view::npos
                     ? std::nullopt
                     : ParseInteger(position.substr(c1 + 1, c2 - c1 - 1), INT32_MIN, INT32_MAX);
  const auto radius =
      c2 == std::string_view::npos ? std::nullopt : ParseSingle(position.substr(c2 + 1));
  if (!x || !y || !radius) {
    *error = shown + ": after '@' give X,Y,R: the column and row of the centre (whole numbers) " +
             "and the radius in pixels";
    return std::nullopt;
  }
  // A radius of 0 is accepted. Cutting at c2 again is valid here, since a parsed radius means the
  // second comma was found.
  if (*radius < 0) {
    *error = shown + ": the radius " + Quoted(position.substr(c2 + 1)) +
             " is negative, so no pixel would keep its colour";
    return std::nullopt;
  }
  keep.positional = true;
  // The casts lose nothing, because ParseInteger was given the int32_t limits as its range.
  keep.x = static_cast<int32_t>(*x);
  keep.y = static_cast<int32_t>(*y);
  keep.radius = *radius;
  return keep;
}

}  // namespace rawcli
