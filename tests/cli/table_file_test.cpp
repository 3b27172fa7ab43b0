/*
 * Feeds text to the map-table parser, first directly and then through files on disk. Accepted
 * inputs must yield 256 values in order, whatever separates them; refused ones must give an error
 * that contains the expected reason. The file tests add the problems that arise before parsing,
 * such as a missing, binary or oversized file.
 */
#include "cli/table_file.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace cli_test {
namespace {

// Writes the separator after the last number too. Values wrap at 256, so a start of 1 gives 1, 2,
// up to 255, then 0.
std::string Numbers(int count, const char* separator, int start = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string((start + i) % 256) + separator;
  return text;
}

TEST(MapTableFile, AcceptsBlanksCommasNewlinesAndComments) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"blanks", Numbers(256, " ")},
      {"commas without blanks", Numbers(256, ",")},
      {"one per line, CRLF", Numbers(256, "\r\n")},
      {"comments", "# identity\n" + Numbers(128, ", ") + "# half way\n" + Numbers(128, "\t", 128)},
      {"comment right after a value", Numbers(255, " ") + "255# last"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + Numbers(256, "\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rawcli::MapTable table{};
    std::string error;
    ASSERT_TRUE(rawcli::ParseMapTable(c.text, &table, &error)) << error;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[static_cast<size_t>(i)], i);
  }
}

TEST(MapTableFile, RefusalsNameTheProblemAndTheLine) {
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "only 0 values; a table needs exactly 256"},
      {"too few", Numbers(255, " "), "only 255 values"},
      {"too many", Numbers(257, "\n"), "line 257: more than 256 values"},
      {"256", Numbers(10, " ") + "256 " + Numbers(245, " "),
       "line 1: the value '256' is outside 0..255"},
      {"negative", "-1 " + Numbers(255, " "), "the value '-1' is outside 0..255"},
      {"huge", "99999999999999999999999 " + Numbers(255, " "), "is outside 0..255"},
      {"junk", Numbers(3, "\n") + "12a\n", "line 4: '12a' is not a whole number"},
      {"decimal", "1.5 " + Numbers(255, " "), "'1.5' is not a whole number"},
      {"semicolon", "1;2 " + Numbers(254, " "), "'1;2' is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rawcli::MapTable table{};
    std::string error;
    EXPECT_FALSE(rawcli::ParseMapTable(c.text, &table, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(MapTableFile, FileErrorsNameTheFile) {
  ScratchDir dir;
  rawcli::MapTable table{};
  std::string error;
  EXPECT_FALSE(rawcli::ReadMapTableFile(dir / "missing.txt", &table, &error));
  EXPECT_NE(error.find("cannot use the table '" + (dir / "missing.txt") + "': no such file"),
            std::string::npos)
      << error;

  // The explicit length of 6 keeps the zero byte and what follows it; without it the string would
  // end after "1 2".
  WriteText(dir / "binary.txt", std::string("1 2\0 3", 6));
  EXPECT_FALSE(rawcli::ReadMapTableFile(dir / "binary.txt", &table, &error));
  EXPECT_NE(error.find("not a text file"), std::string::npos) << error;

  // One byte over the limit.
  WriteText(dir / "large.txt", std::string(rawcli::kMaxTableFileBytes + 1, ' '));
  EXPECT_FALSE(rawcli::ReadMapTableFile(dir / "large.txt", &table, &error));
  EXPECT_NE(error.find("larger than 1 MB"), std::string::npos) << error;

  // Shifted by one, so the result differs both from the identity table and from the zeroed one:
  // the last entry is 256 % 256 = 0.
  WriteText(dir / "good.txt", Numbers(256, " ", 1));
  ASSERT_TRUE(rawcli::ReadMapTableFile(dir / "good.txt", &table, &error)) << error;
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(table[255], 0);
}

}  // namespace
}  // namespace cli_test
