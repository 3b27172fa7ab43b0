// Putting a finished file in place: a file that another program creates under the output's
// name while rawfx is still writing is never replaced, and a file that was there from the
// start is (the overwrite policy allowed that before the run).
#include "cli/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_test_support.h"

namespace {

using namespace cli_test;

// Writes `text`, after running `meanwhile` as another program could between the run's check of
// the output and the end of its write.
rawcli::StreamEncoder Writing(const std::string& text, const std::function<void()>& meanwhile) {
  return [text, meanwhile](std::FILE* file, std::string*) {
    meanwhile();
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  };
}

size_t EntriesIn(const std::filesystem::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(WriteThrough, AFileCreatedMeanwhileUnderTheNameIsKept) {
  ScratchDir dir;
  const std::string out = dir / "out.png";
  std::string error;
  EXPECT_FALSE(
      rawcli::WriteThrough(out, Writing("result", [&] { WriteText(out, "theirs"); }), &error));
  EXPECT_NE(error.find("cannot write '" + out + "': another program created it"), std::string::npos)
      << error;
  const std::vector<uint8_t> kept = ReadBytes(out);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "theirs");
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "the temporary is left behind";
}

TEST(WriteThrough, ANewFileAndAFileThereFromTheStartAreWritten) {
  ScratchDir dir;
  const std::string fresh = dir / "fresh.png";
  const std::string there = dir / "there.png";
  WriteText(there, "old");
  std::string error;
  ASSERT_TRUE(rawcli::WriteThrough(fresh, Writing("new", [] {}), &error)) << error;
  ASSERT_TRUE(rawcli::WriteThrough(there, Writing("new", [] {}), &error)) << error;
  for (const std::string& path : {fresh, there}) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new") << path;
  }
  EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

}  // namespace
