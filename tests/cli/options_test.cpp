#include "cli/options.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli/effect_commands.h"
#include "cli/make_sample.h"

namespace cli_test {
namespace {

using rawcli::OptionInfo;

constexpr OptionInfo kOptions[] = {
    {"--gain", "G", ""}, {"--fast", "", ""}, {"--output-dir", "DIR", "", "-o"}};

TEST(ParseArgs, ValuesFlagsAliasesAndTheEndOfOptions) {
  const std::vector<std::string> args = {"a.png", "--gain", "-0.5", "--fast", "-o=x",
                                         "-o",    "dir",    "--",   "--gain", "-"};
  // "-o=x" is no long option: only "--name=value" splits, so it is unknown.
  rawcli::ParsedArgs parsed;
  std::string error;
  EXPECT_FALSE(rawcli::ParseArgs(args, kOptions, &parsed, &error));
  EXPECT_EQ(error, "unknown option '-o=x'");

  const std::vector<std::string> good = {"a.png", "--gain=-0.5", "--fast", "-o",
                                         "dir",   "--",          "--gain", "-"};
  rawcli::ParsedArgs ok;
  ASSERT_TRUE(rawcli::ParseArgs(good, kOptions, &ok, &error)) << error;
  EXPECT_EQ(*ok.Value("--gain"), "-0.5");
  EXPECT_TRUE(ok.Has("--fast"));
  EXPECT_EQ(*ok.Value("--output-dir"), "dir");
  EXPECT_EQ(ok.positionals, (std::vector<std::string>{"a.png", "--gain", "-"}));
}

TEST(ParseArgs, RefusesWhatIsAmbiguousOrIncomplete) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--gian", "1"}, "unknown option '--gian'"},
      {{"--gain"}, "the option '--gain' needs a value (G)"},
      {{"--gain", "1", "--gain", "2"}, "the option '--gain' is given twice"},
      {{"--fast=yes"}, "the option '--fast' takes no value"},
      {{"-o", "a", "--output-dir", "b"}, "the option '--output-dir' is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    rawcli::ParsedArgs parsed;
    std::string error;
    EXPECT_FALSE(rawcli::ParseArgs(c.args, kOptions, &parsed, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseNumbers, OnlyWholeTextsInRange) {
  EXPECT_EQ(rawcli::ParseInteger("42", 1, 100), 42);
  EXPECT_EQ(rawcli::ParseInteger("+7", 1, 100), 7);
  EXPECT_EQ(rawcli::ParseInteger("-3", -5, 5), -3);
  for (const char* bad : {"", "0", "101", "4x", " 4", "4.0", "+-4", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(rawcli::ParseInteger(bad, 1, 100));
  }
  EXPECT_EQ(rawcli::ParseSingle("0.25"), 0.25f);
  EXPECT_EQ(rawcli::ParseSingle("-1e-3"), -1e-3f);
  EXPECT_EQ(rawcli::ParseSingle("7"), 7.0f);
  for (const char* bad : {"", "nan", "inf", "-inf", "1e40", "0.5x", "0,5", "."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(rawcli::ParseSingle(bad));
  }
}

TEST(ParseSize, WidthByHeightWithinTheGeneratorsLimits) {
  EXPECT_EQ(rawcli::ParseSize("384x256"), (std::pair<int32_t, int32_t>{384, 256}));
  EXPECT_EQ(rawcli::ParseSize("16X16"), (std::pair<int32_t, int32_t>{16, 16}));
  for (const char* bad : {"384", "x256", "384x", "15x20", "20x8193", "3e2x100", "-20x20"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(rawcli::ParseSize(bad));
  }
}

// What a command line becomes, or why it is refused, for each effect.
struct RequestCase {
  const char* command;
  std::vector<std::string> args;
  const char* error;  // nullptr: accepted
};

TEST(ParseEffectRequest, RefusesWrongCommandLinesInWords) {
  const RequestCase cases[] = {
      {"equalize", {}, "no input file given; expected INPUT.png OUTPUT.png"},
      {"equalize", {"in.png"}, "no output file given"},
      {"equalize", {"a.png", "b.png", "c.png"}, "too many files"},
      {"equalize", {"-o", "out"}, "no input file given (with -o DIR"},
      {"equalize", {"--exposure", "2", "a.png", "b.png"}, "unknown option '--exposure'"},
      {"exposure", {"--exposure", "x", "a.png", "b.png"}, "--exposure expects a number, not 'x'"},
      {"exposure", {"--exposure", "nan", "a.png", "b.png"}, "expects a number"},
      {"gain", {"--bias", "", "a.png", "b.png"}, "--bias expects a number, not ''"},
      {"rank-order",
       {"--type", "1.5", "a.png", "b.png"},
       "--type expects a name or a whole number"},
      {"rank-order",
       {"--in-place", "a.png", "b.png"},
       "there is no in-place form: RankOrderEffectRaw declares no ApplyInPlace"},
      {"map",
       {"--table", "t", "--async", "a.png", "b.png"},
       "there is no asynchronous form: MapEffectRaw declares no ApplyAsync"},
      {"map", {"--red", "r", "a.png", "b.png"}, "(missing: --green, --blue)"},
      {"equalize", {"--layout", "cmyk", "a.png", "b.png"}, "unknown layout 'cmyk'"},
      {"equalize", {"--mask-channel", "1", "a.png", "b.png"}, "need --mask FILE"},
      {"equalize",
       {"--mask", "m.png", "--mask-channel", "4", "a.png", "b.png"},
       "--mask-channel expects a channel number from 0 to 3"},
      {"equalize", {"--threads", "0", "a.png", "b.png"}, "--threads expects a whole number from 1"},
      {"equalize", {"--threads", "1025", "a.png", "b.png"}, "from 1 to 1024"},
      {"equalize", {"--repeat", "0", "a.png", "b.png"}, "--repeat expects a whole number from 1"},
      // An empty file name would otherwise read as the option not given at all.
      {"equalize", {"--mask=", "a.png", "b.png"}, "the option '--mask' needs a file name"},
      {"equalize", {"--mask", "", "a.png", "b.png"}, "the option '--mask' needs a file name"},
      {"map", {"--table", "", "a.png", "b.png"}, "the option '--table' needs a file name"},
      {"equalize", {"-o", "", "a.png"}, "the option '--output-dir' needs a file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ": " + c.error);
    rawcli::EffectRequest request;
    std::string error;
    EXPECT_FALSE(rawcli::ParseEffectRequest(*rawcli::FindEffectCommand(c.command), c.args, &request,
                                            &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ParseEffectRequest, AcceptedLinesCarryEverySetting) {
  rawcli::EffectRequest request;
  std::string error;
  const std::vector<std::string> args = {"--gain",
                                         "0.25",
                                         "--bias",
                                         "0.6",
                                         "--layout",
                                         "BGRA",
                                         "--mask",
                                         "m.png",
                                         "--mask-channel",
                                         "2",
                                         "--mask-inverted",
                                         "--in-place",
                                         "--async",
                                         "--threads",
                                         "3",
                                         "--repeat",
                                         "5",
                                         "--time",
                                         "-o",
                                         "out",
                                         "a.png",
                                         "b.png"};
  ASSERT_TRUE(
      rawcli::ParseEffectRequest(*rawcli::FindEffectCommand("gain"), args, &request, &error))
      << error;
  const rawcli::EffectSettings& s = request.settings;
  ASSERT_EQ(s.params.size(), 2u);
  EXPECT_EQ(s.params[0].info->property, "Gain");
  EXPECT_EQ(s.params[0].single, 0.25f);
  EXPECT_EQ(s.params[1].info->property, "Bias");
  EXPECT_EQ(s.params[1].single, 0.6f);
  EXPECT_EQ(s.layout.kind, rawcli::LayoutChoice::Kind::kBGRA);
  EXPECT_EQ(s.maskPath, "m.png");
  EXPECT_EQ(s.maskChannel, 2);
  EXPECT_TRUE(s.maskInverted && s.inPlace && s.async && request.time);
  EXPECT_EQ(request.threads, 3);
  EXPECT_EQ(s.repeat, 5);
  EXPECT_EQ(request.outputDir, "out");
  EXPECT_EQ(request.inputs, (std::vector<std::string>{"a.png", "b.png"}));

  // A companion format by its own name, and an enumeration entry kept as typed.
  rawcli::EffectRequest rank;
  ASSERT_TRUE(rawcli::ParseEffectRequest(
      *rawcli::FindEffectCommand("rank-order"),
      std::vector<std::string>{"--type", "Median", "--layout", "rgba32f", "a.png", "b.png"}, &rank,
      &error))
      << error;
  EXPECT_EQ(rank.settings.layout.kind, rawcli::LayoutChoice::Kind::kFormat);
  EXPECT_EQ(rank.settings.layout.format, rawcompanion::kRGBA32F);
  ASSERT_EQ(rank.settings.params.size(), 1u);
  EXPECT_EQ(rank.settings.params[0].text, "Median");
  EXPECT_EQ(rank.output, "b.png");
}

}  // namespace
}  // namespace cli_test
