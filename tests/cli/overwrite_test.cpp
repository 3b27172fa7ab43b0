#include "cli/overwrite.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace cli_test {
namespace {

using rawcli::OverwritePolicy;

// In a batch only the files already there are put to the user, each once and in order; a "no"
// keeps that one, and when nobody can be asked the refusal names the files not yet decided.
TEST(DecideExistingOutputs, OnlyFilesAlreadyThereAreAskedAbout) {
  ScratchDir dir;
  WriteText(dir / "a.png", "old");
  WriteText(dir / "c.png", "old");
  WriteText(dir / "d.png", "old");
  const std::vector<std::string> outputs = {dir / "a.png", dir / "b.png", dir / "c.png",
                                            dir / "d.png", "-"};
  const struct {
    OverwritePolicy policy;
    std::vector<std::optional<bool>> answers;  // to the questions, in turn
    size_t asked;
    std::vector<bool> kept;  // empty: refused
    std::string refusal;
  } cases[] = {
      {OverwritePolicy::kReplace, {}, 0, {false, false, false, false, false}, ""},
      {OverwritePolicy::kKeep, {}, 0, {true, false, true, true, false}, ""},
      {OverwritePolicy::kAsk, {true, false, true}, 3, {false, false, true, false, false}, ""},
      {OverwritePolicy::kAsk,
       {std::nullopt},
       1,
       {},
       "'" + outputs[0] + "' and 2 other outputs already exist; add --overwrite (-y)"},
      {OverwritePolicy::kAsk,
       {false, false, std::nullopt},
       3,
       {},
       "'" + outputs[3] + "' already exists; add --overwrite (-y) to replace it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    std::vector<std::string> asked;
    const rawcli::ReplaceQuestion ask = [&](const std::string& path) {
      asked.push_back(path);
      return c.answers.at(asked.size() - 1);
    };
    std::vector<bool> kept;
    std::string error;
    const bool decided = rawcli::DecideExistingOutputs(outputs, c.policy, ask, &kept, &error);
    EXPECT_EQ(decided, !c.kept.empty()) << error;
    EXPECT_EQ(asked.size(), c.asked);
    if (decided) {
      EXPECT_EQ(kept, c.kept);
    } else {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace cli_test
