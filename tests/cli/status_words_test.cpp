/*
 * Runs refused replace-color and selective-color results through the functions that turn a status
 * into words. Each tolerance goes in as typed text and through the real parser, so the expected
 * sentence can quote it unchanged, percent sign included.
 */
#include "cli/status_words.h"

#include <gtest/gtest.h>

namespace cli_test {
namespace {

// The parse result is dereferenced unchecked, so the text must be a tolerance the parser accepts,
// even one out of range such as "-1".
rawcli::Tolerance Typed(const char* text) {
  std::string error;
  return *rawcli::ParseTolerance(text, &error);
}

// replace-color's status 4 has several causes; the words name the one that applies.
TEST(ReplaceColorStatus, NamesTheCauseOfARefusal) {
  // The limits follow from the largest channel value: 255 x sqrt(3) is about 441.7, hence 442, and
  // 3 x 255 is 765. With 65535 they become 113510 and 196605. The row with 32 bits still expects
  // the 16-bit limit.
  const struct {
    int32_t status;
    const char* tolerance;
    int32_t method;
    int bits;
    const char* words;
  } cases[] = {
      {4, "120%", 0, 8, "the tolerance 120% is above 100% (status 4)"},
      {4, "100.5%", 1, 16, "the tolerance 100.5% is above 100% (status 4)"},
      {4, "-1", 0, 8, "the tolerance -1 is below 0 (status 4)"},
      {4, "-0.5%", 0, 8, "the tolerance -0.5% is below 0 (status 4)"},
      {4, "442.5", 0, 8,
       "the tolerance 442.5 is above 442, the largest Euclidean distance between 8-bit colours "
       "(status 4)"},
      {4, "766", 7, 8,
       "the tolerance 766 is above 765, the largest weighted distance between 8-bit colours "
       "(status 4)"},
      {4, "113511", 0, 16, "is above 113510, the largest Euclidean distance between 16-bit"},
      {4, "200000", 1, 32, "is above 196605, the largest weighted distance between 16-bit"},
      // A refusal the CLI cannot explain keeps the general words.
      {4, "40", 0, 8, "the source bitmap is missing (status 4)"},
      {5, "10%", 0, 8,
       "the premultiplied layouts are not supported; choose another --layout (status 5)"},
      {6, "10%", 0, 32, "only 8 and 16 bits per channel are supported (status 6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const std::string words =
        rawcli::ReplaceColorStatus(c.status, Typed(c.tolerance), c.method, c.bits);
    // A substring search, so a row may give just the telling part of a long sentence.
    EXPECT_NE(words.find(c.words), std::string::npos) << words;
  }
  EXPECT_EQ(rawcli::SelectiveColorStatus(4), "the effect has no colour to keep (status 4)");
  EXPECT_EQ(rawcli::SelectiveColorStatus(6),
            "only 8 and 16 bits per channel are supported (status 6)");
}

}  // namespace
}  // namespace cli_test
