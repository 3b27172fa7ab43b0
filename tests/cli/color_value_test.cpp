/*
 * Checks how command-line text becomes colours, tolerances and colour-keeping rules, and how
 * refused text is explained. Tables feed the three parsers, each of which returns an optional
 * result and writes its message through an error pointer. Accepted input is compared field by
 * field, refused input by a fragment of its message. The colour cases come first because the last
 * test builds on them: a keep argument starts with a colour, and its refusals repeat the colour
 * parser's wording.
 */
#include "cli/color_value.h"

#include <gtest/gtest.h>

namespace cli_test {
namespace {

using rawcli::ColorValue;

TEST(ParseColor, HexAtBothDepthsAndCssNames) {
  const struct {
    const char* text;
    ColorValue expected;
  } cases[] = {
      {"#e6191e", ColorValue::From8(230, 25, 30)},
      {"#E6191E80", ColorValue::From8(230, 25, 30, 128)},
      {"#000000", ColorValue::From8(0, 0, 0, 255)},
      // 16-bit components keep their low bytes; the 8-bit ones are the high bytes.
      {"#123456789abc", ColorValue::From16(0x1234, 0x5678, 0x9abc)},
      {"#ffff00010080fffe", ColorValue::From16(0xffff, 0x0001, 0x0080, 0xfffe)},
      {"red", ColorValue::From8(255, 0, 0)},
      {"RebeccaPurple", ColorValue::From8(0x66, 0x33, 0x99)},
      // The CSS values where the older X11 names differ.
      {"gray", ColorValue::From8(128, 128, 128)},
      {"GREY", ColorValue::From8(128, 128, 128)},
      {"green", ColorValue::From8(0, 128, 0)},
      {"purple", ColorValue::From8(128, 0, 128)},
      {"maroon", ColorValue::From8(128, 0, 0)},
      {"aliceblue", ColorValue::From8(0xf0, 0xf8, 0xff)},
      {"yellowgreen", ColorValue::From8(0x9a, 0xcd, 0x32)},
      {"lightgoldenrodyellow", ColorValue::From8(0xfa, 0xfa, 0xd2)},
      {"transparent", ColorValue::From8(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto color = rawcli::ParseColor(c.text, &error);
    // Asserted rather than expected, because the next line dereferences the optional.
    ASSERT_TRUE(color) << error;
    EXPECT_EQ(*color, c.expected);
  }
  // Both depths of one colour, as the companion keeps them.
  const ColorValue narrow = ColorValue::From8(0x80, 1, 255, 0);
  // Widening multiplies by 257, which repeats the byte: 0x80 becomes 0x8080, 1 becomes 257 and 255
  // reaches exactly 65535.
  EXPECT_EQ(narrow.red16, 0x8080);
  EXPECT_EQ(narrow.green16, 257);
  EXPECT_EQ(narrow.blue16, 65535);
  EXPECT_EQ(narrow.alpha16, 0);
  EXPECT_FALSE(narrow.wide);
  const ColorValue wide = ColorValue::From16(0x12ff, 0x00ff, 0xff00, 0xffff);
  // Narrowing takes the high byte and does not round. 0x12ff is nearer to 0x13 in 8 bits, and
  // 0x00ff nearer to 1, yet they give 0x12 and 0.
  EXPECT_EQ(wide.red8, 0x12);
  EXPECT_EQ(wide.green8, 0);
  EXPECT_EQ(wide.blue8, 0xff);
  EXPECT_EQ(wide.alpha8, 0xff);
  EXPECT_TRUE(wide.wide);
}

TEST(ParseColor, RefusalsSayWhatIsWrong) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no colour given; give #RRGGBB"},
      {"#", "'#' is not a colour: give 6 or 8 hexadecimal digits"},
      {"#fff", "'#fff' is not a colour: give 6 or 8 hexadecimal digits"},
      {"#1234567", "or 12 or 16 for 16-bit components"},
      {"#12345678901", "is not a colour: give 6 or 8"},
      {"#12g456", "'#12g456' is not a colour: 'g' is not a hexadecimal digit"},
      {"#-12345", "'-' is not a hexadecimal digit"},
      {"redd", "'redd' is not a colour: it is no CSS colour name"},
      {"red ", "is no CSS colour name"},
      {"0xff0000", "is no CSS colour name"},
  };
  // "#-12345" has six characters after the '#', so it passes the length check and must fail on the
  // sign, which a general number parser could accept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(rawcli::ParseColor(c.text, &error));
    // A substring search, so a row can quote just the part that matters to it, such as the 16-bit
    // hint for "#1234567".
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Parsing settles only the form: -1 and 100.5% are accepted although out of range, while text that
// is not a finite number, or has a blank before the percent sign, is refused.
TEST(ParseTolerance, PercentagesAndDistances) {
  const struct {
    const char* text;
    bool ok;
    double value;
    bool percent;
  } cases[] = {
      {"10%", true, 10, true},       {"40", true, 40, false},       {"0", true, 0, false},
      {"100.5%", true, 100.5, true},  // the effect refuses it, in words
      {"-1", true, -1, false},       {"442.5", true, 442.5, false}, {"%", false, 0, false},
      {"", false, 0, false},         {"ten", false, 0, false},      {"10 %", false, 0, false},
      {"10%%", false, 0, false},     {"nan%", false, 0, false},     {"inf", false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto t = rawcli::ParseTolerance(c.text, &error);
    ASSERT_EQ(t.has_value(), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find("is not a tolerance: give a colour distance such as 40 or a "
                           "percentage"),
                std::string::npos)
          << error;
      // A refused text leaves the optional empty, so the value checks below must not run.
      continue;
    }
    // The number stays as written, so "10%" gives 10 with the percent flag set, not 0.1. Exact
    // comparison works because every accepted value in the table is exact in binary.
    EXPECT_EQ(t->value, c.value);
    EXPECT_EQ(t->percent, c.percent);
  }
}

TEST(ParseKeep, ColourToleranceAndOptionalCircle) {
  std::string error;
  auto keep = rawcli::ParseKeep("#e6191e:0.15", &error);
  ASSERT_TRUE(keep) << error;
  EXPECT_EQ(keep->color, ColorValue::From8(230, 25, 30));
  // The float suffix matters: 0.15 has no exact binary form, and its float and double values
  // differ.
  EXPECT_EQ(keep->tolerance, 0.15f);
  EXPECT_FALSE(keep->positional);

  // The centre may lie outside the image, hence -3, but must be whole numbers, as the refusal of
  // "1.5,2,3" below shows; the radius may have a fraction.
  keep = rawcli::ParseKeep("Orange:1@-3,200,42.5", &error);
  ASSERT_TRUE(keep) << error;
  EXPECT_EQ(keep->color, ColorValue::From8(255, 165, 0));
  EXPECT_EQ(keep->tolerance, 1.0f);
  EXPECT_TRUE(keep->positional);
  EXPECT_EQ(keep->x, -3);
  EXPECT_EQ(keep->y, 200);
  EXPECT_EQ(keep->radius, 42.5f);

  // The lowest values allowed: tolerance 0 and radius 0 are both valid. The positional flag, not a
  // nonzero radius, tells a circle at 0,0 from no circle at all.
  keep = rawcli::ParseKeep("#0000ffff00008000:0@0,0,0", &error);
  ASSERT_TRUE(keep) << error;
  EXPECT_EQ(keep->color, ColorValue::From16(0, 0xffff, 0, 0x8000));
  EXPECT_TRUE(keep->positional && keep->radius == 0);

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"red", "'red' is not COLOR:TOL[@X,Y,R]: the ':' and the tolerance are missing"},
      {"red:", "the tolerance '' is not a number from 0"},
      {"red:1.5", "the tolerance '1.5' is not a number from 0 (the colour alone) to 1"},
      {"red:-0.1", "the tolerance '-0.1' is not a number from 0"},
      {"red:nan", "the tolerance 'nan'"},
      {"blu:0.2", "'blu:0.2': 'blu' is not a colour"},
      {":0.2", "no colour given"},
      {"red:0.2@", "after '@' give X,Y,R"},
      {"red:0.2@1,2", "after '@' give X,Y,R"},
      {"red:0.2@1,2,3,4", "after '@' give X,Y,R"},
      {"red:0.2@1.5,2,3", "after '@' give X,Y,R"},
      {"red:0.2@1,2,x", "after '@' give X,Y,R"},
      {"red:0.2@99999999999,2,3", "after '@' give X,Y,R"},
      {"red:0.2@1,2,-1", "the radius '-1' is negative, so no pixel would keep its colour"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(rawcli::ParseKeep(c.text, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace cli_test
