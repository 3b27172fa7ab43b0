// The tool reads an effect's status as an application does, through the read-only Status
// property, and so cannot clear a code that a failed run left on the object. A batch runs
// every file through one instance: the next file must not inherit the code.
#include "cli/effect_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli/session.h"

namespace {

using rawcli::EffectInstance;

struct LeftCodeCase {
  std::vector<std::string> args;  // the effect's name, then its options
};

class EffectRunnerTest : public ::testing::TestWithParam<LeftCodeCase> {};

TEST_P(EffectRunnerTest, ACodeLeftByAnEarlierRunIsNotReportedForTheNext) {
  ::setenv(rawcli::kPluginVariable, RAWFX_PLUGIN_PATH, 1);
  std::string error;
  std::unique_ptr<rawcli::Session> session = rawcli::Session::Open(&error);
  ASSERT_NE(session, nullptr) << error;
  const std::vector<std::string>& args = GetParam().args;
  const rawcli::EffectCommand* command = rawcli::FindEffectCommand(args[0]);
  ASSERT_NE(command, nullptr);
  std::vector<std::string> options(args.begin() + 1, args.end());
  options.insert(options.end(), {"in.png", "out.png"});
  rawcli::EffectRequest request;
  ASSERT_TRUE(rawcli::ParseEffectRequest(*command, options, &request, &error)) << error;
  int exitCode = 0;
  std::unique_ptr<EffectInstance> effect =
      EffectInstance::Create(*session, *command, request.settings, &error, &exitCode);
  ASSERT_NE(effect, nullptr) << error;

  rawcli::Image input(6, 4, rawcli::ColorModel::kRGB, 8);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      for (int c = 0; c < 3; ++c) input.Set(x, y, c, static_cast<uint32_t>(40 * x + 9 * y + c));
    }
  }
  rawcli::Image output;
  std::vector<double> times;
  rawhost::Host& host = session->host();
  host.RefuseAllocation(0);
  ASSERT_TRUE(effect->Run(input, &output, &times, &error)) << error;
  const int64_t allocations = host.AllocationsCounted();
  // Every allocation of a run refused in turn, as memory running out on one file of a batch
  // would: some leave a status code on the effect or on its mask maker. The next file, with
  // memory to spare, must run.
  for (int64_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
    host.RefuseAllocation(n);
    (void)effect->Run(input, &output, &times, &error);
    host.RefuseAllocation(0);
    error.clear();
    EXPECT_TRUE(effect->Run(input, &output, &times, &error)) << error;
  }
  effect.reset();
  EXPECT_EQ(session->Unreleased(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Families, EffectRunnerTest,
    ::testing::Values(LeftCodeCase{{"equalize"}}, LeftCodeCase{{"exposure", "--async"}},
                      LeftCodeCase{{"rank-order", "--type", "median"}},
                      LeftCodeCase{{"replace-color", "--source", "red", "--fill", "blue",
                                    "--tolerance", "10"}},
                      LeftCodeCase{{"selective-color", "--keep", "red:0.5", "--in-place"}},
                      LeftCodeCase{{"background-mask", "--keep", "red:0.5"}},
                      LeftCodeCase{{"gain", "--mask-from-keep", "red:0.3"}}));

}  // namespace
