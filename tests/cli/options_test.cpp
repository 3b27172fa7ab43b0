/*
 * Checks how the command line tool turns typed words into settings, and what it says when it
 * refuses them. The tests start at the bottom layer, where a list of strings and an option table
 * become named values and positionals, then cover spelling suggestions and number and size
 * parsing. After that they look an effect up by name and parse its whole line into a request, or
 * into an error text. The last tests hold the offered choices and the help text against the same
 * commands. File names here are only text: no test creates or opens an image, and each builds its
 * own results.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "cli/effect_commands.h"
#include "cli/make_sample.h"
#include "cli/usage.h"

namespace cli_test {
namespace {

using rawcli::OptionInfo;

// An empty second field makes a flag, so "--fast=yes" is refused; otherwise it is the placeholder
// that errors quote, as in "needs a value (G)". The fourth field is a short alias.
constexpr OptionInfo kOptions[] = {
    {"--gain", "G", ""}, {"--fast", "", ""}, {"--output-dir", "DIR", "", "-o"}};

// Runs two nearly equal lines: the first is refused for a single argument, and the second, without
// it, shows where each remaining word ends up.
TEST(ParseArgs, ValuesFlagsAliasesAndTheEndOfOptions) {
  // The words around "-o=x" are all acceptable, including the later "-o" "dir", so the refusal can
  // only come from that one argument.
  const std::vector<std::string> args = {"a.png", "--gain", "-0.5", "--fast", "-o=x",
                                         "-o",    "dir",    "--",   "--gain", "-"};
  // "-o=x" is no long option: only "--name=value" splits, so it is unknown.
  rawcli::ParsedArgs parsed;
  std::string error;
  EXPECT_FALSE(rawcli::ParseArgs(args, kOptions, &parsed, &error));
  EXPECT_EQ(error, "unknown option '-o=x'");

  // Also swaps the spaced "--gain" "-0.5" for the joined "--gain=-0.5", so both ways of giving a
  // value are covered between the two lines.
  const std::vector<std::string> good = {"a.png", "--gain=-0.5", "--fast", "-o",
                                         "dir",   "--",          "--gain", "-"};
  // A fresh result object, so nothing stored while the refused line was parsed can satisfy the
  // checks below.
  rawcli::ParsedArgs ok;
  ASSERT_TRUE(rawcli::ParseArgs(good, kOptions, &ok, &error)) << error;
  EXPECT_EQ(*ok.Value("--gain"), "-0.5");
  EXPECT_TRUE(ok.Has("--fast"));
  // The value was given through "-o" but is looked up by the long name: aliases are filed under
  // the option's main name.
  EXPECT_EQ(*ok.Value("--output-dir"), "dir");
  // After "--" every word is positional, so the second "--gain" is a file name here and does not
  // count as the option given twice. "a.png" shows that positionals may also stand before options.
  EXPECT_EQ(ok.positionals, (std::vector<std::string>{"a.png", "--gain", "-"}));
}

TEST(ParseArgs, ARepeatableOptionKeepsEveryValueInOrder) {
  // The fifth field, true for --keep, allows repeats; --gain leaves it out and stays a
  // single-value option.
  constexpr OptionInfo kKeep[] = {{"--keep", "K", "", {}, true}, {"--gain", "G", ""}};
  const std::vector<std::string> args = {"--keep", "a", "--gain", "1", "--keep=b", "--keep", "a"};
  rawcli::ParsedArgs parsed;
  std::string error;
  ASSERT_TRUE(rawcli::ParseArgs(args, kKeep, &parsed, &error)) << error;
  EXPECT_TRUE(parsed.Has("--keep"));
  // Both the spaced and the joined form add to the list, and the repeated "a" is kept: a, b, a,
  // with the --gain between them making no difference.
  EXPECT_EQ(parsed.List("--keep"), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(*parsed.Value("--gain"), "1");
  // List is empty for an option that is not repeatable even though it was given; its value is
  // reached through Value, as on the line before.
  EXPECT_TRUE(parsed.List("--gain").empty());
}

// The messages are compared whole, so a change of wording in the parser must be made here too. The
// last row mixes "-o" with "--output-dir": they count as one option, and the error uses the long
// name.
TEST(ParseArgs, RefusesWhatIsAmbiguousOrIncomplete) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--gian", "1"}, "unknown option '--gian' (did you mean --gain?)"},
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

// A value is never taken from the next option, while "-" and negative numbers stay values.
TEST(ParseArgs, AMissingValueNeverTakesTheNextOption) {
  // Adds --mask, whose placeholder is FILE. Its expected error goes on to advise writing ./NAME,
  // since a file name, unlike a number, may really start with dashes.
  constexpr OptionInfo kWithFile[] = {{"--gain", "G", ""},
                                      {"--fast", "", ""},
                                      {"--output-dir", "DIR", "", "-o"},
                                      {"--mask", "FILE", ""}};
  // Rows with an error have no value and the other way round; the loop picks its checks by whether
  // the error is nullptr.
  const struct {
    std::vector<std::string> args;
    const char* value;  // of --gain or --mask, when accepted
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{"--gain", "--fast"},
       nullptr,
       "the option '--gain' needs a value (G) before the next option '--fast'"},
      {{"--gain", "--unknown"}, nullptr, "before the next option '--unknown'"},
      {{"--gain", "-o", "d"}, nullptr, "before the next option '-o'"},
      {{"--gain", "--", "x"}, nullptr, "before the next option '--'"},
      {{"--mask", "--gain", "1"},
       nullptr,
       "the option '--mask' needs a value (FILE) before the next option '--gain' (write a file "
       "whose name starts with '-' as ./NAME)"},
      {{"--gain", "-0.5"}, "-0.5", nullptr},
      {{"--gain", "-2e3"}, "-2e3", nullptr},
      {{"--mask", "-"}, "-", nullptr},
      {{"--mask", "./--odd"}, "./--odd", nullptr},
      {{"--mask=--odd"}, "--odd", nullptr},
  };
  for (const auto& c : cases) {
    // The row "--mask=--odd" is a single argument, so the second word is read only when there is
    // one.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    rawcli::ParsedArgs parsed;
    std::string error;
    const bool ok = rawcli::ParseArgs(c.args, kWithFile, &parsed, &error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error != nullptr) {
      // Looks for a part of the message only, which lets rows such as "before the next option
      // '--'" leave out the beginning.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      // The first argument may carry its value, as "--mask=--odd" does, so it cannot serve as the
      // lookup name; its beginning decides which bare name to ask for.
      const std::string* value =
          parsed.Value(c.args[0].starts_with("--gain") ? "--gain" : "--mask");
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, c.value);
    }
  }
}

// The suggestion begins with a space and is empty when nothing is near, so a caller can append it
// to an error unconditionally.
TEST(DidYouMean, NamesTheNearestNamesOnly) {
  const std::vector<std::string_view> effects = rawcli::EffectNames();
  // A fixed list rather than the tool's own options, so that adding an option there cannot change
  // which name is nearest here.
  const std::vector<std::string_view> options = {"--tolerance", "--threads",      "--time",
                                                 "--mask",      "--mask-channel", "--method"};
  // Covers typing slips, beginnings and ties. "rank" is far from "rank-order" in letters but
  // starts it; "--mask-" is one letter from --mask and also starts --mask-channel, so both are
  // named. "--" starts every option in the list and still suggests nothing.
  const struct {
    const char* typed;
    const std::vector<std::string_view>* names;
    const char* suggestion;
  } cases[] = {
      {"equalisze", &effects, " (did you mean equalize?)"},
      {"equalise", &effects, " (did you mean equalize?)"},
      {"exposre", &effects, " (did you mean exposure?)"},
      {"rank", &effects, " (did you mean rank-order?)"},
      {"selectivecolor", &effects, " (did you mean selective-color?)"},
      {"blur", &effects, ""},
      {"sharpen", &effects, ""},
      {"--tolerence", &options, " (did you mean --tolerance?)"},
      {"--mask-chanel", &options, " (did you mean --mask-channel?)"},
      {"--tim", &options, " (did you mean --time?)"},
      {"--mask-", &options, " (did you mean --mask or --mask-channel?)"},
      {"--zoom", &options, ""},
      {"--", &options, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(rawcli::DidYouMean(c.typed, *c.names), c.suggestion);
  }
}

TEST(DidYouMean, BritishSpellingsNameTheSameEffectAndAreListedOnce) {
  // Runs over the tool's own table of spellings, so a new entry is checked without touching this
  // test; it must resolve to its main command and appear in the general help exactly once.
  for (const auto& spelling : rawcli::EffectSpellings()) {
    SCOPED_TRACE(spelling.spelling);
    const rawcli::EffectCommand* command = rawcli::FindEffectCommand(spelling.spelling);
    // Stops before the next line would dereference a null command.
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->name, spelling.name);
    // As a word: the summaries' "equalises" is no listing.
    const std::string help = rawcli::GeneralHelp();
    size_t listed = 0;
    // Each search resumes one character past the last hit, so the loop moves forward and ends when
    // nothing more is found.
    for (size_t at = help.find(spelling.spelling); at != std::string::npos;
         at = help.find(spelling.spelling, at + 1)) {
      // If the spelling ends the help text, this index equals the string's size, where std::string
      // yields a null character; that is no letter, so the hit counts.
      const char after = help[at + spelling.spelling.size()];
      // The cast is needed because isalpha is undefined for negative char values, which bytes of
      // non-ASCII text can be. A letter after the match means a longer word, which adds nothing.
      listed += std::isalpha(static_cast<unsigned char>(after)) ? 0 : 1;
    }
    EXPECT_EQ(listed, 1u);
  }
  EXPECT_EQ(rawcli::FindEffectCommand("equalise")->name, "equalize");
  EXPECT_EQ(rawcli::FindEffectCommand("replace-colour")->name, "replace-color");
  EXPECT_EQ(rawcli::FindEffectCommand("selective-colour")->name, "selective-color");
  // A lookup needs the full name or a listed spelling; a beginning such as "equalis" finds
  // nothing, and guessing is left to DidYouMean.
  EXPECT_EQ(rawcli::FindEffectCommand("equalis"), nullptr);
}

TEST(ParseNumbers, OnlyWholeTextsInRange) {
  EXPECT_EQ(rawcli::ParseInteger("42", 1, 100), 42);
  EXPECT_EQ(rawcli::ParseInteger("+7", 1, 100), 7);
  EXPECT_EQ(rawcli::ParseInteger("-3", -5, 5), -3);
  // "0" and "101" lie just outside the range 1 to 100, and the twenty nines exceed even an
  // unsigned 64-bit integer, so overflow has to be refused rather than wrapped or clamped.
  for (const char* bad : {"", "0", "101", "4x", " 4", "4.0", "+-4", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(rawcli::ParseInteger(bad, 1, 100));
  }
  // Exact comparison is right here: the parsed text and the literal must both give the nearest
  // float, even for -1e-3, which binary cannot hold exactly.
  EXPECT_EQ(rawcli::ParseSingle("0.25"), 0.25f);
  EXPECT_EQ(rawcli::ParseSingle("-1e-3"), -1e-3f);
  EXPECT_EQ(rawcli::ParseSingle("7"), 7.0f);
  // "1e40" is a well-formed number but beyond a float's largest value, about 3.4e38. The same text
  // is accepted by ParseDouble below, whose limit is about 1.8e308, hence "1e400" there.
  for (const char* bad : {"", "nan", "inf", "-inf", "1e40", "0.5x", "0,5", "."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(rawcli::ParseSingle(bad));
  }
  EXPECT_EQ(rawcli::ParseDouble("100.5"), 100.5);
  EXPECT_EQ(rawcli::ParseDouble("1e40"), 1e40);
  for (const char* bad : {"", "nan", "inf", "1e400", "10%", "+-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(rawcli::ParseDouble(bad));
  }
}

TEST(ParseSize, WidthByHeightWithinTheGeneratorsLimits) {
  // Comparing the result directly with a pair fails cleanly if the size was refused, without
  // dereferencing an empty result. Width comes first.
  EXPECT_EQ(rawcli::ParseSize("384x256"), (std::pair<int32_t, int32_t>{384, 256}));
  EXPECT_EQ(rawcli::ParseSize("16X16"), (std::pair<int32_t, int32_t>{16, 16}));
  // 15 is one below the 16 accepted above, and 8193 is past the upper limit. "3e2x100" shows that
  // a side must be plain digits, not a number in exponent form.
  for (const char* bad : {"384", "x256", "384x", "15x20", "20x8193", "3e2x100", "-20x20"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(rawcli::ParseSize(bad));
  }
}

// What a command line becomes, or why it is refused, for each effect.
struct RequestCase {
  // Must be a name that FindEffectCommand knows, because the tests dereference its result without
  // a check.
  const char* command;
  // The words after the command's name, which is not repeated among them.
  std::vector<std::string> args;
  // Only a part of the expected message, searched for within the whole.
  const char* error;  // nullptr: accepted
};

TEST(ParseEffectRequest, RefusesWrongCommandLinesInWords) {
  // Several rows sit one step past a limit: channel 4 where 3 is the last, 1025 threads where 1024
  // are allowed, and eleven --keep where ten are. Where required options are missing, the message
  // lists just those not given, such as --fill and --tolerance when --source is there.
  const RequestCase cases[] = {
      {"equalize", {}, "no input file given; expected INPUT OUTPUT"},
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
       "this effect cannot rewrite its source in place; drop --in-place (RankOrderEffectRaw "
       "declares no ApplyInPlace)"},
      {"map",
       {"--table", "t", "--async", "a.png", "b.png"},
       "this effect cannot run asynchronously; drop --async (MapEffectRaw declares no "
       "ApplyAsync)"},
      {"map", {"--red", "r", "a.png", "b.png"}, "(missing: --green, --blue)"},
      {"equalize", {"--layout", "cmyk", "a.png", "b.png"}, "unknown layout 'cmyk'"},
      {"equalize", {"--mask-channel", "1", "a.png", "b.png"}, "need --mask FILE"},
      {"equalize",
       {"--mask", "m.png", "--mask-channel", "4", "a.png", "b.png"},
       "--mask-channel expects a channel number from 0 to 3"},
      {"equalize", {"--threads", "0", "a.png", "b.png"}, "--threads expects a whole number from 1"},
      {"equalize", {"--threads", "1025", "a.png", "b.png"}, "from 1 to 1024"},
      {"equalize", {"--repeat", "0", "a.png", "b.png"}, "--repeat expects a whole number from 1"},
      {"replace-color",
       {"--source", "red", "a.png", "b.png"},
       "replace-color needs --source COLOR, --fill COLOR and --tolerance T (missing: --fill, "
       "--tolerance)"},
      {"replace-color",
       {"--source", "red", "--fill", "#12", "--tolerance", "5", "a.png", "b.png"},
       "--fill: '#12' is not a colour"},
      {"replace-color",
       {"--source", "red", "--fill", "blue", "--tolerance", "5 %", "a.png", "b.png"},
       "--tolerance: '5 %' is not a tolerance"},
      {"replace-color",
       {"--source", "red", "--fill", "blue", "--tolerance", "5", "--method", "2.5", "a.png",
        "b.png"},
       "--method expects a name or a whole number"},
      {"replace-color",
       {"--source", "red", "--source", "blue", "a.png", "b.png"},
       "the option '--source' is given twice"},
      {"replace-color",
       {"--outer-fill=1", "a.png", "b.png"},
       "the option '--outer-fill' takes no value"},
      {"selective-color", {"a.png", "b.png"}, "selective-color needs at least one --keep"},
      {"selective-color", {"--keep", "red", "a.png", "b.png"}, "--keep 'red' is not COLOR:TOL"},
      {"selective-color",
       {"--keep", "red:0.1", "--keep", "red:0.1", "--keep", "red:0.1", "--keep", "red:0.1",
        "--keep", "red:0.1", "--keep", "red:0.1", "--keep", "red:0.1", "--keep", "red:0.1",
        "--keep", "red:0.1", "--keep", "red:0.1", "--keep", "red:0.1", "a.png",  "b.png"},
       "--keep is given 11 times, but at most 10 colours can be kept (SelectiveColorEffectRaw "
       "keeps no more)"},
      {"selective-color",
       {"--keep", "red:0.1", "--sepia", "strong", "a.png", "b.png"},
       "--sepia expects a number, not 'strong'"},
      {"background-mask", {"a.png", "b.png"}, "background-mask needs at least one --keep"},
      {"background-mask",
       {"--keep", "red:0.1", "--in-place", "a.png", "b.png"},
       "the mask is always made as a new image, at once; drop --in-place "
       "(SelectiveColorEffectRaw declares GenerateBackgroundMask only as a call that returns a "
       "new mask)"},
      {"background-mask", {"--keep", "red:0.1", "--async", "a.png", "b.png"}, "drop --async"},
      {"equalize",
       {"--mask-from-keep", "red:0.1@1,2,-3", "a.png", "b.png"},
       "--mask-from-keep 'red:0.1@1,2,-3': the radius '-3' is negative"},
      {"map", {"--table", "t", "--keep", "red:0.1", "a.png", "b.png"}, "unknown option '--keep'"},
      // An empty file name would otherwise read as the option not given at all.
      {"equalize", {"--mask=", "a.png", "b.png"}, "the option '--mask' needs a file name"},
      {"equalize", {"--mask", "", "a.png", "b.png"}, "the option '--mask' needs a file name"},
      {"map", {"--table", "", "a.png", "b.png"}, "the option '--table' needs a file name"},
      {"equalize", {"-o", "", "a.png"}, "the option '--output-dir' needs a file name"},
  };
  for (const auto& c : cases) {
    // The error is appended to a string, which a null pointer would break, so accepted lines
    // cannot be added to this table; they belong in the tests below.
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
  // Uses every kind of setting this command takes in one line, so that one setting overwriting
  // another would show.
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
  // Only the effect's own properties become params, in the order typed; layout, mask and run
  // settings have fields of their own. The size is asserted first because the next lines index
  // into the list.
  ASSERT_EQ(s.params.size(), 2u);
  EXPECT_EQ(s.params[0].info->property, "Gain");
  EXPECT_EQ(s.params[0].single, 0.25f);
  EXPECT_EQ(s.params[1].info->property, "Bias");
  EXPECT_EQ(s.params[1].single, 0.6f);
  // Typed as "BGRA" in capitals, while the other tests write layouts in small letters: the name is
  // matched regardless of case.
  EXPECT_EQ(s.layout.kind, rawcli::LayoutChoice::Kind::kBGRA);
  EXPECT_EQ(s.maskPath, "m.png");
  EXPECT_EQ(s.maskChannel, 2);
  EXPECT_TRUE(s.maskInverted && s.inPlace && s.async && request.time);
  EXPECT_EQ(request.threads, 3);
  EXPECT_EQ(s.repeat, 5);
  EXPECT_EQ(request.outputDir, "out");
  // With an output directory given, both file names are inputs. Without one, the last name is the
  // output, as the rank-order line below shows.
  EXPECT_EQ(request.inputs, (std::vector<std::string>{"a.png", "b.png"}));

  // A companion format by its own name, and an enumeration entry kept as typed.
  rawcli::EffectRequest rank;
  // The argument vector is a temporary that is gone before the checks run, so what the request
  // keeps must be its own copy.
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

TEST(ParseEffectRequest, ColourCommandsCarryTheirColoursAndKeeps) {
  std::string error;
  rawcli::EffectRequest replace;
  ASSERT_TRUE(rawcli::ParseEffectRequest(
      *rawcli::FindEffectCommand("replace-color"),
      std::vector<std::string>{"--source", "#e6191e", "--fill", "#0000ffff00008000", "--tolerance",
                               "12.5%", "--method", "weighted", "--shading", "--replace-alpha",
                               "--mask-from-keep", "lime:0.3", "a.png", "b.png"},
      &replace, &error))
      << error;
  const rawcli::EffectSettings& r = replace.settings;
  // Two hex digits per channel: e6 is 230, 19 is 25 and 1e is 30.
  EXPECT_EQ(r.sourceColor, rawcli::ColorValue::From8(230, 25, 30));
  // Sixteen digits give four 16-bit channels, 0000 ffff 0000 8000, the last being alpha; the full
  // 16 bits are kept.
  EXPECT_EQ(r.fillColor, rawcli::ColorValue::From16(0, 0xffff, 0, 0x8000));
  // The number is stored as typed, 12.5 and not 0.125; the percent flag next to it tells how to
  // read it.
  EXPECT_EQ(r.tolerance.value, 12.5);
  EXPECT_TRUE(r.tolerance.percent);
  EXPECT_TRUE(r.replaceAlpha);
  // Just --method and --shading are params here; the colours, the tolerance and --replace-alpha
  // were checked through their own fields above.
  ASSERT_EQ(r.params.size(), 2u);
  EXPECT_EQ(r.params[0].info->property, "ColorDifferenceMethod");
  EXPECT_EQ(r.params[0].text, "weighted");
  EXPECT_EQ(r.params[1].info->property, "Shading");
  EXPECT_EQ(r.params[1].info->kind, rawcli::ParamKind::kFlag);
  // --mask-from-keep uses the same COLOR:TOL form as --keep but fills a separate list, so the list
  // for --keep must stay empty.
  ASSERT_EQ(r.maskFromKeep.size(), 1u);
  EXPECT_EQ(r.maskFromKeep[0].color, rawcli::ColorValue::From8(0, 255, 0));
  EXPECT_TRUE(r.keep.empty());

  rawcli::EffectRequest selective;
  ASSERT_TRUE(rawcli::ParseEffectRequest(
      *rawcli::FindEffectCommand("selective-color"),
      std::vector<std::string>{"--keep", "red:0.2", "--background", "sepia", "--keep",
                               "blue:0.4@10,20,5", "--sepia", "0.5", "--in-place", "--async",
                               "a.png", "b.png"},
      &selective, &error))
      << error;
  const rawcli::EffectSettings& s = selective.settings;
  // The two --keep options are split by --background, and still land together in the order typed.
  ASSERT_EQ(s.keep.size(), 2u);
  EXPECT_FALSE(s.keep[0].positional);
  EXPECT_EQ(s.keep[1].color, rawcli::ColorValue::From8(0, 0, 255));
  // The "@10,20,5" part makes the second keep positional; the first, "red:0.2", has none.
  EXPECT_TRUE(s.keep[1].positional);
  EXPECT_EQ(s.keep[1].x, 10);
  ASSERT_EQ(s.params.size(), 2u);
  EXPECT_EQ(s.params[0].info->property, "BackgroundHandling");
  EXPECT_EQ(s.params[1].single, 0.5f);
  EXPECT_TRUE(s.inPlace && s.async);

  // --mask and --mask-from-keep together: the file is merged into the generated mask.
  rawcli::EffectRequest merged;
  EXPECT_TRUE(rawcli::ParseEffectRequest(
      *rawcli::FindEffectCommand("background-mask"),
      std::vector<std::string>{"--keep", "red:0.2", "--mask", "m.png", "--mask-from-keep",
                               "blue:0.2", "a.png", "mask.png"},
      &merged, &error))
      << error;
}

// A setting the output's type has no use for is refused before anything runs, in a single
// run and in a batch; what fits is accepted.
TEST(ParseEffectRequest, RefusesSettingsTheOutputTypeCannotUse) {
  // The output's type comes from its extension in either case, so "b.WEBP" takes a quality.
  // Standard output is a PNG unless --format says otherwise, and an unknown extension such as
  // ".img" leaves the choice to --format. In a batch one misfit refuses the whole line: "a.jpg"
  // could use the quality but "d/b.png" cannot. There "b.tif" with --format png is no
  // contradiction, because it names an input.
  const RequestCase cases[] = {
      {"equalize",
       {"--quality", "80", "a.png", "b.png"},
       "--quality sets the JPEG and WebP quality, but 'b.png' is a PNG"},
      {"equalize", {"--quality", "80", "a.png", "b.tif"}, "but 'b.tif' is a TIFF"},
      {"equalize", {"--quality", "80", "a.png", "-"}, "but standard output is a PNG"},
      {"equalize", {"--quality", "80", "a.png", "b.jpg"}, nullptr},
      {"equalize", {"--quality", "80", "a.png", "b.WEBP"}, nullptr},
      {"equalize", {"--quality", "80", "--format", "jpeg", "a.png", "-"}, nullptr},
      {"equalize",
       {"--compression", "3", "a.png", "b.jpg"},
       "--compression sets the PNG compression level, but 'b.jpg' is a JPEG; use --quality"},
      {"equalize", {"--compression", "3", "a.png", "b.webp"}, "'b.webp' is a WebP"},
      {"equalize", {"--compression", "3", "a.png", "b.tiff"}, "always Deflate-compressed"},
      {"equalize", {"--compression", "0", "a.png", "b.png"}, nullptr},
      {"equalize",
       {"--format", "tiff", "a.png", "b.png"},
       "--format tiff contradicts the output's name 'b.png'; name it .tif or drop --format"},
      {"equalize", {"--format", "jpg", "a.png", "b.jpeg"}, nullptr},
      {"equalize", {"--format", "tiff", "a.png", "b.img"}, nullptr},
      {"equalize", {"--format", "webp", "a.png", "-"}, nullptr},
      // A batch: each output by its input's name, or --format's extension.
      {"equalize", {"--quality", "80", "-o", "d", "a.jpg", "b.png"}, "but 'd/b.png' is a PNG"},
      {"equalize", {"--quality", "80", "--format", "webp", "-o", "d", "a.jpg", "b.png"}, nullptr},
      {"equalize", {"--compression", "9", "-o", "d", "a.png", "b.tif"}, "'d/b.tif' is a TIFF"},
      {"equalize", {"--format", "png", "-o", "d", "a.jpg", "b.tif"}, nullptr},
  };
  for (const auto& c : cases) {
    // Indexing is sound because every row has at least two arguments; the last one is usually what
    // tells similar rows apart.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    rawcli::EffectRequest request;
    std::string error;
    const bool ok =
        rawcli::ParseEffectRequest(*rawcli::FindEffectCommand(c.command), c.args, &request, &error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error != nullptr) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// What the completions offer as an option's values is what the parser accepts.
TEST(ChoicesOf, EveryOfferedValueIsAccepted) {
  // The word lists are compared whole and in order, so a new choice in the tool has to be added
  // here as well.
  const struct {
    const char* command;
    const char* option;
    std::vector<std::string> words;
  } cases[] = {
      {"rank-order", "--type", {"min", "max", "median"}},
      {"replace-color", "--method", {"euclidean", "weighted"}},
      {"selective-color", "--background", {"gray", "sepia", "grey"}},
      {"equalize", "--format", {"png", "jpeg", "tiff", "webp"}},
      {"equalize", "--depth", {"8", "16"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(rawcli::ChoicesOf(c.option), c.words);
    for (const std::string& word : c.words) {
      // The output is "-" because it has no extension: with a name like "b.png", the words jpeg,
      // tiff and webp for --format would be refused as contradicting it.
      std::vector<std::string> args = {c.option, word, "a.png", "-"};
      // Without its three required options the line would be refused whatever the tested word is.
      // The string_view makes this a comparison of text, not of pointers.
      if (std::string_view(c.command) == "replace-color") {
        args.insert(args.begin(), {"--source", "red", "--fill", "blue", "--tolerance", "5"});
      }
      // This command likewise needs at least one --keep before any --background can be accepted.
      if (std::string_view(c.command) == "selective-color") {
        args.insert(args.begin(), {"--keep", "red:0.1"});
      }
      rawcli::EffectRequest request;
      std::string error;
      EXPECT_TRUE(
          rawcli::ParseEffectRequest(*rawcli::FindEffectCommand(c.command), args, &request, &error))
          << word << ": " << error;
    }
  }
  // An option that takes a free number has no choices to offer, and gives an empty list rather
  // than an error.
  EXPECT_TRUE(rawcli::ChoicesOf("--exposure").empty());
  EXPECT_EQ(rawcli::ChoicesOf("--layout").size(), 8u);
}

TEST(EffectHelp, ListsOnlyTheFormsTheClassDeclares) {
  // The absent texts matter as much as the present ones: a class without an in-place or
  // asynchronous form must not have its option mentioned anywhere in the help. They are matched as
  // plain substrings, so "ApplyInPlace" also rules out "ApplyInPlaceAsync", while "--background"
  // with its dashes is not set off by the name background-mask.
  const struct {
    const char* command;
    std::vector<const char*> present, absent;
  } cases[] = {
      {"replace-color",
       {"--source COLOR", "--tolerance T", "--outer-fill", "--in-place", "--async",
        "ApplyInPlaceAsync (--in-place --async)", "CSS colour name"},
       {"--keep"}},
      {"selective-color",
       {"--keep COLOR:TOL[@X,Y,R]", "--background B", "--sepia V", "ApplyInPlaceAsync"},
       {"--source"}},
      {"background-mask",
       {"--keep COLOR:TOL[@X,Y,R]", "Operation: GenerateBackgroundMask", "8-bit grey PNG"},
       {"--in-place", "--async", "ApplyAsync", "--background"}},
      {"rank-order", {"--async", "ApplyAsync (--async)"}, {"--in-place", "ApplyInPlace"}},
      {"map", {"--in-place"}, {"--async", "ApplyAsync"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string help = rawcli::EffectHelp(*rawcli::FindEffectCommand(c.command));
    // Appending the text names the phrase that failed, since the trace gives only the command.
    for (const char* text : c.present) EXPECT_NE(help.find(text), std::string::npos) << text;
    for (const char* text : c.absent) EXPECT_EQ(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace cli_test
