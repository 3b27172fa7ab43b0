// The rawfx binary as a user runs it: exit codes, messages, and the files it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "cli/effect_commands.h"
#include "cli/image_io.h"
#include "cli/png_io.h"
#include "cli/sample_generator.h"
#include "cli_test_support.h"
#include "plugin/plugin_main.h"

namespace cli_test {
namespace {

using rawcli::ColorModel;
using rawcli::Image;

// What Run hands back: the exit status and the whole text of both streams. exitCode is -1 when the
// shell did not end by exiting; no real status (0 to 255) equals that, so a comparison with an
// expected code fails rather than matching by chance.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Puts a word in single quotes, inside which a POSIX shell expands nothing. A quote within the
// word has to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'. An
// empty word becomes '' and still arrives as an argument, and a pattern such as *.png reaches the
// tool as typed, which the batch tests rely on.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// GoogleTest builds a new fixture object for every test, so each test has its own ScratchDir.
// Within one test all runs share that folder: a later Run sees the files of the earlier ones,
// which is why loops that reuse an output name pass --overwrite or remove the result first.
class CliTest : public ::testing::Test {
 protected:
  // Runs rawfx inside the scratch folder, so that file names in `args` are relative to it.
  // Standard input comes from `input` and standard output goes to `output` (relative to the
  // folder too), or to a file that `out` returns.
  Outcome Run(const std::vector<std::string>& args, const std::string& input = "/dev/null",
              const std::string& output = ".stdout", const std::string& limits = "") {
    // The order of the parts matters. The limit has to act on the shell that then starts the tool,
    // so it comes before it, and it stays unquoted because it is shell code, as runAs is. A full
    // line reads: cd 'DIR' && ulimit -v N && 'rawfx' 'equalize' ... >'.stdout' 2>'DIR/.stderr'
    // <'/dev/null'.
    std::string command = "cd " + Quote(dir.path().string()) + " && ";
    if (!limits.empty()) command += limits + " && ";
    if (!runAs.empty()) command += runAs + " ";
    command += Quote(RAWFX_CLI);
    for (const auto& arg : args) command.append(" ").append(Quote(arg));
    // The shell opens the redirected files itself, before the tool starts and with the rights of
    // the test, so runAs does not affect them. As the cd has already happened, a bare name lies in
    // the scratch folder, while an absolute one such as /dev/full is taken as it is.
    command.append(" >").append(Quote(output));
    command.append(" 2>").append(Quote(dir / ".stderr")).append(" <").append(Quote(input));
    // When `output` names another file, the command makes no .stdout. Without this removal the
    // text of an earlier run would then be read back as if this run had printed it. The error file
    // needs no such step, because each command truncates it.
    std::filesystem::remove(dir / ".stdout");
    const int status = std::system(command.c_str());
    Outcome outcome;
    // std::system returns a wait status, not an exit code. The macros take the code out of it, and
    // turn a shell that ended by a signal, or one that could not be started, into -1.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto out = ReadBytes(dir / ".stdout"), err = ReadBytes(dir / ".stderr");
    outcome.out.assign(out.begin(), out.end());
    outcome.err.assign(err.begin(), err.end());
    // Whatever the test expects, the tool itself must never crash or leak.
    for (const char* alarm : {"Sanitizer", "runtime error", "internal error"}) {
      // Checked on every run, also on those expected to fail: a sanitizer report that ends in exit
      // 1 would otherwise pass for the refusal a test is waiting for. The check is an EXPECT, so
      // the caller still gets the outcome and can report its own mismatch.
      EXPECT_EQ(outcome.err.find(alarm), std::string::npos) << outcome.err;
    }
    return outcome;
  }

  // Writes an input straight through the library, without the tool, and returns the name so that
  // it can stand in an argument list. EXPECT is used since the ASSERT macros return without a
  // value and so cannot stand in a function that returns one.
  std::string Put(const std::string& name, const Image& image) {
    std::string error;
    EXPECT_TRUE(rawcli::WritePng(dir / name, image, &error)) << error;
    return name;
  }
  // Reads a result for comparison. A file that is missing or is no PNG is recorded as a failure
  // here, with the reader's message, and the test goes on with whatever the image then holds;
  // tests that index pixels therefore check the shape or the exit code first.
  Image Get(const std::string& name) {
    Image image;
    std::string error;
    EXPECT_TRUE(rawcli::ReadPng(dir / name, &image, &error)) << error;
    return image;
  }
  std::string PutTable(const std::string& name, const std::function<int(int)>& entry) {
    std::string text;
    for (int v = 0; v < 256; ++v) text += std::to_string(entry(v)) + (v % 16 == 15 ? "\n" : ",");
    WriteText(dir / name, text);
    return name;
  }

  // Effects the plugin did not register are left out rather than failed.
  bool Registered(const std::string& className) {
    // The list is fetched once and shared by all tests of the process, as a static local outlives
    // the fixture. It comes from a Run in the scratch folder of whichever test asks first. If that
    // run printed nothing, the string stays empty and the next call tries again.
    static std::string classes;
    if (classes.empty()) classes = Run({"classes"}).out;
    // The blanks on both sides make the name match whole: a class whose name merely begins with
    // className does not count. The one after the name is there because an effect's line goes on
    // with "inherits ...".
    return classes.find("class " + className + " ") != std::string::npos;
  }

  ScratchDir dir;
  // Goes in front of the binary unquoted, since it is several words. Registered runs the tool
  // through Run as well, so a test that sets this has to clear it again before it asks for
  // anything else.
  std::string runAs;  // a command that runs the tool as another user ("setpriv ..."), or empty
};

// "time_ms: 12.345\n" and nothing else.
bool IsTimeLine(const std::string& out) {
  // For "time_ms: 12.345\n" the prefix takes 9 characters and the line break one, which leaves
  // "12.345": the dot is at 2 and 6 - 2 = 4, that is, a dot and three decimals. A batch line,
  // which goes on with a file name, fails on the last test, and ".345" fails for want of a digit
  // before the dot.
  const std::string prefix = "time_ms: ";
  if (!out.starts_with(prefix) || !out.ends_with("\n")) return false;
  const std::string number = out.substr(prefix.size(), out.size() - prefix.size() - 1);
  const size_t dot = number.find('.');
  return dot != std::string::npos && dot > 0 && number.size() - dot == 4 &&
         number.find_first_not_of("0123456789.") == std::string::npos;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would run on. The name has to be a string literal,
// since it is joined to the message at compile time.
#define REQUIRE_CLASS(name) \
  if (!Registered(name)) GTEST_SKIP() << name " is not registered by the plugin"

// Builds an image by asking `value` for each sample. The callback gets the alpha channel too, as
// the last value of c, so it has to give a sensible answer for that channel in a model with alpha.
// The values must lie in the range of `depth`.
Image Filled(int32_t w, int32_t h, ColorModel model, int depth,
             const std::function<uint32_t(int32_t, int32_t, int)>& value) {
  Image image(w, h, model, depth);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < image.channels(); ++c) image.Set(x, y, c, value(x, y, c));
    }
  }
  return image;
}

TEST_F(CliTest, UsageHelpAndVersion) {
  // The input exists so that the cases which name it can fail for their wrong option alone and not
  // for a missing file.
  Put("in.png", PatternImage(4, 4, ColorModel::kRGB, 8));
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* text;  // in stdout for exit 0, else in stderr
  } cases[] = {
      {{}, 2, "rawfx: no command given"},
      {{"frob"}, 2, "rawfx: 'frob' is not a command or an effect"},
      {{"--frob"}, 2, "rawfx: unknown option '--frob'"},
      {{"equalize"}, 2, "rawfx: equalize: no input file given"},
      {{"equalize", "--bogus", "in.png", "out.png"},
       2,
       "rawfx: equalize: unknown option '--bogus'"},
      {{"exposure", "--exposure", "lots", "in.png", "out.png"}, 2, "expects a number, not 'lots'"},
      {{"rank-order", "--in-place", "in.png", "out.png"}, 2, "cannot rewrite its source in place"},
      {{"map", "--async", "--table", "t.txt", "in.png", "out.png"}, 2, "cannot run asynchronously"},
      {{"info"}, 2, "rawfx: info: no file given"},
      {{"make-sample"}, 2, "expected one output file"},
      {{"demo", "a", "b"}, 2, "give at most one output folder"},
      {{"help", "frob"}, 2, "'frob' is not a command or an effect"},
      {{"replace-color", "--source", "red", "--fill", "bleu", "--tolerance", "5", "in.png",
        "out.png"},
       2,
       "rawfx: replace-color: --fill: 'bleu' is not a colour: it is no CSS colour name"},
      {{"selective-color", "--keep", "red:0.5@1,1", "in.png", "out.png"},
       2,
       "rawfx: selective-color: --keep 'red:0.5@1,1': after '@' give X,Y,R"},
      {{"background-mask", "--keep", "red:0.5", "--in-place", "in.png", "out.png"},
       2,
       "the mask is always made as a new image"},
      {{"help", "replace-color"}, 0, "--tolerance T"},
      {{"help", "background-mask"}, 0, "Operation: GenerateBackgroundMask."},
      {{"--help"}, 0, "Exit status: 0 success; 1 an effect, a file or the runtime failed; 2"},
      {{"help", "gain"}, 0, "--bias B"},
      {{"exposure", "--help"}, 0, "usage: rawfx exposure [OPTIONS] INPUT OUTPUT"},
      {{"help", "demo"}, 0, "usage: rawfx demo [OUTDIR]"},
      {{"--version"}, 0, "rawfx " RAWFX_VERSION "\n"},
  };
  // The stream is chosen by the exit code: help and version text belongs on standard output, where
  // it can be piped, and a refusal on standard error. A message on the wrong stream fails even if
  // its words are right.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_NE((c.exitCode == 0 ? o.out : o.err).find(c.text), std::string::npos) << o.out << o.err;
  }
  // Many of the refused commands name out.png as their result, so one look after the loop covers
  // them all: status 2 means that the command line was wrong and that nothing was written.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

TEST_F(CliTest, UnreadableInputsAreReportedInWords) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  Put("in.png", PatternImage(6, 4, ColorModel::kRGBA, 8));
  WriteText(dir / "junk.png", "this is text\n");
  const auto good = ReadBytes(dir / "in.png");
  // A PNG's signature and header chunk take 8 + 25 = 33 bytes, so a cut at 60 leaves the header
  // whole and ends the file in what follows. The reader accepts the size and finds the end later,
  // which is a different path from the one junk.png takes.
  WriteBytes(dir / "cut.png", std::vector<uint8_t>(good.begin(), good.begin() + 60));
  PutTable("t256.txt", [](int v) { return v == 9 ? 256 : v; });
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"equalize", "missing.png", "out.png"},
       "rawfx: equalize: cannot read 'missing.png': no such file or directory\n"},
      {{"equalize", "junk.png", "out.png"},
       "rawfx: equalize: cannot read 'junk.png': not a PNG, JPEG, TIFF or WebP file\n"},
      {{"equalize", "cut.png", "out.png"},
       "rawfx: equalize: cannot read 'cut.png': the file ends early"},
      {{"equalize", "--mask", "junk.png", "in.png", "out.png"},
       "rawfx: equalize: the mask: cannot read 'junk.png': not a PNG, JPEG, TIFF or WebP file\n"},
      {{"map", "--table", "t256.txt", "in.png", "out.png"},
       "rawfx: map: cannot use the table 't256.txt': line 1: the value '256' is outside 0..255"},
      {{"info", "junk.png"},
       "rawfx: info: cannot read 'junk.png': not a PNG, JPEG, TIFF or WebP file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = Run(c.args);
    // Status 1 and not 2: the command line is well formed, and it is a file that fails. Each
    // message names the file as the user typed it, and for the mask and the table also the part it
    // plays.
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  }
}

// Each subcommand through the plugin, checked on values that show that its parameters
// arrived: the examples are the effects' own documented results.
TEST_F(CliTest, EachEffectRunsEndToEnd) {
  // Four columns from dark to white, with alpha held at 99, a value no colour column has, so an
  // effect that touches alpha or mixes up the channel order shows at once. The exposure results
  // agree with 255 x (1 - e^(-E x v / 255)) rounded down: for v = 128 and E = 2 that is 161.6, so
  // 161.
  const Image ramp8 = Filled(4, 2, ColorModel::kRGBA, 8, [](int32_t x, int32_t, int c) {
    const uint32_t v[] = {64, 128, 192, 255};
    return c == 3 ? 99u : v[x];
  });
  // Steps of 32 from 32 to 224. The expected values fit the rational gain and bias curves: with x
  // = 128 / 255 and bias 0.25, x / (2 x (1 - x) + 1) is 0.2515, and times 255 gives 64. That row
  // uses gain 0.5, which leaves the result of the bias unchanged.
  const Image gainRamp = Filled(7, 1, ColorModel::kRGB, 8, [](int32_t x, int32_t, int) {
    return static_cast<uint32_t>(32 * (x + 1));
  });
  // The levels 0, 85, 170 and 255, three pixels of each among twelve. Equalizing maps a level to
  // the share of pixels at or below it: 255 x 3 / 12 = 63.75 gives 63, then 127, 191 and 255.
  const Image quarters = Filled(4, 3, ColorModel::kGray, 8, [](int32_t x, int32_t, int) {
    return static_cast<uint32_t>(85 * x);
  });
  // A low-contrast image whose channels each cover a different part of the range: channel 0 runs
  // from 20000 to 27000, channel 2 from 20600 to 27600. A stretch computed over all channels
  // together would leave some of them short of 0 or 65535, and the check per channel would see it.
  const Image faded16 = Filled(6, 5, ColorModel::kRGB, 16, [](int32_t x, int32_t y, int c) {
    return static_cast<uint32_t>(20000 + 1000 * x + 500 * y + 300 * c);
  });
  // One bright pixel in a dark field tells the filters apart. The maximum spreads it over the 3 x
  // 3 block around the centre, while the median, with one 250 among nine values, and the minimum
  // both remove it.
  const Image dot = Filled(5, 5, ColorModel::kGrayAlpha, 8, [](int32_t x, int32_t y, int c) {
    return c == 1 ? 200u : (x == 2 && y == 2 ? 250u : 10u);
  });
  PutTable("invert.txt", [](int v) { return 255 - v; });
  PutTable("seven.txt", [](int) { return 7; });
  PutTable("identity.txt", [](int v) { return v; });

  using Check = std::function<void(const Image& in, const Image& out)>;
  // Makes a check for inputs whose rows are all alike: each colour channel of column x must hold
  // expected[x], and alpha must equal the input's. `expected` needs an entry for every column. The
  // inner lambda holds its own copy, since the parameter is gone by the time the check is called.
  auto columnsBecome = [](std::vector<uint32_t> expected) -> Check {
    return [expected](const Image& in, const Image& out) {
      const int colors = rawcli::HasAlpha(in.model()) ? in.channels() - 1 : in.channels();
      for (int32_t y = 0; y < out.height(); ++y) {
        for (int32_t x = 0; x < out.width(); ++x) {
          for (int c = 0; c < colors; ++c) EXPECT_EQ(out.Get(x, y, c), expected[x]) << x;
          if (colors < in.channels()) {
            EXPECT_EQ(out.Get(x, y, colors), in.Get(x, y, colors));
          }
        }
      }
    };
  };
  // The pointers lead to the images declared above, which live until the end of the test. A case
  // supplies the words before the file names; the loop adds the input, which it writes as in.png,
  // and the output.
  const struct {
    const char* className;
    std::vector<std::string> args;
    const Image* input;
    Check check;
  } cases[] = {
      {"MapEffectRaw", {"map", "--table", "invert.txt"}, &ramp8, columnsBecome({191, 127, 63, 0})},
      {"MapEffectRaw",
       {"map", "--table", "invert.txt", "--green", "identity.txt", "--blue", "seven.txt"},
       &ramp8,
       [](const Image& in, const Image& out) {
         for (int32_t x = 0; x < 4; ++x) {
           EXPECT_EQ(out.Get(x, 0, 0), 255 - in.Get(x, 0, 0));
           EXPECT_EQ(out.Get(x, 0, 1), in.Get(x, 0, 1));
           EXPECT_EQ(out.Get(x, 0, 2), 7u);
           EXPECT_EQ(out.Get(x, 0, 3), 99u);
         }
       }},
      {"ExposureEffectRaw",
       {"exposure", "--exposure", "2"},
       &ramp8,
       columnsBecome({100, 161, 198, 220})},
      {"ExposureEffectRaw", {"exposure"}, &ramp8, columnsBecome({56, 100, 134, 161})},
      {"GainEffectRaw",
       {"gain", "--gain", "0.25"},
       &gainRamp,
       columnsBecome({12, 32, 64, 128, 192, 223, 242})},
      {"GainEffectRaw",
       {"gain", "--gain", "0.5", "--bias", "0.25"},
       &gainRamp,
       columnsBecome({11, 25, 42, 64, 91, 128, 180})},
      {"EqualizeEffectRaw", {"equalize"}, &quarters, columnsBecome({63, 127, 191, 255})},
      {"ContrastStretchEffectRaw",
       {"contrast-stretch"},
       &faded16,
       [](const Image&, const Image& out) {
         for (int c = 0; c < 3; ++c) {
           uint32_t low = 65535, high = 0;
           for (int32_t y = 0; y < out.height(); ++y) {
             for (int32_t x = 0; x < out.width(); ++x) {
               low = std::min(low, out.Get(x, y, c));
               high = std::max(high, out.Get(x, y, c));
             }
           }
           EXPECT_EQ(low, 0u) << c;
           EXPECT_EQ(high, 65535u) << c;
         }
       }},
      {"RankOrderEffectRaw",
       {"rank-order", "--type", "max"},
       &dot,
       [](const Image&, const Image& out) {
         for (int32_t y = 0; y < 5; ++y) {
           for (int32_t x = 0; x < 5; ++x) {
             const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
             EXPECT_EQ(out.Get(x, y, 0), near ? 250u : 10u) << x << "," << y;
             EXPECT_EQ(out.Get(x, y, 1), 200u);
           }
         }
       }},
      {"RankOrderEffectRaw",
       {"rank-order", "--type", "MEDIAN"},
       &dot,
       columnsBecome({10, 10, 10, 10, 10})},
      {"RankOrderEffectRaw", {"rank-order"}, &dot, columnsBecome({10, 10, 10, 10, 10})},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // A class that is missing skips its own rows with `continue`, where REQUIRE_CLASS would drop
    // the rest of the table.
    if (!Registered(c.className)) continue;
    Put("in.png", *c.input);
    // The cases share one output name and do not pass --overwrite, so a result left by the
    // previous case would make the tool refuse to run.
    std::filesystem::remove(dir / "out.png");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"in.png", "out.png"});
    const Outcome o = Run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const Image out = Get("out.png");
    // An ASSERT, because the checks index `out` by the size of the input and `expected` by the
    // width of the output. The comparison also holds the tool to the input's channel model and
    // depth.
    ASSERT_TRUE(out.SameShape(*c.input)) << rawcli::DescribeImage(out);
    c.check(*c.input, out);
  }
}

// The synchronous, in-place and asynchronous operations of one class give the same pixels.
TEST_F(CliTest, EveryOperationFormGivesTheSameResult) {
  Put("card8.png", rawcli::MakeSample(48, 32, 8));
  Put("card16.png", rawcli::MakeSample(48, 32, 16));
  PutTable("invert.txt", [](int v) { return 255 - v; });
  // `forms` holds one list of extra options per operation form, and each must reproduce what the
  // effect gives without them. The last row runs map, yet names SelectiveColorEffectRaw, the class
  // that makes the mask for --mask-from-keep.
  const struct {
    const char* className;
    std::vector<std::string> effect;
    std::vector<std::vector<std::string>> forms;
  } cases[] = {
      {"EqualizeEffectRaw", {"equalize"}, {{"--in-place"}, {"--async"}, {"--in-place", "--async"}}},
      {"ExposureEffectRaw",
       {"exposure", "--exposure", "2.5"},
       {{"--in-place"}, {"--async"}, {"--in-place", "--async"}}},
      {"GainEffectRaw",
       {"gain", "--gain", "0.3", "--bias", "0.7"},
       {{"--in-place"}, {"--async"}, {"--in-place", "--async"}}},
      {"ContrastStretchEffectRaw", {"contrast-stretch"}, {{"--in-place", "--async"}}},
      {"RankOrderEffectRaw", {"rank-order", "--type", "median"}, {{"--async"}}},
      {"MapEffectRaw", {"map", "--table", "invert.txt"}, {{"--in-place"}}},
      {"ReplaceColorEffectRaw",
       {"replace-color", "--source", "#e6191e", "--fill", "navy", "--tolerance", "30%",
        "--shading"},
       {{"--in-place"}, {"--async"}, {"--in-place", "--async"}}},
      {"SelectiveColorEffectRaw",
       {"selective-color", "--keep", "#e6191e:0.2", "--keep", "#28b43c:0.1@10,20,8", "--background",
        "sepia"},
       {{"--in-place"}, {"--async"}, {"--in-place", "--async"}}},
      {"SelectiveColorEffectRaw",
       {"map", "--table", "invert.txt", "--mask-from-keep", "#e6191e:0.2"},
       {{"--in-place"}}},
  };
  for (const auto& c : cases) {
    if (!Registered(c.className)) continue;
    for (const char* input : {"card8.png", "card16.png"}) {
      // The reference is made anew for each input, through the plain form of the same binary: the
      // test compares forms with each other and does not depend on known pixel values. The names
      // plain.png and form.png are reused, hence --overwrite.
      std::vector<std::string> plain = c.effect;
      plain.insert(plain.end(), {"--overwrite", input, "plain.png"});
      ASSERT_EQ(Run(plain).exitCode, 0);
      const Image expected = Get("plain.png");
      for (const auto& form : c.forms) {
        std::vector<std::string> args = c.effect;
        args.insert(args.end(), form.begin(), form.end());
        args.insert(args.end(), {"--overwrite", input, "form.png"});
        SCOPED_TRACE(std::string(c.className) + " " + input + " " + form.back());
        const Outcome o = Run(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_TRUE(Get("form.png") == expected);
      }
    }
  }
}

// Whatever layout the bitmap has inside, the file that comes out is the same.
TEST_F(CliTest, LayoutsChangeTheBitmapNotTheResult) {
  REQUIRE_CLASS("MapEffectRaw");
  PutTable("invert.txt", [](int v) { return 255 - v; });
  Put("rgba8.png", PatternImage(7, 5, ColorModel::kRGBA, 8));
  Put("rgb16.png", PatternImage(7, 5, ColorModel::kRGB, 16));
  for (const char* input : {"rgba8.png", "rgb16.png"}) {
    // The reference run leaves the layout to the tool. Its result has the depth and channels of
    // the input file, and the runs with a named layout have to arrive at that same image.
    ASSERT_EQ(Run({"map", "--table", "invert.txt", "--overwrite", input, "plain.png"}).exitCode, 0);
    const Image expected = Get("plain.png");
    for (const char* layout : {"rgba", "bgra", "argb", "abgr", "rgb", "bgr", "BGRA16"}) {
      // The list mixes channel orders, layouts with no place for alpha (rgb, bgr) and one deeper
      // than the 8-bit input (BGRA16). The last is in capitals, so the test also depends on layout
      // names being read in either case.
      SCOPED_TRACE(std::string(input) + " as " + layout);
      const Outcome o =
          Run({"map", "--table", "invert.txt", "--layout", layout, "-y", input, "l.png"});
      ASSERT_EQ(o.exitCode, 0) << o.err;
      EXPECT_TRUE(Get("l.png") == expected);
    }
  }
  // Through a grey layout, colour comes back as the inverted luma in every channel.
  ASSERT_EQ(
      Run({"map", "--table", "invert.txt", "--layout", "gray", "rgba8.png", "g.png"}).exitCode, 0);
  const Image in = Get("rgba8.png"), out = Get("g.png");
  ASSERT_TRUE(out.SameShape(in));
  // The weights add up to 1000 and the 500 rounds to the nearest value: pure red gives (299 x 255
  // + 500) / 1000 = 76. One pixel is checked, and its alpha must come from the input, as a grey
  // bitmap cannot carry it.
  const uint32_t luma =
      (299 * in.Get(3, 2, 0) + 587 * in.Get(3, 2, 1) + 114 * in.Get(3, 2, 2) + 500) / 1000;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out.Get(3, 2, c), 255 - luma);
  EXPECT_EQ(out.Get(3, 2, 3), in.Get(3, 2, 3));
}

TEST_F(CliTest, TheMaskKeepsTheSourceWhereItIsFull) {
  REQUIRE_CLASS("MapEffectRaw");
  PutTable("invert.txt", [](int v) { return 255 - v; });
  const Image in = PatternImage(8, 4, ColorModel::kRGB, 8);
  Put("in.png", in);
  // Left half 0 (the full effect), right half 255 (the source), in channel 0 of a grey mask
  // and in channel 3 of an RGBA mask whose other channels say the opposite.
  Put("half.png", Filled(8, 4, ColorModel::kGray, 8,
                         [](int32_t x, int32_t, int) { return x < 4 ? 0u : 255u; }));
  // For c == 3 the condition is true on the left, so alpha is 0 there and 255 on the right. For
  // the other channels it is the other way round. Should the tool read channel 0 in place of the
  // channel asked for, the inverted half would change sides.
  Put("half-alpha.png", Filled(8, 4, ColorModel::kRGBA, 8, [](int32_t x, int32_t, int c) {
        return (x < 4) == (c == 3) ? 0u : 255u;
      }));
  const struct {
    std::vector<std::string> mask;
    bool leftInverted;
  } cases[] = {
      {{"--mask", "half.png"}, true},
      {{"--mask", "half.png", "--mask-inverted"}, false},
      {{"--mask", "half-alpha.png", "--mask-channel", "3"}, true},
  };
  // The image and the table stay the same and the mask options alone vary, so a difference between
  // the cases comes from how the mask is read. `leftInverted` says which half has to show the full
  // effect.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask.back());
    std::vector<std::string> args = {"map", "--table", "invert.txt"};
    args.insert(args.end(), c.mask.begin(), c.mask.end());
    args.insert(args.end(), {"--overwrite", "in.png", "out.png"});
    const Outcome o = Run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const Image out = Get("out.png");
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const uint32_t v = in.Get(x, y, ch);
          // Under the full mask value the blend gives (255 x source) >> 8.
          const bool inverted = (x < 4) == c.leftInverted;
          // Where the mask is full, the source comes back one step darker and not exact: 200 gives
          // 51000 >> 8 = 199, and 255 gives 254. Zero stays zero. Where the mask is 0 the inverted
          // value arrives without that loss.
          EXPECT_EQ(out.Get(x, y, ch), inverted ? 255 - v : (255 * v) >> 8) << x << "," << y;
        }
      }
    }
  }
  // A mask of another size is a warning and not an error: the run still ends with 0 and writes its
  // result. A channel that the mask does not have is an error (below), since there is nothing to
  // read the mask from.
  Put("small.png", Filled(3, 2, ColorModel::kGray, 8, [](int32_t, int32_t, int) { return 255u; }));
  const Outcome o =
      Run({"map", "--table", "invert.txt", "--mask", "small.png", "-y", "in.png", "out.png"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.err.find("rawfx: map: warning: the mask is 3 x 2 but the image is 8 x 4"),
            std::string::npos)
      << o.err;
  const Outcome wrongChannel = Run({"map", "--table", "invert.txt", "--mask", "small.png",
                                    "--mask-channel", "1", "in.png", "out2.png"});
  EXPECT_EQ(wrongChannel.exitCode, 1);
  EXPECT_NE(wrongChannel.err.find("the mask 'small.png' has only 1 channel (grey)"),
            std::string::npos);
}

TEST_F(CliTest, AStatusCodeIsReportedInWords) {
  Put("in.png", PatternImage(5, 4, ColorModel::kRGBA, 8));
  // Each row asks for a floating-point layout, which the tool itself accepts as a name and the
  // effect then turns down. The failure thus travels from the plugin's status code to words, in
  // the synchronous and the asynchronous form.
  const struct {
    const char* className;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"EqualizeEffectRaw",
       {"equalize", "--layout", "RGBA32F"},
       "rawfx: equalize: only 8 and 16 bits per channel are supported (status 6)\n"},
      {"ExposureEffectRaw",
       {"exposure", "--layout", "rgba32f", "--async"},
       "rawfx: exposure: only 8 and 16 bits per channel are supported (status 6)\n"},
      {"RankOrderEffectRaw",
       {"rank-order", "--layout", "rgba32f"},
       "rawfx: rank-order: only 8 and 16 bits per channel are supported (status 6)\n"},
      {"RankOrderEffectRaw",
       {"rank-order", "--layout", "rgba32f", "--async"},
       "rawfx: rank-order: only 8 and 16 bits per channel are supported (status 6)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (!Registered(c.className)) continue;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"in.png", "out.png"});
    const Outcome o = Run(args);
    EXPECT_EQ(o.exitCode, 1);
    // Compared whole and not searched for, so a second line, such as a stray warning from the
    // asynchronous path, would fail the test.
    EXPECT_EQ(o.err, c.message);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  }
}

TEST_F(CliTest, RepeatWithTimePrintsTheMedianAndWritesOneCallsResult) {
  REQUIRE_CLASS("ExposureEffectRaw");
  Put("in.png", rawcli::MakeSample(40, 30, 16));
  // One call without --repeat gives the reference. Exposure changes its own result when it is
  // applied again, so a repeat that went on from the previous output would differ from this file.
  ASSERT_EQ(Run({"exposure", "--exposure", "3", "in.png", "once.png"}).exitCode, 0);
  // In place, each call must start again from the input, not from the previous result.
  for (const char* form : {"--async", "--in-place"}) {
    SCOPED_TRACE(form);
    const Outcome o = Run({"exposure", "--exposure", "3", form, "--repeat", "4", "--time",
                           "--overwrite", "in.png", "r.png"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // Four calls must still print one line: IsTimeLine refuses text with anything after the first
    // number. In this single-file form the line bears no file name, unlike the lines of a batch.
    EXPECT_TRUE(IsTimeLine(o.out)) << o.out;
    EXPECT_TRUE(Get("r.png") == Get("once.png"));
  }
}

TEST_F(CliTest, ABatchWritesEachInputIntoTheFolder) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  // The inputs differ in size, channel model and depth, so the shape check after the run shows
  // that each result was made from its own input and that nothing was carried over from the file
  // before.
  Put("a.png", PatternImage(6, 5, ColorModel::kRGBA, 8));
  Put("b.png", PatternImage(3, 9, ColorModel::kGrayAlpha, 16));
  std::filesystem::create_directories(dir / "sub");
  Put("sub/c.png", PatternImage(4, 4, ColorModel::kRGB, 8));
  WriteText(dir / "bad.png", "not an image");

  Outcome o = Run({"equalize", "--time", "-o", "out", "a.png", "b.png", "sub/c.png"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    SCOPED_TRACE(name);
    // Results take the last part of the input's path: sub/c.png is written as out/c.png, without
    // its folder. The time lines use the same short name, which the check for " c.png" at the end
    // of a line relies on.
    const std::string source = std::string(name) == "c.png" ? "sub/c.png" : name;
    EXPECT_TRUE(Get("out/" + std::string(name)).SameShape(Get(source)));
    EXPECT_NE(o.out.find("time_ms: "), std::string::npos);
    EXPECT_NE(o.out.find(" " + std::string(name) + "\n"), std::string::npos) << o.out;
  }
  EXPECT_NE(o.err.find("3 of 3 files written to out"), std::string::npos) << o.err;

  // A bad file is reported by name; the others are still written.
  std::filesystem::remove_all(dir / "out");
  // The broken file stands in the middle, so a.png shows that earlier results are kept and b.png
  // that the batch goes on after a failure. The status is 1 although two of the three files were
  // written.
  o = Run({"equalize", "-o", "out", "a.png", "bad.png", "b.png"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(
      o.err.find("rawfx: equalize: cannot read 'bad.png': not a PNG, JPEG, TIFF or WebP file"),
      std::string::npos);
  EXPECT_NE(o.err.find("2 of 3 files written"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "out/a.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out/b.png"));

  // Two inputs of one name, or a result over its own input, are refused before anything runs.
  o = Run({"equalize", "-o", "out2", "a.png", "sub/../a.png"});
  // The two spellings a.png and sub/../a.png lead to the same result name, out2/a.png, and the
  // second would silently replace the first. Such a clash is an error in the command line, hence
  // status 2.
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.err.find("would both be written to"), std::string::npos) << o.err;
  o = Run({"equalize", "-o", ".", "a.png"});
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.err.find("the result './a.png' would overwrite the input 'a.png'"), std::string::npos)
      << o.err;
}

TEST_F(CliTest, ParametersTheEffectClampsOrCannotNameAreExplained) {
  Put("in.png", PatternImage(4, 4, ColorModel::kRGB, 8));
  if (Registered("ExposureEffectRaw")) {
    // A value out of range does not stop the run: the effect uses its nearest limit and the tool
    // says so in a note. The exact comparison shows that the note is all that is printed.
    const Outcome o = Run({"exposure", "--exposure", "7", "in.png", "out.png"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err,
              "rawfx: exposure: note: Exposure 7 is outside the effect's range; it used 5\n");
  }
  if (Registered("RankOrderEffectRaw")) {
    // An enumeration has no nearest value to fall back on, so an unknown name is refused with
    // status 2, and the message lists the entries that the class declares.
    const Outcome o = Run({"rank-order", "--type", "mean", "in.png", "refused.png"});
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("'mean' is not an entry of RankOrderEffectRaw.RankOrderTypeValues "
                         "(MIN, MAX, MEDIAN)"),
              std::string::npos)
        << o.err;
  }
}

TEST_F(CliTest, ClassesInfoAndMakeSampleDescribeWhatIsThere) {
  if (Registered("RankOrderEffectRaw")) {
    // The lines are compared with their indentation and line ends, so the test holds the layout of
    // the listing as well as its content. Registered, above, reads the same listing.
    const std::string out = Run({"classes"}).out;
    for (const char* line :
         {"class RankOrderEffectRaw inherits MPImageFilterRaw\n",
          "  property    RankOrderType as RankOrderEffectRaw.RankOrderTypeValues\n",
          "  method      ApplyAsync(source as RawBitmap, completeTarget as Object, completeMethod "
          "as Ptr)\n",
          "  enum        RankOrderTypeValues as Integer\n", "                MEDIAN = 2\n"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(out.find("class RawBitmap "), std::string::npos) << "the companion's classes";
    EXPECT_NE(Run({"classes", "--all"}).out.find("class RawBitmap\n"), std::string::npos);
  }

  // The options follow the file name here, so the parser has to accept them on either side of it.
  // The file is compared with MakeSample called in this process, which shows that size and depth
  // both arrived.
  const Outcome made = Run({"make-sample", "card.png", "--depth", "16", "--size", "40x30"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_TRUE(Get("card.png") == rawcli::MakeSample(40, 30, 16));
  Put("ga.png", PatternImage(5, 3, ColorModel::kGrayAlpha, 16));
  const Outcome info = Run({"info", "ga.png", "card.png"});
  EXPECT_EQ(info.exitCode, 0);
  // One command describes two files, and each block is searched for on its own, so the order of
  // the blocks is not checked. A missing or added line inside a block breaks the match, as the
  // expected text spans line breaks.
  for (const char* line :
       {"ga.png\n  format      PNG\n  size        5 x 3 pixels\n  depth       16 bits per channel\n"
        "  layout      grey+alpha (loads as the companion's GrayAlpha16)\n",
        "card.png\n  format      PNG\n  size        40 x 30 pixels\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << info.out;
  }
}

TEST_F(CliTest, TheDemoShowsEveryRegisteredEffect) {
  const Outcome o = Run({"demo", "gallery"});
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  const auto html = ReadBytes(dir / "gallery/index.html");
  const std::string page(html.begin(), html.end());
  // The list comes from the registry linked into this test program, while Registered asks the
  // binary. A class known to the first must be named on the page in either case; if the binary has
  // it too, the page may not call it unregistered.
  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    const char* cls = record->name;
    SCOPED_TRACE(cls);
    EXPECT_NE(page.find(cls), std::string::npos);
    if (Registered(cls)) {
      EXPECT_EQ(page.find(std::string(cls) + " is not registered"), std::string::npos);
    }
  }
  EXPECT_EQ(page.find("class=\"failed\""), std::string::npos);
  const Image sheet = Get("gallery/contact-sheet.png");
  EXPECT_GT(sheet.width(), 192);
  const Image original = Get("gallery/original-16bit.png");
  EXPECT_TRUE(original == rawcli::MakeSample(rawcli::kSampleWidth, rawcli::kSampleHeight, 16));
  // Every result named on the page is a PNG of the sample's size and its input's depth.
  int results = 0;
  // The tag is searched for with its closing bracket, so captions that carry a class attribute,
  // such as those of inputs and masks, do not match. What is left are the originals and the
  // results, and the "bit.png" ending drops any other plain caption.
  const std::string open = "<figcaption>", close = "</figcaption>";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    const size_t start = at + open.size();
    const std::string name = page.substr(start, page.find(close, start) - start);
    if (!name.ends_with("bit.png")) continue;
    SCOPED_TRACE(name);
    const Image image = Get("gallery/" + name);
    EXPECT_EQ(image.width(), rawcli::kSampleWidth);
    EXPECT_EQ(image.depth(), name.ends_with("-16bit.png") ? 16 : 8);
    ++results;
  }
  // The two originals at the top, and one result beside each entry the page lists.
  int entries = 0;
  // Each entry's table starts with a row for the class, so the number of these rows is the number
  // of entries. One entry has one result picture, which together with the two originals gives the
  // equation below.
  for (size_t at = page.find("<tr><td>class</td>"); at != std::string::npos;
       at = page.find("<tr><td>class</td>", at + 1)) {
    ++entries;
  }
  EXPECT_GE(entries, 1);
  EXPECT_EQ(results, entries + 2);
}

// One row of RGBA pixels.
Image Row8(const std::vector<std::array<uint32_t, 4>>& pixels) {
  // The callback refers to `pixels` without a copy, which works because Filled calls it before it
  // returns. The last value of each group is alpha, and the position in the list is the column.
  return Filled(static_cast<int32_t>(pixels.size()), 1, ColorModel::kRGBA, 8,
                [&](int32_t x, int32_t, int c) { return pixels[static_cast<size_t>(x)][c]; });
}

std::array<uint32_t, 4> PixelOf(const Image& image, int32_t x, int32_t y = 0) {
  // The array starts at zero, so for an image with fewer than four channels the missing ones
  // compare as 0. An RGB result would therefore not pass for an RGBA one with a non-zero alpha.
  std::array<uint32_t, 4> p{};
  for (int c = 0; c < image.channels(); ++c) p[static_cast<size_t>(c)] = image.Get(x, y, c);
  return p;
}

using Pixels = std::vector<std::array<uint32_t, 4>>;

// make-sample writes the format its output's extension names, and demo --sample reads each
// back: PNG, TIFF and lossless WebP hold the very card (the colour under fully transparent
// pixels included), JPEG a close copy without the transparency.
TEST_F(CliTest, MakeSampleAndTheDemoSampleSpeakEveryFormat) {
  // kExactly asks for the same samples in every channel. kClosely is for JPEG, where loss is
  // expected and the comparison is of the average difference over the colour channels alone.
  enum Kept { kExactly, kClosely };
  // The extensions vary in case and spelling (.tif, .tiff, .jpg, .JPEG), as the format is derived
  // from them. The signature shows what was really written: a PNG under the name card.tif would be
  // readable and still be wrong.
  const struct {
    std::string name;
    int depth;
    std::string signature;  // the file's first bytes, where a reader tells its format
    ColorModel model;
    Kept kept;
  } cases[] = {
      {"card.png", 16, "\x89PNG", ColorModel::kRGBA, kExactly},
      {"card.tif", 16, "II*", ColorModel::kRGBA, kExactly},
      {"card.tiff", 8, "II*", ColorModel::kRGBA, kExactly},
      {"card.webp", 8, "RIFF", ColorModel::kRGBA, kExactly},
      {"card.jpg", 8, "\xFF\xD8\xFF", ColorModel::kRGB, kClosely},
      {"card.JPEG", 8, "\xFF\xD8\xFF", ColorModel::kRGB, kClosely},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome made =
        Run({"make-sample", c.name, "--size", "64x48", "--depth", std::to_string(c.depth)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The note about lost transparency has to appear for JPEG and has to be absent for the formats
    // that keep it, so both sides are compared as booleans.
    EXPECT_EQ(made.err.find("JPEG has no transparency") != std::string::npos, c.kept == kClosely);
    const auto bytes = ReadBytes(dir / c.name);
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()).starts_with(c.signature));
    Image image;
    std::string error;
    ASSERT_TRUE(rawcli::ReadImage(dir / c.name, &image, &error)) << error;
    EXPECT_EQ(image.model(), c.model);
    EXPECT_EQ(image.depth(), c.depth);
    const Image card = rawcli::MakeSample(64, 48, c.depth);
    if (c.kept == kExactly) {
      EXPECT_TRUE(image == card);
    } else {
      ASSERT_EQ(image.width(), 64);
      ASSERT_EQ(image.height(), 48);
      uint64_t off = 0;
      for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
          for (int ch = 0; ch < 3; ++ch) {
            // The samples are unsigned, and a difference below zero would wrap to a huge number,
            // so both are made signed before the subtraction. The sum is kept in 64 bits.
            off += static_cast<uint64_t>(std::abs(static_cast<int>(image.Get(x, y, ch)) -
                                                  static_cast<int>(card.Get(x, y, ch))));
          }
        }
      }
      // There are 64 x 48 x 3 = 9216 colour samples. The division drops the fraction, so the test
      // passes as long as the sum of the differences is below 12 x 9216 = 110592.
      EXPECT_LT(off / (64 * 48 * 3), 12u);  // a close copy, on average
    }
    // The demo takes the file as its sample: its original at the file's depth is the file.
    const std::string folder = "demo-" + c.name;
    // The folder name contains the file name, so the demos of the six cases do not meet in one
    // folder.
    const Outcome demo = Run({"demo", folder, "--sample", c.name});
    EXPECT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    EXPECT_TRUE(Get(folder + (c.depth == 16 ? "/original-16bit.png" : "/original-8bit.png")) ==
                image);
  }
  // A name that says no format, or one that cannot hold the depth, is refused in words and
  // nothing is written.
  const struct {
    // `file` is looked for after the run because a refusal must come before the output is created.
    // It is kept apart from `args`, as its place among them differs from case to case.
    std::vector<std::string> args;
    std::string file, message;
  } refused[] = {
      {{"make-sample", "card.bmp"},
       "card.bmp",
       "rawfx: make-sample: cannot tell which format to write 'card.bmp' in: end its name in "
       ".png, .jpg, .tif or .webp\n"},
      {{"make-sample", "card"}, "card", "cannot tell which format to write 'card' in"},
      {{"make-sample", "--depth", "16", "deep.jpg"},
       "deep.jpg",
       "rawfx: make-sample: JPEG holds 8 bits per channel: for --depth 16 name the file .png or "
       ".tif\n"},
      {{"make-sample", "--depth", "16", "deep.webp"}, "deep.webp", "WebP holds 8 bits"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.file);
    const Outcome o = Run(r.args);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / r.file));
  }
}

// Source colour (90, 90, 90), fill (200, 200, 200). The pixels lie at Euclidean distances 0,
// 17, 160 and 138 from the source colour, and at weighted distances 0, 30, 226 and 240.
TEST_F(CliTest, ReplaceColorMatchesFillsAndShadesAsAsked) {
  REQUIRE_CLASS("ReplaceColorEffectRaw");
  // Alpha is different in three of the pixels (10, 255, 99), so that a case without
  // --replace-alpha shows whether each pixel kept its own. The weighted distances fit a red weight
  // of 2 and a weight sum of 9 under the root: 160 x sqrt(2) = 226 and 80 x 3 = 240.
  Put("in.png",
      Row8({{90, 90, 90, 10}, {100, 100, 100, 255}, {250, 90, 90, 255}, {10, 10, 10, 99}}));
  // The fill's last byte, 80, is an alpha of 128. It reaches the result in the one case that asks
  // for --replace-alpha; in the others it must have no effect.
  const std::vector<std::string> colors = {"--source", "#5a5a5a", "--fill", "#c8c8c880"};
  // With --shading a matching pixel keeps its offset from the source colour: 100 + 200 - 90 = 210.
  // The cases at 20 and 30 with the weighted method lie on either side of the second pixel's 30,
  // which shows that the threshold itself still counts as a match.
  const struct {
    std::vector<std::string> options;
    Pixels expected;
  } cases[] = {
      {{"--tolerance", "20"},
       {{200, 200, 200, 10}, {200, 200, 200, 255}, {250, 90, 90, 255}, {10, 10, 10, 99}}},
      // 4% of 442 is 17.68: the threshold 17 still takes the second pixel, 3% (13) does not.
      {{"--tolerance", "4%"},
       {{200, 200, 200, 10}, {200, 200, 200, 255}, {250, 90, 90, 255}, {10, 10, 10, 99}}},
      {{"--tolerance", "3%"},
       {{200, 200, 200, 10}, {100, 100, 100, 255}, {250, 90, 90, 255}, {10, 10, 10, 99}}},
      {{"--tolerance", "20", "--method", "weighted"},
       {{200, 200, 200, 10}, {100, 100, 100, 255}, {250, 90, 90, 255}, {10, 10, 10, 99}}},
      {{"--tolerance", "30", "--method", "EUCLIDEAN_WEIGHTED"},
       {{200, 200, 200, 10}, {200, 200, 200, 255}, {250, 90, 90, 255}, {10, 10, 10, 99}}},
      {{"--tolerance", "20", "--shading"},
       {{200, 200, 200, 10}, {210, 210, 210, 255}, {250, 90, 90, 255}, {10, 10, 10, 99}}},
      {{"--tolerance", "20", "--replace-alpha"},
       {{200, 200, 200, 128}, {200, 200, 200, 128}, {250, 90, 90, 255}, {10, 10, 10, 99}}},
      {{"--tolerance", "20", "--outer-fill"},
       {{90, 90, 90, 10}, {100, 100, 100, 255}, {200, 200, 200, 255}, {200, 200, 200, 99}}},
      // Outside, the shade mirrors the pixel about the source colour: 90 + 200 - 250 = 40,
      // 90 + 200 - 10 = 280, clamped to 255.
      {{"--tolerance", "20", "--outer-fill", "--shading"},
       {{90, 90, 90, 10}, {100, 100, 100, 255}, {40, 200, 200, 255}, {255, 255, 255, 99}}},
  };
  // The common colours come first and the case's options after them, so a case can be read as the
  // difference from one base command. The trace line leaves the colours out for the same reason.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"replace-color"};
    args.insert(args.end(), colors.begin(), colors.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--overwrite", "in.png", "out.png"});
    std::string line;
    for (const auto& a : c.options) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = Run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const Image out = Get("out.png");
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(PixelOf(out, x), c.expected[x]) << x;
  }
}

// A 16-bit colour keeps its low bytes: only the exact value matches at tolerance 0.
TEST_F(CliTest, SixteenBitColoursArriveWhole) {
  REQUIRE_CLASS("ReplaceColorEffectRaw");
  // The reds are 23131 and 23132 (5a5b and 5a5c in hexadecimal), one step apart, and green and
  // blue are 23130 (5a5a). Cut to their high bytes all of them would be 5a, and both pixels would
  // match every source below.
  Put("in16.png", Filled(2, 1, ColorModel::kRGB, 16, [](int32_t x, int32_t, int c) {
        return c == 0 ? 23131u + static_cast<uint32_t>(x) : 23130u;
      }));
  // The fill is 1 in each 16-bit channel, so a replaced pixel shows as red 1. That value also
  // proves that the fill kept its low byte: as an 8-bit colour widened by 257 it could be 0 or 257
  // but not 1.
  const struct {
    const char* source;
    uint32_t firstRed, secondRed;
  } cases[] = {
      {"#5a5b5a5a5a5a", 1, 23132},  // the first pixel exactly
      {"#5a5c5a5a5a5a", 23131, 1},  // the second
      {"#5a5a5a", 23131, 23132},    // x 257 = 23130 matches neither
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const Outcome o = Run({"replace-color", "--source", c.source, "--fill", "#000100010001",
                           "--tolerance", "0", "--overwrite", "in16.png", "out.png"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const Image out = Get("out.png");
    EXPECT_EQ(out.Get(0, 0, 0), c.firstRed);
    EXPECT_EQ(out.Get(1, 0, 0), c.secondRed);
  }
}

TEST_F(CliTest, ReplaceColorRefusalsAreExplained) {
  REQUIRE_CLASS("ReplaceColorEffectRaw");
  Put("in.png", PatternImage(5, 4, ColorModel::kRGBA, 8));
  Put("in16.png", PatternImage(5, 4, ColorModel::kRGB, 16));
  const std::vector<std::string> colors = {"--source", "red", "--fill", "blue"};
  // The limits depend on method and depth. The 8-bit Euclidean one is 255 x sqrt(3) = 441.7, given
  // as 442, and the weighted one is three times the largest sample, 3 x 65535 = 196605. The cases
  // also vary the operation form, since the check has to hold in each.
  const struct {
    std::vector<std::string> options;
    const char* input;
    const char* message;
  } cases[] = {
      {{"--tolerance", "120%"},
       "in.png",
       "rawfx: replace-color: the tolerance 120% is above 100% (status 4)\n"},
      {{"--tolerance", "100.5%", "--async"},
       "in.png",
       "rawfx: replace-color: the tolerance 100.5% is above 100% (status 4)\n"},
      {{"--tolerance", "-1", "--in-place"},
       "in.png",
       "rawfx: replace-color: the tolerance -1 is below 0 (status 4)\n"},
      {{"--tolerance", "442.5"},
       "in.png",
       "rawfx: replace-color: the tolerance 442.5 is above 442, the largest Euclidean distance "
       "between 8-bit colours (status 4)\n"},
      {{"--tolerance", "200000", "--method", "weighted"},
       "in16.png",
       "rawfx: replace-color: the tolerance 200000 is above 196605, the largest weighted "
       "distance between 16-bit colours (status 4)\n"},
      {{"--tolerance", "10%", "--layout", "PremultipliedBGRA8"},
       "in.png",
       "rawfx: replace-color: the premultiplied layouts are not supported; choose another "
       "--layout (status 5)\n"},
      {{"--tolerance", "10%", "--layout", "rgba32f", "--async"},
       "in.png",
       "rawfx: replace-color: only 8 and 16 bits per channel are supported (status 6)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"replace-color"};
    args.insert(args.end(), colors.begin(), colors.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.input, "out.png"});
    const Outcome o = Run(args);
    EXPECT_EQ(o.exitCode, 1);
    // Compared whole, status number included: 4 is the tolerance, 5 the premultiplied layout and 6
    // the depth, so a failure reported under another cause would not pass.
    EXPECT_EQ(o.err, c.message);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  }
  // A method name is checked against the class's enumeration while the command line is read, so it
  // ends with 2, where a tolerance that the run turns down ends with 1.
  const Outcome unknown = Run({"replace-color", "--source", "red", "--fill", "blue", "--tolerance",
                               "10%", "--method", "manhattan", "in.png", "out.png"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("rawfx: replace-color: --method: 'manhattan' is not an entry of "
                             "ReplaceColorEffectRaw.ColorDifferenceMethods (EUCLIDEAN, "
                             "EUCLIDEAN_WEIGHTED) nor a whole number\n"),
            std::string::npos)
      << unknown.err;
  // Exactly the largest distances are accepted.
  for (const auto& [tolerance, input] :
       {std::pair{"442", "in.png"}, {"100%", "in16.png"}, {"113510", "in16.png"}}) {
    // 442 is the limit that the 442.5 of the refusals exceeds, and 113510 is its 16-bit
    // counterpart, 65535 x sqrt(3) rounded. The test thus pins the limits from both sides.
    SCOPED_TRACE(tolerance);
    const Outcome o = Run({"replace-color", "--source", "red", "--fill", "blue", "--tolerance",
                           tolerance, "--overwrite", input, "out.png"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
  }
}

// Grey and sepia values are the effect's documented examples: red 76, blue 28 in grey;
// (128, 128, 128) becomes (179, 112, 66) and white (255, 240, 194) in full sepia.
TEST_F(CliTest, SelectiveColorKeepsTheListedColoursOnly) {
  REQUIRE_CLASS("SelectiveColorEffectRaw");
  using P = std::array<uint32_t, 4>;
  // The near red is 15 from red in the weighted distance, within 0.1 x 765. The grey pixel is
  // nearly transparent: alpha passes through, whatever the pixel becomes.
  const P red = {255, 0, 0, 255}, nearRed = {250, 5, 5, 255}, blue = {0, 0, 255, 255},
          grey = {128, 128, 128, 9}, white = {255, 255, 255, 255};
  // The columns matter as much as the colours: the circles in the options are given by column,
  // with red at 0, near red at 1, blue at 2, grey at 3 and white at 4. White is grey already and
  // so stays the same whenever the background is grey.
  Put("in.png", Row8({red, nearRed, blue, grey, white}));
  const P greyRed = {76, 76, 76, 255}, greyBlue = {28, 28, 28, 255}, greyGrey = {127, 127, 127, 9};
  // Tolerance 0 keeps pure red and lets the near red turn into grey 78. The circle around column 4
  // with radius 3 reaches column 1, its edge included, and leaves red in column 0 outside.
  // "--background 1" picks the entry by its number in place of its name.
  const struct {
    std::vector<std::string> options;
    Pixels expected;
  } cases[] = {
      {{"--keep", "red:0.1"}, {red, nearRed, greyBlue, greyGrey, white}},
      {{"--keep", "#ff0000:0", "--background", "grey"},
       {red, {78, 78, 78, 255}, greyBlue, greyGrey, white}},
      {{"--keep", "red:0.1", "--keep", "BLUE:0.1"}, {red, nearRed, blue, greyGrey, white}},
      // The circles of radius 1 around column 0 take columns 0 and 1 only.
      {{"--keep", "red:0.1@0,0,1", "--keep", "blue:0.1@0,0,1"},
       {red, nearRed, greyBlue, greyGrey, white}},
      {{"--keep", "red:0.1@4,0,3"}, {greyRed, nearRed, greyBlue, greyGrey, white}},
      {{"--keep", "red:0.1", "--background", "sepia"},
       {red, nearRed, {81, 14, 0, 255}, {179, 112, 66, 9}, {255, 240, 194, 255}}},
      {{"--keep", "red:0.1", "--background", "1", "--sepia", "0"},
       {red, nearRed, {38, 26, 17, 255}, {136, 124, 115, 9}, {255, 252, 243, 255}}},
  };
  // The comparison includes alpha, so the grey pixel has to keep its 9 whether it is turned grey
  // or toned.
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.options) line += a + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = {"selective-color"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--overwrite", "in.png", "out.png"});
    const Outcome o = Run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const Image out = Get("out.png");
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(PixelOf(out, x), c.expected[x]) << x;
  }
  // The misspelt name is close to a real entry, and is still refused and not completed to it:
  // status 2, with the entries listed.
  const Outcome o =
      Run({"selective-color", "--keep", "red:0.1", "--background", "sepi", "in.png", "out2.png"});
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.err.find("'sepi' is not an entry of SelectiveColorEffectRaw.BackgroundMethod "
                       "(GRAY, SEPIA)"),
            std::string::npos)
      << o.err;
}

TEST_F(CliTest, TheBackgroundMaskIsAnEightBitGreyImage) {
  REQUIRE_CLASS("SelectiveColorEffectRaw");
  // Red on the diagonal of a blue 4 x 3 field, at both depths.
  auto card = [](int depth) {
    return Filled(4, 3, ColorModel::kRGBA, depth, [depth](int32_t x, int32_t y, int c) {
      // Scales the card to its depth, so the same picture exists at 8 and at 16 bits and one set
      // of expected masks serves both.
      const uint32_t max = depth == 16 ? 65535u : 255u;
      if (c == 3) return max;
      // The inner choice picks the one channel that is lit: channel 0 (red) on the diagonal,
      // channel 2 (blue) elsewhere. On a field of 4 x 3 the diagonal has three pixels, and column
      // 3 is blue throughout.
      return c == (x == y ? 0 : 2) ? max : 0u;
    });
  };
  Put("in8.png", card(8));
  Put("in16.png", card(16));
  Put("hundred.png", Filled(4, 3, ColorModel::kGray, 8,
                            [](int32_t x, int32_t, int) { return x < 2 ? 100u : 255u; }));
  // The expected mask is a function of the position: 255 where a colour is kept, 0 where not.
  // Tolerance 1 spans the whole range of distances, so even blue matches "red:1". A radius of 1.5
  // takes squared distances up to 2.25, that is, the four pixels at the top left.
  const struct {
    std::vector<std::string> options;
    std::function<uint32_t(int32_t, int32_t)> expected;
  } cases[] = {
      {{"--keep", "red:0.1"}, [](int32_t x, int32_t y) { return x == y ? 255u : 0u; }},
      {{"--keep", "#ff000000:0"}, [](int32_t, int32_t) { return 0u; }},  // a transparent key
      {{"--keep", "red:1"}, [](int32_t, int32_t) { return 255u; }},
      {{"--keep", "blue:1@0,0,1.5"},
       [](int32_t x, int32_t y) { return x * x + y * y <= 2 ? 255u : 0u; }},
      // The file's mask is merged in where no colour matches.
      {{"--keep", "red:0.1", "--mask", "hundred.png"},
       [](int32_t x, int32_t y) { return x == y  ? 255u
                                         : x < 2 ? 100u
                                                 : 255u; }},
      // So is a second mask made from other colours: the union of the two.
      {{"--keep", "red:0.1", "--mask-from-keep", "blue:0.1@3,0,1"},
       [](int32_t x, int32_t y) { return x == y || (x - 3) * (x - 3) + y * y <= 1 ? 255u : 0u; }},
  };
  for (const char* input : {"in8.png", "in16.png"}) {
    for (const auto& c : cases) {
      std::string line = std::string(input) + " ";
      for (const auto& a : c.options) line += a + " ";
      SCOPED_TRACE(line);
      std::vector<std::string> args = {"background-mask"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {"--overwrite", input, "mask.png"});
      const Outcome o = Run(args);
      ASSERT_EQ(o.exitCode, 0) << o.err;
      const Image mask = Get("mask.png");
      // The mask is always 8-bit grey, also for the 16-bit RGBA input, so the model and depth are
      // compared with constants and not with the input's.
      ASSERT_EQ(mask.model(), ColorModel::kGray);
      ASSERT_EQ(mask.depth(), 8);
      ASSERT_EQ(mask.width(), 4);
      ASSERT_EQ(mask.height(), 3);
      for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(mask.Get(x, y, 0), c.expected(x, y)) << x << y;
      }
    }
  }
  const Outcome refused =
      Run({"background-mask", "--keep", "red:0.1", "--layout", "rgba32f", "in8.png", "m.png"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "rawfx: background-mask: only 8 and 16 bits per channel are supported (status 6)\n");
}

// --mask-from-keep confines any effect to the pixels that selective-color would turn grey.
TEST_F(CliTest, MaskFromKeepConfinesAnEffectToTheBackground) {
  PutTable("invert.txt", [](int v) { return 255 - v; });
  // Columns 0 and 2 are red and near red, columns 1 and 3 blue and near blue. "red:0.1" therefore
  // keeps the even columns and leaves the odd ones to the effect, which makes the expected pattern
  // alternate.
  const Image in = Row8({{255, 0, 0, 255}, {0, 0, 255, 255}, {250, 5, 5, 255}, {0, 0, 250, 255}});
  Put("in.png", in);
  // With the class missing, the option must fail with a message that names the class, even though
  // map itself could run. That is checked before the skip, so the test still proves something in
  // such a build.
  if (!Registered("SelectiveColorEffectRaw")) {
    const Outcome o =
        Run({"map", "--table", "invert.txt", "--mask-from-keep", "red:0.1", "in.png", "out.png"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err,
              "rawfx: map: the plugin did not register SelectiveColorEffectRaw, whose background "
              "mask --mask-from-keep needs\n");
    GTEST_SKIP() << "SelectiveColorEffectRaw is not registered by the plugin";
  }
  REQUIRE_CLASS("MapEffectRaw");
  // Zero on the left and 255 on the right. Joined with "red:0.1", column 0 is kept by its colour,
  // column 1 is open in both, and columns 2 and 3 are closed by the file, which gives the second
  // masked row's pattern.
  Put("left.png", Filled(4, 1, ColorModel::kGray, 8,
                         [](int32_t x, int32_t, int) { return x < 2 ? 0u : 255u; }));
  // Under the full mask value the blend gives (255 x source) >> 8.
  auto kept = [](uint32_t v) { return (255 * v) >> 8; };
  const std::vector<std::string> invert = {"map", "--table", "invert.txt"};
  // Every pixel but black mirrored about black onto white: 255 - v, in all four forms.
  const std::vector<std::string> mirror = {"replace-color", "--source",    "black", "--fill",
                                           "white",         "--tolerance", "0",     "--outer-fill",
                                           "--shading"};
  // `inverted` has one entry per column. In the case with "blue:0.1@3,0,0" the radius 0 narrows
  // the colour to column 3, so the equal blue in column 1 is still inverted. The pointers also
  // serve to tell the two effects apart in the loop.
  const struct {
    const std::vector<std::string>* effect;
    std::vector<std::string> options;
    std::vector<bool> inverted;  // per pixel
  } cases[] = {
      {&invert, {"--mask-from-keep", "red:0.1"}, {false, true, false, true}},
      {&invert,
       {"--mask-from-keep", "red:0.1", "--mask-from-keep", "blue:0.1@3,0,0"},
       {false, true, false, false}},
      // With --mask, the file decides where no colour is kept.
      {&invert, {"--mask-from-keep", "red:0.1", "--mask", "left.png"}, {false, true, false, false}},
      {&mirror, {"--mask-from-keep", "red:0.1"}, {false, true, false, true}},
      {&mirror,
       {"--mask-from-keep", "red:0.1", "--in-place", "--async"},
       {false, true, false, true}},
  };
  for (const auto& c : cases) {
    // Comparing the address is enough here, as the cases point at the two vectors declared above.
    // Only the mirror cases need the other class, so the map cases run without it.
    if (c.effect == &mirror && !Registered("ReplaceColorEffectRaw")) continue;
    std::string line = c.effect->front() + " ";
    for (const auto& a : c.options) line += a + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = *c.effect;
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--overwrite", "in.png", "out.png"});
    const Outcome o = Run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const Image out = Get("out.png");
    for (int32_t x = 0; x < 4; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        const uint32_t v = in.Get(x, 0, ch);
        EXPECT_EQ(out.Get(x, 0, ch), c.inverted[x] ? 255 - v : kept(v)) << x << "," << ch;
      }
    }
  }
  // The mask is made by another class than the effect that uses it, so the message has to say
  // which of the two failed: it names the background mask before giving the reason.
  const Outcome refused = Run({"map", "--table", "invert.txt", "--mask-from-keep", "red:0.1",
                               "--layout", "rgba32f", "in.png", "bad.png"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "rawfx: map: the background mask of --mask-from-keep: only 8 and 16 bits per channel "
            "are supported (status 6)\n");
}

TEST_F(CliTest, NoResultOverwritesAFileTheRunReads) {
  REQUIRE_CLASS("MapEffectRaw");
  Put("a.png", PatternImage(6, 4, ColorModel::kRGB, 8));
  Put("m.png", PatternImage(6, 4, ColorModel::kGray, 8));
  PutTable("t.txt", [](int v) { return 255 - v; });
  PutTable("r.txt", [](int v) { return v; });
  std::filesystem::create_directories(dir / "out");
  Put("out/a.png", PatternImage(2, 2, ColorModel::kRGB, 8));
  // The link's target is relative to the folder the link is in. b.png is thus the same file as
  // out/a.png, and a batch that writes out/a.png from a.png would destroy its own second input
  // before reading it.
  std::filesystem::create_symlink("out/a.png", dir / "b.png");  // an earlier result, linked
  // The target out/c.png does not exist yet, so asking whether two existing files are the same
  // cannot reveal this clash: the link has to be followed to a name and compared with the names of
  // the results.
  std::filesystem::create_symlink("out/c.png", dir / "d.png");  // one still to be made
  Put("c.png", PatternImage(3, 3, ColorModel::kRGB, 8));
  // A hard link has neither a target to follow nor a common name. That m-link.png and m.png are
  // one file can be seen from their identity in the file system alone.
  std::filesystem::create_hard_link(dir / "m.png", dir / "m-link.png");
  // Several of these outputs exist, and the messages are still about overwriting an input, mask or
  // table. That check therefore has to win over the general refusal of a file already there, which
  // --overwrite could lift.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"map", "--table", "t.txt", "--mask", "m.png", "a.png", "m.png"},
       "the result would overwrite the mask 'm.png'"},
      {{"map", "--table", "t.txt", "--mask", "m.png", "a.png", "m-link.png"},
       "the result would overwrite the mask 'm.png'"},
      {{"map", "--table", "t.txt", "a.png", "t.txt"}, "would overwrite the table 't.txt'"},
      {{"map", "--red", "r.txt", "--green", "t.txt", "--blue", "t.txt", "a.png", "r.txt"},
       "would overwrite the table 'r.txt'"},
      {{"map", "--table", "t.txt", "-o", "out", "a.png", "b.png"},
       "the result 'out/a.png' would overwrite the input 'b.png'"},
      {{"map", "--table", "t.txt", "-o", "out", "c.png", "d.png"},
       "the result 'out/c.png' would overwrite the input 'd.png'"},
      {{"map", "--table", "t.txt", "--mask", "out/a.png", "-o", "out", "a.png"},
       "the result 'out/a.png' would overwrite the mask 'out/a.png'"},
  };
  // The bytes are taken before the first case and compared after each one, so the case that did
  // the damage is the one that is reported.
  const auto mask = ReadBytes(dir / "m.png"), table = ReadBytes(dir / "t.txt"),
             earlier = ReadBytes(dir / "out/a.png");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(ReadBytes(dir / "m.png"), mask);
    EXPECT_EQ(ReadBytes(dir / "t.txt"), table);
    EXPECT_EQ(ReadBytes(dir / "out/a.png"), earlier);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/c.png"));
  }
}

// As root every file is writable, so the tool runs as nobody: a read-only output, and one in a
// read-only folder (where no temporary file can be made), stay as they were.
TEST_F(CliTest, AnOutputThatCannotBeReplacedStaysAsItWas) {
  REQUIRE_CLASS("ExposureEffectRaw");
  // The effective user decides, since setpriv needs root to change the user, and as any other user
  // the chmod below could be set up but not tested this way. command -v is a shell builtin that
  // answers by its exit status, so nothing is run.
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and setpriv(1) to run the tool as another user";
  }
  namespace fs = std::filesystem;
  Put("in.png", PatternImage(5, 5, ColorModel::kRGB, 8));
  fs::create_directories(dir / "locked");
  Put("locked/keep.png", PatternImage(3, 3, ColorModel::kRGB, 8));
  Put("keep.png", PatternImage(3, 3, ColorModel::kRGB, 8));
  // The scratch folder must be open to others, or the tool could not even enter it. For keep.png
  // this also means that a temporary file could be made beside it, so what stands in the way there
  // is the mode of the file itself.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / "in.png", fs::perms::owner_all | fs::perms::others_read);
  fs::permissions(dir / "keep.png", fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(dir / "locked/keep.png", fs::perms::all);
  // Others may list and enter the folder but not write in it. The file inside is writable to all,
  // so this is the opposite case to the one above: the folder blocks and not the file.
  fs::permissions(dir / "locked",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const auto before = ReadBytes(dir / "keep.png");
  for (const char* output : {"keep.png", "locked/keep.png"}) {
    SCOPED_TRACE(output);
    // Built by hand and not through Run. The shell, still root, opens .stderr and changes the
    // folder, and setpriv drops the rights just before it starts the tool. 65534 is the customary
    // number of the user nobody, and --clear-groups takes root's groups away as well.
    const std::string command = "cd " + Quote(dir.path().string()) +
                                " && setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                Quote(RAWFX_CLI) + " exposure --overwrite in.png " + output +
                                " >/dev/null 2>.stderr </dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    const auto err = ReadBytes(dir / ".stderr");
    EXPECT_NE(std::string(err.begin(), err.end())
                  .find("cannot write '" + std::string(output) + "': permission denied"),
              std::string::npos)
        << std::string(err.begin(), err.end());
    EXPECT_EQ(ReadBytes(dir / output), before);
  }
  // The folder must hold the one file it had: a failed write may not leave a temporary file
  // behind. With a single expected name the order in which the iterator lists the entries does not
  // matter.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "locked")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"keep.png"});
}

TEST_F(CliTest, TheOutputTypeComesFromItsExtensionOrFormatAndUnknownOnesAreRefused) {
  REQUIRE_CLASS("ExposureEffectRaw");
  Put("in.png", PatternImage(4, 4, ColorModel::kRGB, 16));
  // All of these are decided by the command line alone, hence status 2 throughout. "out.png.bak"
  // shows that the last extension counts, and the unknown --format is refused even though the
  // output's name would be fine.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"exposure", "in.png", "out.bmp"},
       "cannot write 'out.bmp': '.bmp' is no image type rawfx writes; name it .png, .jpg, .tif "
       "or .webp, or choose one with --format"},
      {{"exposure", "in.png", "out"}, "cannot write 'out': the name has no extension"},
      {{"exposure", "in.png", "out.png.bak"}, "'.bak' is no image type rawfx writes"},
      {{"exposure", "--format", "gif", "in.png", "out.png"},
       "unknown --format 'gif'; choose png, jpeg (jpg), tiff (tif), webp"},
      {{"exposure", "--depth", "16", "in.png", "out.jpg"},
       "--depth 16: JPEG holds 8 bits per channel; write PNG or TIFF for 16 bits"},
      {{"exposure", "--depth", "12", "in.png", "out.png"}, "--depth expects 8 or 16, not '12'"},
      {{"exposure", "--quality", "0", "in.png", "out.jpg"},
       "--quality expects a whole number from 1 to 100"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bmp"));

  // The same result in every lossless type; JPEG gets 8 bits and no alpha, with a note.
  ASSERT_EQ(Run({"exposure", "in.png", "ref.png"}).exitCode, 0);
  // A 16-bit result, as the input is 16-bit. It serves as the reference for the lossless types
  // here and for the shape of the piped image further down.
  Image ref = Get("ref.png");
  // The capitals show that extensions are read without regard to case. ReadImage finds the format
  // by itself, so the comparison is one of pixels, whatever file they were in.
  for (const char* name : {"OUT.PNG", "out.tif", "out.TIFF"}) {
    SCOPED_TRACE(name);
    const Outcome o = Run({"exposure", "in.png", name});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    Image image;
    std::string error;
    ASSERT_TRUE(rawcli::ReadImage(dir / name, &image, &error)) << error;
    EXPECT_TRUE(image == ref);
  }
  Outcome o = Run({"exposure", "in.png", "out.jpg"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.err.find("note: JPEG holds 8 bits per channel: the 16-bit result is written at 8"),
            std::string::npos)
      << o.err;
  // The conversion to 8 bits was asked for, so it happens without a word, where the JPEG above,
  // which could not hold 16 bits, has to come with a note.
  o = Run({"exposure", "--depth", "8", "in.png", "eight.png"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(Get("eight.png").depth(), 8);
  EXPECT_EQ(o.err, "");

  // --format names the type of standard output, and of a file whatever its name.
  o = Run({"exposure", "--format", "tiff", "in.png", "-"}, "/dev/null", "piped.tif");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // The first byte of a little-endian TIFF's "II" mark. A PNG would begin with 0x89, so one byte
  // is enough to see that --format took effect where no file name could.
  EXPECT_EQ(ReadBytes(dir / "piped.tif")[0], 'I');
  // Standard input has no name either, so the tool has to tell from the first bytes that this is a
  // TIFF. The output's type comes from back.png as usual.
  o = Run({"exposure", "-", "back.png"}, "piped.tif");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(Get("back.png").SameShape(ref));
  o = Run({"exposure", "--format", "webp", "in.png", "-"}, "/dev/null", "piped.webp");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadBytes(dir / "piped.webp").data()), 4),
            "RIFF");

  // In a batch the names come from the inputs, with the extension of --format if given.
  std::filesystem::copy_file(dir / "in.png", dir / "in.bmp");
  // in.bmp holds PNG data and can be read; it is the name of its result that cannot be written.
  // in.png would have worked, and it too must be missing afterwards, as the names of a whole batch
  // are checked before its first file is written.
  const Outcome batch = Run({"exposure", "-o", "out", "in.png", "in.bmp"});
  EXPECT_EQ(batch.exitCode, 2);
  EXPECT_NE(batch.err.find("cannot write 'out/in.bmp': '.bmp' is no image type"), std::string::npos)
      << batch.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out/in.png"));
  // With one extension for all results, in.png and in.bmp both lead to out/in.tif. The clash is
  // therefore looked for among the finished names and not among the inputs' names.
  EXPECT_NE(Run({"exposure", "-o", "out", "--format", "tif", "in.png", "in.bmp"})
                .err.find("would both be written to 'out/in.tif'"),
            std::string::npos);
  ASSERT_EQ(Run({"exposure", "-o", "out", "--format", "tif", "in.bmp"}).exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "out/in.tif"));
}

// The colour profile and text of the input reach every output type that can hold them.
TEST_F(CliTest, TheProfileAndTextPassThroughEveryFormat) {
  REQUIRE_CLASS("ExposureEffectRaw");
  ASSERT_TRUE(WriteDecoratedPng(dir / "in.png", PatternImage(9, 4, ColorModel::kRGB, 8)));
  for (const char* name : {"out.png", "out.tif", "out.jpg", "out.webp"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run({"exposure", "in.png", name}).exitCode, 0);
    Image image;
    rawcli::PngMetadata metadata;
    std::string error;
    ASSERT_TRUE(rawcli::ReadImage(dir / name, &image, &error, &metadata)) << error;
    // An ASSERT, since the next line reads through the optional, which must hold a value for that.
    ASSERT_TRUE(metadata.icc.has_value());
    EXPECT_EQ(metadata.icc->profile, SmallIccProfile());
    // The profile is expected in all four formats, the text in PNG and TIFF. The comparison below
    // is one of booleans, so text that turned up in the JPEG or WebP would fail as well.
    const bool textKept = std::string(name) == "out.png" || std::string(name) == "out.tif";
    bool described = false;
    for (const auto& text : metadata.texts) described |= text.key == "Description";
    EXPECT_EQ(described, textKept);
  }
}

// What a lossless WebP holds comes back whole from a run that writes WebP without being asked
// for a quality, through one effect and through a chain, the colour under fully transparent
// pixels included; a lossy input stays lossy.
TEST_F(CliTest, ALosslessWebpInputStaysLosslessByDefault) {
  REQUIRE_CLASS("MapEffectRaw");
  Image hidden = PatternImage(33, 21, ColorModel::kRGBA, 8);
  for (int32_t y = 0; y < hidden.height(); ++y) {
    for (int32_t x = 0; x < hidden.width(); ++x) {
      // Sets alpha to zero on every third diagonal and leaves the colour as it was. An encoder is
      // free to change colour that cannot be seen unless it is told not to, so these pixels show
      // whether the result is exact in the strict sense.
      if ((x + y) % 3 == 0) hidden.Set(x, y, 3, 0);
    }
  }
  // The two inputs are written by the library with a stated quality: 100 yields the lossless file,
  // 80 the lossy one. Without a --quality, the tool has to tell them apart by reading them.
  for (const auto& [name, quality] : {std::pair{"lossless.webp", 100}, {"lossy.webp", 80}}) {
    rawcli::ImageWriteOptions options;
    options.format = rawcli::FileFormat::kWebp;
    options.quality = quality;
    std::string error;
    ASSERT_TRUE(rawcli::WriteImage(dir / name, hidden, &error, options)) << error;
  }
  Put("in.png", hidden);
  PutTable("same.txt", [](int v) { return v; });
  struct Case {
    std::vector<std::string> args;
    const char* output;
    bool lossless;
  };
  // The table used is the identity, so the effect changes nothing and any difference comes from
  // reading or writing. The cases go through a single output, a chain and a batch, as each has to
  // pass the property of the input on to the writer.
  const Case kCases[] = {
      {{"map", "--table", "same.txt", "lossless.webp", "a.webp"}, "a.webp", true},
      {{"chain", "lossless.webp", "b.webp", "map", "--table", "same.txt"}, "b.webp", true},
      {{"map", "--table", "same.txt", "-o", "out", "lossless.webp"}, "out/lossless.webp", true},
      {{"map", "--table", "same.txt", "lossy.webp", "c.webp"}, "c.webp", false},
      // Other formats keep WebP's documented default, quality 80.
      {{"map", "--table", "same.txt", "in.png", "d.webp"}, "d.webp", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.output);
    const Outcome o = Run(c.args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    Image back;
    rawcli::ReadReport report;
    std::string error;
    ASSERT_TRUE(rawcli::ReadImage(dir / c.output, &back, &error, nullptr, &report)) << error;
    // The report is taken from the finished file and not from what the tool says. Pixels are
    // compared for the lossless results alone, because a lossy file cannot be expected to match.
    EXPECT_EQ(report.lossless, c.lossless);
    if (c.lossless) {
      EXPECT_TRUE(back == hidden);
    }
  }
}

TEST_F(CliTest, ADashReadsStandardInputAndWritesStandardOutput) {
  REQUIRE_CLASS("ExposureEffectRaw");
  Put("in.png", rawcli::MakeSample(40, 30, 16));
  ASSERT_EQ(Run({"exposure", "--exposure", "2", "in.png", "ref.png"}).exitCode, 0);
  Outcome o = Run({"exposure", "--exposure", "2", "-", "from-stdin.png"}, "in.png");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(Get("from-stdin.png") == Get("ref.png"));
  o = Run({"exposure", "--exposure", "2", "in.png", "-"}, "/dev/null", "to-stdout.png");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(Get("to-stdout.png") == Get("ref.png"));
  // Both ends at once: the shell feeds in.png to the tool and collects both.png. The result must
  // be a clean image, so no message may find its way to standard output.
  o = Run({"exposure", "--exposure", "2", "-", "-"}, "in.png", "both.png");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(Get("both.png") == Get("ref.png"));

  // /dev/null ends at once, so the tool sees an empty input. That is a failure of the data and
  // ends with 1, while the combinations below contradict themselves and end with 2.
  o = Run({"exposure", "-", "out.png"}, "/dev/null");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("rawfx: exposure: cannot read standard input: the file is empty"),
            std::string::npos)
      << o.err;
  // A dash names one stream, which can be used for one purpose: a batch needs names for its
  // results, --time would mix its text into the image, and an image and a mask cannot both be read
  // from the same input.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"exposure", "-o", "out", "in.png", "-"}, "'-' (standard input) cannot be used with -o"},
      {{"exposure", "--time", "in.png", "-"}, "--time prints on standard output"},
      {{"exposure", "--mask", "-", "-", "out.png"}, "standard input can be read only once"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    o = Run(c.args, "in.png");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }

  // PNG data is never sent to a terminal nor waited for from one; script(1) gives the tool a
  // terminal as its standard input and output.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  for (const auto& [args, message] :
       {std::pair{"exposure in.png -", "standard output is a terminal"},
        std::pair{"exposure - out.png", "standard input is a terminal"}}) {
    SCOPED_TRACE(args);
    // Quoted twice because two shells read it: the outer one started by std::system, and the one
    // that script starts for its -c argument. -q drops script's own messages, -e passes on the
    // status of the command, and /dev/null takes the typescript.
    const std::string command = "cd " + Quote(dir.path().string()) + " && script -qec " +
                                Quote(Quote(RAWFX_CLI) + " " + args) +
                                " /dev/null >.tty 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    const auto tty = ReadBytes(dir / ".tty");
    EXPECT_NE(std::string(tty.begin(), tty.end()).find(message), std::string::npos);
  }
}

TEST_F(CliTest, AFailingStandardOutputFailsTheRun) {
  Put("in.png", PatternImage(4, 4, ColorModel::kRGB, 8));
  // Writing to /dev/full fails with "no space left on device". The listing is short enough to wait
  // in a buffer, so the tool has to look at the result of flushing it at the end, or it would
  // report success for output that was lost.
  Outcome o = Run({"info", "in.png"}, "/dev/null", "/dev/full");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("rawfx: cannot write to standard output: no space left on device"),
            std::string::npos)
      << o.err;
  o = Run({"--help"}, "/dev/null", "/dev/full");
  EXPECT_EQ(o.exitCode, 1);
  if (Registered("ExposureEffectRaw")) {
    // Image data takes another way out than text, with its own message. The reason after the colon
    // is left open here.
    o = Run({"exposure", "in.png", "-"}, "/dev/null", "/dev/full");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("cannot write standard output: "), std::string::npos) << o.err;
  }
}

TEST_F(CliTest, InfoReadsOnlyTheHeader) {
  // The file declares 8192 x 8192 pixels of four 16-bit channels, 512 MiB once decoded, but holds
  // none of them. `info` can succeed only if it stops after the header.
  WriteBytes(dir / "h.png", HugeHeaderPng());
  const Outcome o = Run({"info", "h.png"});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.out.find("h.png\n  format      PNG\n  size        8192 x 8192 pixels\n"
                       "  depth       16 bits per channel\n"
                       "  layout      RGBA (loads as the companion's RGBA16)\n"),
            std::string::npos)
      << o.out;
}

// Under a limit on memory the large image cannot be allocated: that file is reported and the
// batch goes on.
// One file too large for the memory the run may use fails alone: what it took is given back,
// so the files after it, and libvips' worker threads for them, still find room. The PNG
// declares more than the limit and fails as it is read; the JPEG is read (one copy) and fails
// when the second copy is made.
TEST_F(CliTest, OutOfMemoryOnOneFileFailsOnlyThatFile) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  // 400000 KiB are about 410 million bytes of address space. The PNG needs 537 million for its
  // pixels alone. One copy of the JPEG takes 8192 x 8192 x 3 = 201 million, so a second copy
  // leaves under 8 million for the program and everything else.
  const std::string limit = "ulimit -v 400000";
  // The parentheses keep the limit in a subshell. The probe asks for the version, which needs no
  // image memory, so if that fails the limit is too low for the program itself and the test can
  // say nothing.
  const std::string probe = "(" + limit + " && " + Quote(RAWFX_CLI) + " --version) >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) {
    GTEST_SKIP() << "rawfx cannot start under '" << limit << "' (a sanitizer build)";
  }
  WriteBytes(dir / "h.png", HugeHeaderPng());
  std::string error;
  ASSERT_TRUE(rawcli::WriteImage(dir / "big.jpg", Image(8192, 8192, ColorModel::kRGB, 8), &error,
                                 {.format = rawcli::FileFormat::kJpeg}))
      << error;
  const Image small = PatternImage(6, 4, ColorModel::kRGB, 8);
  // `huge` is the file that must fail and `format` the type of the small files after it. The large
  // JPEG is paired with three types, because each has its own decoder and encoder that must find
  // memory again.
  const struct {
    const char* huge;
    rawcli::FileFormat format;
  } cases[] = {{"h.png", rawcli::FileFormat::kPng},
               {"big.jpg", rawcli::FileFormat::kJpeg},
               {"big.jpg", rawcli::FileFormat::kTiff},
               {"big.jpg", rawcli::FileFormat::kWebp}};
  for (const auto& c : cases) {
    const std::string extension = rawcli::ExtensionOf(c.format);
    SCOPED_TRACE(std::string(c.huge) + " then " + extension);
    std::vector<std::string> smalls;
    for (const char* stem : {"a", "b", "c"}) {
      smalls.push_back(stem + extension);
      ASSERT_TRUE(rawcli::WriteImage(dir / smalls.back(), small, &error,
                                     {.format = c.format, .quality = 100}))
          << error;
    }
    const std::string alone = "alone-" + extension.substr(1), out = "out-" + extension.substr(1);
    std::vector<std::string> args = {"equalize", "-o", alone};
    args.insert(args.end(), smalls.begin(), smalls.end());
    // A control run with the small files alone. If they do not fit under the limit by themselves,
    // a failure in the run with the large file would not show that memory had been held back, so
    // the test is skipped.
    const Outcome fits = Run(args, "/dev/null", ".stdout", limit);
    if (fits.exitCode != 0) {
      GTEST_SKIP() << "the small files alone do not fit under '" << limit
                   << "' on this machine (one thread stack for each core): " << fits.err;
    }
    // The large file comes first on purpose: the three small ones can then be written only if the
    // memory it took was given back.
    args = {"equalize", "-o", out, c.huge};
    args.insert(args.end(), smalls.begin(), smalls.end());
    const Outcome o = Run(args, "/dev/null", ".stdout", limit);
    EXPECT_EQ(o.exitCode, 1);
    // Where the JPEG fails (reading, the bitmap, the result) depends on the machine.
    EXPECT_NE(o.err.find(c.huge), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / out / c.huge));
    // Three of four: the large file counts as attempted but not as written. Together with the
    // check of each file below, this shows that the batch neither stopped early nor lost count.
    EXPECT_NE(o.err.find("rawfx: equalize: 3 of 4 files written to " + out + "\n"),
              std::string::npos)
        << o.err;
    for (const std::string& name : smalls) {
      EXPECT_TRUE(std::filesystem::exists(dir.path() / out / name)) << name << "\n" << o.err;
    }
  }
}

// The first bytes of an 8-bit RGB PNG of any declared size: the header, and the start of a
// data chunk that never arrives.
std::vector<uint8_t> HeaderOnlyPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = HugeHeaderPng();
  // The width is at bytes 16 to 19 and the height at 20 to 23 of a PNG, highest byte first. 11648
  // is 2D80 in hexadecimal, so its bytes become 00 00 2D 80.
  for (int i = 0; i < 4; ++i) {
    file[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    file[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  file[24] = 8;  // bits per channel
  file[25] = 2;  // RGB
  // The checksum covers the chunk's type and its 13 bytes of data, 17 bytes from offset 12, and so
  // has to be made again after the changes. It is stored at offset 29, right behind them, also
  // with the highest byte first.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + 12, 17));
  for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return file;
}

// A small JPEG whose frame header declares width x height: libjpeg reads the header as it is.
std::vector<uint8_t> JpegDeclaring(const std::string& path, uint16_t width, uint16_t height) {
  std::string error;
  EXPECT_TRUE(rawcli::WriteImage(path, PatternImage(8, 8, ColorModel::kRGB, 8), &error,
                                 {.format = rawcli::FileFormat::kJpeg}))
      << error;
  std::vector<uint8_t> file = ReadBytes(path);
  // Starts behind the two-byte start mark and looks for FF C0. The bound keeps all the bytes that
  // are written below, up to i + 8, inside the file.
  for (size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {  // baseline frame: length, precision, H, W
      // After the marker come two bytes of length and one of precision, so the height is at i + 5
      // and the width at i + 7, each in two bytes. 30000 is 7530 in hexadecimal and is stored as
      // 75 30. The picture data still describe 8 x 8 pixels.
      file[i + 5] = static_cast<uint8_t>(height >> 8);
      file[i + 6] = static_cast<uint8_t>(height);
      file[i + 7] = static_cast<uint8_t>(width >> 8);
      file[i + 8] = static_cast<uint8_t>(width);
      return file;
    }
  }
  ADD_FAILURE() << "no frame header in the JPEG";
  return file;
}

// Like Outcome, but without standard output, which is discarded, and with the highest amount of
// resident memory in KiB. peakKb stays 0 if nothing was measured.
struct Bounded {
  int exitCode = -1;  // -1: killed by a signal (the CPU limit)
  std::string err;
  long peakKb = 0;
};

// Runs rawfx in `folder` with at most `cpuSeconds` of processor time, and measures its peak
// resident memory through peak_rss.cpp (a limit on address space cannot be used: sanitizers
// reserve terabytes).
Bounded RunBounded(const std::filesystem::path& folder, const std::vector<std::string>& args,
                   int cpuSeconds) {
  const std::string errPath = (folder / ".stderr").string();
  const std::string peakPath = (folder / ".peak").string();
  // A leftover measurement from an earlier call in the same folder would otherwise be taken for
  // this run's if the helper did not get as far as writing one.
  std::filesystem::remove(peakPath);
  const pid_t child = fork();
  if (child == 0) {
    // The first number is the soft limit, the second the hard one. Limits survive execv and pass
    // to child processes, so setting them here also bounds the tool that the helper starts.
    // Processor time is counted, so a busy machine does not use it up.
    const rlimit cpu = {static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds)};
    const int devNull = open("/dev/null", O_RDWR);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0 || devNull < 0 || err < 0 ||
        dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(err, 2) < 0) {
      // _exit and not exit: the child is a copy of the test program, and exit would run its
      // cleanup handlers and flush its copied output buffers a second time. 127 matches none of
      // the statuses the tests expect from the tool.
      _exit(127);
    }
    // The helper gets the file for its measurement and then the command to run. The pointers lead
    // into strings that live until execv replaces the process, and the list has to end with a null
    // pointer. execv takes non-const pointers but does not write through them.
    std::vector<char*> argv = {const_cast<char*>("peak_rss"), const_cast<char*>(peakPath.c_str()),
                               const_cast<char*>(RAWFX_CLI)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(RAWFX_PEAK_RSS, argv.data());
    // Reached only if execv failed, since on success it does not return.
    _exit(127);
  }
  Bounded outcome;
  int status = 0;
  // Both ways of failing end here: fork gave no child, or waiting for it did not return it. The
  // default outcome, with -1 as its code, then also fails the caller's comparison.
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "cannot run rawfx";
    return outcome;
  }
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<uint8_t> peak = ReadBytes(peakPath);
  // The leading 0 lets std::stol read an empty file as 0, where an empty string would make it
  // throw. In front of a number it changes nothing: "051200" is still read in base ten.
  outcome.peakKb = std::stol("0" + std::string(peak.begin(), peak.end()));
  const std::vector<uint8_t> err = ReadBytes(errPath);
  outcome.err.assign(err.begin(), err.end());
  return outcome;
}

// A header is judged before any pixel memory is used: one beyond the limit is refused at once,
// and one within it (a 100-megapixel camera frame) costs only the bytes the file holds.
TEST_F(CliTest, HugeDeclaredSizesAreJudgedOnTheHeaderInBoundedMemory) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  WriteBytes(dir / "huge.png", HeaderOnlyPng(32768, 32768));
  WriteBytes(dir / "huge.jpg", JpegDeclaring(dir / "huge.jpg", 30000, 30000));
  WriteBytes(dir / "camera.png", HeaderOnlyPng(11648, 8736));
  // The default limit is 268.4 million pixels. 32768 x 32768 and 30000 x 30000 exceed it. The
  // camera frame has 11648 x 8736 = 101.8 million and passes, so it fails later, for its missing
  // pixels, unless --max-pixels 100M lowers the limit below it.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"equalize", "huge.png", "o1.png"},
       "cannot read 'huge.png': the image is 32768 x 32768 pixels, 1073.7 million in all; rawfx "
       "accepts at most 268.4 million pixels (--max-pixels N sets another limit)\n"},
      {{"equalize", "huge.jpg", "o2.jpg"},
       "cannot read 'huge.jpg': the image is 30000 x 30000 pixels, 900 million in all; rawfx "
       "accepts at most 268.4 million pixels (--max-pixels N sets another limit)\n"},
      // Within the default, so what stops it is that the pixels never come.
      {{"equalize", "camera.png", "o3.png"}, "cannot read 'camera.png': the file ends early"},
      {{"equalize", "--max-pixels", "100M", "camera.png", "o5.png"},
       "cannot read 'camera.png': the image is 11648 x 8736 pixels, 101.8 million in all; rawfx "
       "accepts at most 100 million pixels (--max-pixels N sets another limit)\n"},
  };
  // Far below any copy of the declared images (305 MB for the camera frame), far above what
  // the tool itself takes, sanitizer or not.
  constexpr long kPeakKb = 250 * 1024;
  for (const auto& c : cases) {
    // The input is the last argument but one in each case, with or without --max-pixels in front.
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    const Bounded o = RunBounded(dir.path(), c.args, 20);
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // For the camera frame the complaint about its size may appear only under the lowered limit.
    // In the other cases its absence is expected, which keeps the default limit from being
    // tightened unnoticed.
    EXPECT_EQ(o.err.find("pixels, 101.8 million in all") == std::string::npos,
              c.args[1] != "--max-pixels")
        << o.err;
    EXPECT_LT(o.peakKb, kPeakKb);
  }
}

// --max-pixels sets the limit for the whole run, the inputs' and the mask's, in a single
// command and in a chain, where a step cannot take it.
TEST_F(CliTest, MaxPixelsRaisesOrLowersTheLimitForTheWholeRun) {
  for (const char* cls : {"EqualizeEffectRaw", "ExposureEffectRaw"}) {
    if (!Registered(cls)) GTEST_SKIP() << cls << " is not registered by the plugin";
  }
  Put("in.png", PatternImage(4, 3, ColorModel::kRGB, 8));
  Put("mask.png", PatternImage(5, 3, ColorModel::kGray, 8));
  // The limit is inclusive: the image has 4 x 3 = 12 pixels, so 12 lets it through and 11 does
  // not. Small counts are printed in full, where the large ones of the test above are given in
  // millions.
  const std::string refused =
      "the image is 4 x 3 pixels, 12 in all; rawfx accepts at most 11 pixels (--max-pixels N "
      "sets another limit)\n";
  const std::string badValue =
      "--max-pixels expects a number of pixels from 1 to 1073741824 (32768 x 32768), written "
      "out or with K, M or G for thousands, millions or billions (like 300M), not ";
  // Every case has its own output name, so no --overwrite is needed and a file found afterwards
  // can only come from its own case. `expected` changes its meaning with the exit code.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string expected;  // exit 0: the file written; else a line of stderr
  } cases[] = {
      {{"equalize", "in.png", "o1.png"}, 0, "o1.png"},
      {{"equalize", "--max-pixels", "12", "in.png", "o2.png"}, 0, "o2.png"},
      {{"equalize", "--max-pixels", "11", "in.png", "o3.png"},
       1,
       "rawfx: equalize: cannot read 'in.png': " + refused},
      {{"equalize", "--max-pixels=11", "-o", "out", "in.png"},
       1,
       "rawfx: equalize: cannot read 'in.png': " + refused},
      {{"equalize", "--max-pixels", "12", "--mask", "mask.png", "in.png", "o4.png"},
       1,
       "rawfx: equalize: the mask: cannot read 'mask.png': the image is 5 x 3 pixels, 15 in all; "
       "rawfx "
       "accepts at most 12 pixels (--max-pixels N sets another limit)\n"},
      {{"chain", "in.png", "o5.png", "equalize", ":", "exposure"}, 0, "o5.png"},
      {{"chain", "--max-pixels", "11", "in.png", "o6.png", "equalize", ":", "exposure"},
       1,
       "rawfx: chain: cannot read 'in.png': " + refused},
      {{"chain", "in.png", "o7.png", "equalize", ":", "exposure", "--max-pixels", "11"},
       2,
       "rawfx: chain: step 2 (exposure): the step 'exposure' cannot take --max-pixels: it "
       "applies to the whole chain (put it before the files)\n"},
      {{"equalize", "--max-pixels", "0", "in.png", "o8.png"},
       2,
       "rawfx: equalize: " + badValue + "'0'\n"},
      {{"chain", "--max-pixels", "lots", "in.png", "o9.png", "equalize"},
       2,
       "rawfx: chain: " + badValue + "'lots'\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
    if (c.exitCode == 0) {
      // A limit that the image keeps to must not cause a word: the option is silent when it has
      // nothing to refuse.
      EXPECT_EQ(o.err, "");
      EXPECT_TRUE(Get(c.expected).SameShape(Get("in.png")));
    } else {
      EXPECT_NE(o.err.find(c.expected), std::string::npos) << o.err;
    }
  }
}

// The longest side the tool admits fits every later stage: the companion's bitmap, its 32-bit
// row stride at the widest layout (16-bit RGBA), and the way back to a file.
TEST_F(CliTest, TheLongestSideRunsAtTheWidestLayout) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  // One row of this image takes 32768 x 4 x 2 = 262144 bytes at the widest layout. Two rows are
  // enough, as it is the side and the stride that are put to the test and not the number of
  // pixels.
  Put("wide.png", PatternImage(32768, 2, ColorModel::kRGBA, 16));
  Put("tall.png", PatternImage(2, 32768, ColorModel::kGray, 8));
  Put("wider.png", PatternImage(32769, 1, ColorModel::kGray, 8));
  for (const char* name : {"wide.png", "tall.png"}) {
    SCOPED_TRACE(name);
    const Outcome o = Run({"equalize", name, std::string("out-") + name});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(Get(std::string("out-") + name).SameShape(Get(name)));
  }
  // The pixel limit is raised far beyond the 32769 pixels of this image, so what refuses it must
  // be the separate limit on the length of a side. The message accordingly offers no option to
  // change it.
  const Outcome o = Run({"equalize", "--max-pixels", "1G", "wider.png", "out-wider.png"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err,
            "rawfx: equalize: cannot read 'wider.png': the image is 32769 x 1 pixels; rawfx "
            "accepts at most 32768 pixels a side\n");
}

TEST_F(CliTest, TheOutputKeepsTheInputsMetadataAndCompressionIsAChoice) {
  REQUIRE_CLASS("ExposureEffectRaw");
  const Image card = rawcli::MakeSample(64, 48, 8);
  ASSERT_TRUE(WriteDecoratedPng(dir / "in.png", card));
  // The description of the input's chunks is the reference, and the check for iCCP makes sure that
  // it is not trivially short: comparing two descriptions without a profile would prove nothing.
  const std::string chunks = DescribeChunks(dir / "in.png");
  ASSERT_NE(chunks.find("iCCP"), std::string::npos) << chunks;
  ASSERT_EQ(Run({"exposure", "in.png", "out.png"}).exitCode, 0);
  EXPECT_EQ(DescribeChunks(dir / "out.png"), chunks);
  // Guards the comparison of metadata: a tool that merely copied the file would pass that, but not
  // this.
  EXPECT_FALSE(Get("out.png") == card);  // the pixels did change
  ASSERT_EQ(Run({"exposure", "-o", "batch", "in.png"}).exitCode, 0);
  EXPECT_EQ(DescribeChunks(dir / "batch/in.png"), chunks);

  ASSERT_EQ(Run({"exposure", "--compression", "0", "in.png", "stored.png"}).exitCode, 0);
  ASSERT_EQ(Run({"exposure", "--compression", "9", "in.png", "small.png"}).exitCode, 0);
  EXPECT_TRUE(Get("stored.png") == Get("small.png"));
  // Level 0 stores the samples without compressing them, and the filter byte of each row and the
  // chunk framing come on top, so the file is larger than the raw samples. Level 9 has to get
  // below them. The pixels are equal at both levels.
  EXPECT_GT(ReadBytes(dir / "stored.png").size(), card.bytes().size());
  EXPECT_LT(ReadBytes(dir / "small.png").size(), card.bytes().size());
  const Outcome o = Run({"exposure", "--compression", "10", "in.png", "x.png"});
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.err.find("--compression expects a whole number from 0 to 9"), std::string::npos);
}

// A chain holds each step's result in memory and hands it to the next step: the result must be
// the file that the same steps give when run one by one through files, whatever each step's
// mask, layout, operation form or change of image shape.
TEST_F(CliTest, AChainEqualsItsStepsRunOneByOne) {
  // A loop with a direct GTEST_SKIP, as REQUIRE_CLASS needs a literal. All six classes are
  // required at once because the cases combine them freely.
  for (const char* cls : {"EqualizeEffectRaw", "ExposureEffectRaw", "RankOrderEffectRaw",
                          "MapEffectRaw", "GainEffectRaw", "SelectiveColorEffectRaw"}) {
    if (!Registered(cls)) GTEST_SKIP() << cls << " is not registered by the plugin";
  }
  Put("rgba8.png", PatternImage(17, 11, ColorModel::kRGBA, 8));
  Put("rgb16.png", PatternImage(9, 13, ColorModel::kRGB, 16));
  // x * y runs from 0 to 16 x 10 = 160, so the mask has many partial values and the blend has to
  // give the same rounding in a chain as through files. It is as large as rgba8.png, the input it
  // is used with.
  Put("mask.png", Filled(17, 11, ColorModel::kGray, 8,
                         [](int32_t x, int32_t y, int) { return static_cast<uint32_t>(x * y); }));
  PutTable("invert.txt", [](int v) { return 255 - v; });
  using Steps = std::vector<std::vector<std::string>>;
  // The cases cover steps that change the depth or model of the image, steps with masks, layouts
  // given for one step or for the whole chain, and the operation forms. Each is written as its
  // list of steps, from which the loop builds both ways of running it.
  const struct {
    const char* input;
    std::vector<std::string> chainOptions;  // and the same given to every step run alone
    Steps steps;
  } cases[] = {
      {"rgba8.png",
       {},
       {{"equalize"}, {"exposure", "--exposure", "2"}, {"rank-order", "--type", "median"}}},
      {"rgb16.png",
       {},
       {{"equalize", "--async"}, {"exposure", "--exposure", "2", "--in-place"}, {"rank-order"}}},
      {"rgba8.png",
       {},
       {{"map", "--table", "invert.txt", "--mask", "mask.png"},
        {"gain", "--gain", "0.3", "--in-place", "--async", "--mask", "mask.png",
         "--mask-inverted"}}},
      {"rgba8.png",
       {},
       {{"exposure", "--exposure", "3", "--mask-from-keep", "#808080:0.3"},
        {"rank-order", "--type", "max", "--layout", "bgra"}}},
      {"rgb16.png", {"--layout", "argb"}, {{"equalize"}, {"gain", "--bias", "0.7"}}},
      // The mask is an 8-bit grey image: the next step works on that.
      {"rgba8.png",
       {},
       {{"background-mask", "--keep", "#808080:0.3"}, {"rank-order", "--type", "min"}}},
  };
  for (const auto& c : cases) {
    // Both ways are built side by side. The chain collects all steps in one command, with ":"
    // between them and its own options before the files. The single runs each read the file that
    // the one before wrote: step0.png, step1.png and so on.
    std::vector<std::string> chain = {"chain"};
    chain.insert(chain.end(), c.chainOptions.begin(), c.chainOptions.end());
    chain.insert(chain.end(), {"--overwrite", c.input, "chained.png"});
    std::string source = c.input;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      if (i > 0) chain.push_back(":");
      chain.insert(chain.end(), c.steps[i].begin(), c.steps[i].end());
      std::vector<std::string> alone = c.steps[i];
      // An option of the chain applies to all its steps, so a step run alone has to be given it
      // too.
      alone.insert(alone.end(), c.chainOptions.begin(), c.chainOptions.end());
      const std::string result = "step" + std::to_string(i) + ".png";
      alone.insert(alone.end(), {"--overwrite", source, result});
      const Outcome o = Run(alone);
      ASSERT_EQ(o.exitCode, 0) << o.err;
      source = result;
    }
    std::string line;
    for (const auto& word : chain) line += word + " ";
    SCOPED_TRACE(line);
    const Outcome o = Run(chain);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // `source` now names the result of the last single step. The intermediate files are 16-bit
    // where the images are, so going through PNG loses nothing that would explain a difference.
    const Image chained = Get("chained.png"), alone = Get(source);
    EXPECT_TRUE(chained.SameShape(alone));
    EXPECT_TRUE(chained == alone);
  }
}

TEST_F(CliTest, AChainRunsBatchesAndRefusesWhatItCannotDo) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  REQUIRE_CLASS("ExposureEffectRaw");
  Put("a.png", PatternImage(6, 5, ColorModel::kRGBA, 8));
  Put("b.png", PatternImage(3, 9, ColorModel::kGrayAlpha, 16));
  Outcome o = Run({"chain", "--time", "-o", "out", "a.png", "b.png", "equalize", ":", "exposure"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.err.find("rawfx: chain: 2 of 2 files written to out"), std::string::npos) << o.err;
  for (const char* name : {"a.png", "b.png"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(o.out.find(" " + std::string(name) + "\n"), std::string::npos) << o.out;
    // The reference for each input is made by two runs through eq.png. Both names are used again
    // for the second input, hence -y.
    ASSERT_EQ(Run({"equalize", "-y", name, "eq.png"}).exitCode, 0);
    ASSERT_EQ(Run({"exposure", "-y", "eq.png", "both.png"}).exitCode, 0);
    EXPECT_TRUE(Get("out/" + std::string(name)) == Get("both.png"));
  }

  // Errors in the wording of a chain end with 2, a file or an effect that fails with 1. Messages
  // about a step give its number, counted from 1, and its name, as the same effect may occur more
  // than once.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"chain", "a.png", "x.png"}, 2, "rawfx: chain: no step given"},
      {{"chain", "a.png", "x.png", "equalize", ":"}, 2, "an empty step"},
      {{"chain", "a.png", "x.png", "equalize", ":", ":", "exposure"}, 2, "an empty step"},
      {{"chain", "a.png", "x.png", "equalize", ":", "blur"},
       2,
       "'blur' is no effect; each step starts with one"},
      {{"chain", "a.png", "x.png", "equalize", "--time"},
       2,
       "step 1 (equalize): the step 'equalize' cannot take --time: it applies to the whole chain"},
      {{"chain", "a.png", "x.png", "equalize", ":", "exposure", "-o", "d"},
       2,
       "step 2 (exposure): the step 'exposure' cannot take --output-dir"},
      {{"chain", "a.png", "equalize", "x.png"},
       2,
       "step 1 (equalize): the step 'equalize' takes no files, but got 'x.png'"},
      {{"chain", "a.png", "x.png", "exposure", "--exposure", "hot"},
       2,
       "step 1 (exposure): --exposure expects a number, not 'hot'"},
      {{"chain", "a.png", "x.png", "equalize", ":", "exposure", "--mask", "x.png"},
       2,
       "rawfx: chain: the result would overwrite the mask 'x.png'"},
      {{"chain", "--layout", "cmyk", "a.png", "x.png", "equalize"}, 2, "unknown layout 'cmyk'"},
      {{"chain", "a.png", "x.png", "equalize", ":", "exposure", "--mask", "none.png"},
       1,
       "rawfx: chain: step 2 (exposure): the mask: cannot read 'none.png'"},
      {{"chain", "a.png", "x.png", "equalize", "--layout", "rgba32f"},
       1,
       "rawfx: chain: step 1 (equalize): only 8 and 16 bits per channel are supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    o = Run(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // x.png does not exist before any of the cases, and in one it is named as the mask. The clash
    // is then found by name, before the mask is looked for.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
  }
  EXPECT_EQ(Run({"help", "chain"}).exitCode, 0);
}

// A folder that a run made and could write nothing into is gone again, and an unmatched
// pattern is named as one.
TEST_F(CliTest, ABatchThatWritesNothingLeavesNoFolder) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  // No PNG has been put into the folder, and Run quotes its arguments, so the pattern reaches the
  // tool as the shell would leave it when nothing matches. Single effects and chains have to clean
  // up alike.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"equalize", "-o", "made", "*.png"},
        std::vector<std::string>{"chain", "-o", "made", "*.png", "equalize"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome o = Run(args);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("cannot read '*.png': no such file or directory (a shell pattern that "
                         "matched no file stays as it was typed)"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "made"));
  }
  // A folder that was there before stays.
  std::filesystem::create_directories(dir / "kept");
  // The folder is empty before and after the run, so its being empty is no reason to remove it;
  // what counts is whether this run made it.
  EXPECT_EQ(Run({"equalize", "-o", "kept", "none.png"}).exitCode, 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "kept"));
}

// What a run does with the files and folders it finds. A refusal comes before the plugin is
// loaded (the plugin named here does not exist): nothing is computed, nothing is touched.
TEST_F(CliTest, FilesAlreadyThereAndMissingFoldersAreHandledBeforeTheRun) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  namespace fs = std::filesystem;
  const bool canRunAsNobody =
      geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0;
  // What a file must be after the run: the same bytes as before; exactly what equalize makes of
  // the common input; a file with other bytes, for the sample, whose content is not compared here;
  // or not there at all.
  enum class State { kAsBefore, kResult, kRewritten, kAbsent };
  struct Expect {
    const char* path;
    State state;
  };
  // Put in front of the command in the cases marked `refused`. If the refusal came only after the
  // plugin was loaded, the run would fail for the missing module, and the expected message would
  // not appear.
  const std::vector<std::string> early = {"--plugin", "missing.so"};
  // Each row is a complete situation. `refused` decides whether the plugin exists for the run, and
  // is independent of the exit code: the batch with a missing input also fails with 1, but only
  // once it is running. An empty message asks for an empty error stream.
  const struct {
    const char* situation;
    std::vector<std::string> args;
    bool asNobody;
    bool refused;  // before anything runs: the plugin is never loaded
    int exitCode;
    const char* message;  // in stderr
    std::vector<Expect> files;
  } cases[] = {
      {"an output already there, no option, no terminal",
       {"equalize", "a.png", "b.png"},
       false,
       true,
       2,
       "rawfx: equalize: 'b.png' already exists; add --overwrite (-y) to replace it, or "
       "--no-overwrite (-n) to keep it\n",
       {{"b.png", State::kAsBefore}}},
      {"--overwrite replaces it",
       {"equalize", "--overwrite", "a.png", "b.png"},
       false,
       false,
       0,
       "",
       {{"b.png", State::kResult}}},
      {"-n keeps it",
       {"equalize", "-n", "a.png", "b.png"},
       false,
       false,
       0,
       "rawfx: equalize: 'b.png' already exists; it was kept as it was\n",
       {{"b.png", State::kAsBefore}}},
      {"-y and -n together",
       {"equalize", "-y", "-n", "a.png", "b.png"},
       false,
       true,
       2,
       "--overwrite (-y) and --no-overwrite (-n) cannot be given together",
       {{"b.png", State::kAsBefore}}},
      {"a batch with a result already there writes none",
       {"equalize", "-o", "out", "a.png", "c.png"},
       false,
       true,
       2,
       "'out/a.png' already exists; add --overwrite (-y)",
       {{"out/a.png", State::kAsBefore}, {"out/c.png", State::kAbsent}}},
      {"a batch resumed with -n",
       {"equalize", "-n", "-o", "out", "a.png", "c.png"},
       false,
       false,
       0,
       "rawfx: equalize: 1 of 2 files written to out, 1 skipped (already there)\n",
       {{"out/a.png", State::kAsBefore}, {"out/c.png", State::kResult}}},
      {"a chain refuses as well",
       {"chain", "a.png", "b.png", "equalize"},
       false,
       true,
       2,
       "rawfx: chain: 'b.png' already exists; add --overwrite (-y)",
       {{"b.png", State::kAsBefore}}},
      {"a chain with -y",
       {"chain", "-y", "a.png", "b.png", "equalize"},
       false,
       false,
       0,
       "",
       {{"b.png", State::kResult}}},
      {"a chain batch resumed with --no-overwrite",
       {"chain", "--no-overwrite", "-o", "out", "a.png", "c.png", "equalize"},
       false,
       false,
       0,
       "rawfx: chain: 1 of 2 files written to out, 1 skipped (already there)\n",
       {{"out/a.png", State::kAsBefore}, {"out/c.png", State::kResult}}},
      {"make-sample refuses as well",
       {"make-sample", "b.png"},
       false,
       true,
       2,
       "rawfx: make-sample: 'b.png' already exists; add --overwrite (-y)",
       {{"b.png", State::kAsBefore}}},
      {"make-sample with -y",
       {"make-sample", "-y", "b.png"},
       false,
       false,
       0,
       "",
       {{"b.png", State::kRewritten}}},
      {"a device is no file already there",
       {"equalize", "--format", "png", "a.png", "/dev/null"},
       false,
       false,
       0,
       "",
       {}},
      {"the folder of a single output is missing",
       {"equalize", "a.png", "nd/x.png"},
       false,
       true,
       1,
       "rawfx: equalize: cannot write 'nd/x.png': the folder 'nd' does not exist\n",
       {{"nd", State::kAbsent}}},
      {"a folder as the output",
       {"equalize", "a.png", "out/folder.png"},
       false,
       true,
       1,
       "rawfx: equalize: cannot write 'out/folder.png': it is a folder\n",
       {{"out/folder.png/keep.png", State::kAsBefore}}},
      {"-o makes the folder and its parents",
       {"equalize", "-o", "new/x/y", "a.png"},
       false,
       false,
       0,
       "rawfx: equalize: 1 of 1 files written to new/x/y\n",
       {{"new/x/y/a.png", State::kResult}}},
      {"a failed run removes every folder it made",
       {"equalize", "-o", "nd/x/y/z", "missing.png"},
       false,
       false,
       1,
       "cannot read 'missing.png'",
       {{"nd", State::kAbsent}}},
      {"a read-only folder",
       {"equalize", "a.png", "ro/x.png"},
       true,
       true,
       1,
       "rawfx: equalize: cannot write 'ro/x.png': permission denied\n",
       {{"ro/x.png", State::kAbsent}}},
      {"a new -o folder inside a read-only one",
       {"equalize", "-o", "ro/new", "a.png"},
       true,
       true,
       1,
       "rawfx: equalize: cannot make the output folder 'ro/new': permission denied\n",
       {{"ro/new", State::kAbsent}}},
  };
  const Image input = PatternImage(5, 4, ColorModel::kRGB, 8);
  Put("a.png", input);
  ASSERT_EQ(Run({"equalize", "a.png", "reference.png"}).exitCode, 0);
  // Kept in memory because the loop empties the folder before each case, reference.png included.
  // Every input that a case processes has this same picture, so one result serves for all of them.
  const auto reference = ReadBytes(dir / "reference.png");
  bool skipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    if (c.asNobody && !canRunAsNobody) {
      skipped = true;
      continue;
    }
    // Every case starts from the same files, as several of them replace or add some. The test
    // reuses one scratch folder, so what the last case left has to go first, folders and all.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    Put("a.png", input);
    Put("c.png", input);
    Put("b.png", PatternImage(2, 2, ColorModel::kGray, 8));
    fs::create_directories(dir / "out");
    Put("out/a.png", PatternImage(3, 3, ColorModel::kGray, 8));
    fs::create_directories(dir / "out/folder.png");
    Put("out/folder.png/keep.png", PatternImage(2, 2, ColorModel::kGray, 8));
    fs::create_directories(dir / "ro");
    // Open to all so that the cases run as nobody fail for the "ro" folder and not for the one
    // around it. "ro" itself can be entered and read by others, but not written to.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "ro",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Taken after the setup and before the run. It is filled for every listed path, though only
    // the kAsBefore and kRewritten checks use it.
    std::map<std::string, std::vector<uint8_t>> before;
    for (const Expect& e : c.files) before[e.path] = ReadBytes(dir / e.path);

    // The option has to stand before the command, so the list starts with it and the case's words
    // are added behind.
    std::vector<std::string> args = c.refused ? early : std::vector<std::string>{};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runAs = c.asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    const Outcome o = Run(args);
    // Cleared at once, since Registered and the demo runs after the loop go through Run as well
    // and have to run as the normal user.
    runAs.clear();
    EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
    // Searching for an empty string succeeds in any text, so a case without a message has to be
    // compared with the empty string explicitly.
    if (*c.message == '\0') {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    for (const Expect& e : c.files) {
      SCOPED_TRACE(e.path);
      const std::string path = dir / e.path;
      switch (e.state) {
        case State::kAsBefore:
          EXPECT_EQ(ReadBytes(path), before[e.path]);
          break;
        case State::kResult:
          EXPECT_EQ(ReadBytes(path), reference);
          break;
        case State::kRewritten:
          EXPECT_TRUE(fs::is_regular_file(path));
          EXPECT_NE(ReadBytes(path), before[e.path]);
          break;
        case State::kAbsent:
          EXPECT_FALSE(fs::exists(path));
          break;
      }
    }
  }
  // The demo's folder is its own: a second run rewrites it without asking.
  ASSERT_EQ(Run({"demo", "tour"}).exitCode, 0);
  const Outcome again = Run({"demo", "tour"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err, "");
  // Reported at the very end, so the cases that need no special rights have all been checked by
  // then; the skip says merely that some rows were left out.
  if (skipped) GTEST_SKIP() << "the read-only folder cases need root and setpriv(1)";
}

// At a terminal the user is asked, and only "y" replaces. The answer comes from the terminal
// even when standard input is the image. script(1) gives the tool a terminal of its own, the
// answer typed in ahead.
TEST_F(CliTest, AtATerminalTheUserIsAskedBeforeAFileIsReplaced) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  if (std::system("command -v script >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs script(1) from util-linux to give the tool a terminal";
  }
  // Capital Y counts as consent too, while an empty line does not: the prompt offers N as the
  // default. The case that reads the image from standard input shows that the answer is not taken
  // from there, as the picture's bytes would be read as one.
  const struct {
    const char* typed;  // nullptr: the terminal ends without an answer
    bool fromStandardInput;
    bool replaced;
  } cases[] = {
      {"y\n", false, true}, {"Y\n", true, true},     {"n\n", false, false},
      {"\n", false, false}, {nullptr, false, false},
  };
  const Image input = PatternImage(5, 4, ColorModel::kRGB, 8);
  Put("a.png", input);
  ASSERT_EQ(Run({"equalize", "a.png", "reference.png"}).exitCode, 0);
  const auto reference = ReadBytes(dir / "reference.png");
  // Differs from the reference in size and model, so the bytes of b.png tell clearly whether it
  // was replaced.
  const Image old = PatternImage(2, 2, ColorModel::kGray, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed == nullptr ? "no answer" : c.typed);
    Put("b.png", old);
    const auto before = ReadBytes(dir / "b.png");
    // The command ends by printing the tool's status, because script then passes on the status of
    // `echo` and the real one would be lost. Keeping the file counts as success, so "exit 0" is
    // expected with either answer.
    const std::string inner =
        "cd " + Quote(dir.path().string()) + " && " + Quote(RAWFX_CLI) + " equalize " +
        (c.fromStandardInput ? "- b.png <a.png" : "a.png b.png") + "; echo \"exit $?\"";
    // (The guard ends a tool that would wait for an answer that never comes.)
    const std::string answer = c.typed == nullptr ? "true" : "printf '%s' " + Quote(c.typed);
    // The answer is piped into script, which hands it to the terminal it makes, so for the tool it
    // looks typed. The status of a pipeline is that of its last command, here timeout, which
    // passes on script's own.
    const std::string command = answer + " | timeout 120 script -qec " + Quote(inner) +
                                " /dev/null >" + Quote(dir / ".terminal");
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto bytes = ReadBytes(dir / ".terminal");
    const std::string screen(bytes.begin(), bytes.end());
    EXPECT_NE(screen.find("rawfx: equalize: 'b.png' already exists; replace it? [y/N] "),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("exit 0"), std::string::npos) << screen;
    // The screen text alone would not do: the file has to agree with what the user was told.
    EXPECT_EQ(ReadBytes(dir / "b.png"), c.replaced ? reference : before);
    if (!c.replaced) {
      EXPECT_NE(screen.find("'b.png' already exists; it was kept as it was"), std::string::npos)
          << screen;
    }
  }
}

// An installed tree, as `cmake --install` and the Debian package lay it out, runs from any
// prefix: the program finds its plugin in the library folder and its samples in share/, and
// RAWFX_PLUGIN or --plugin name another module.
TEST_F(CliTest, AnInstalledTreeRunsFromItsPrefix) {
  REQUIRE_CLASS("ExposureEffectRaw");
  const std::string prefix = dir / "prefix";
  // Does what Run does, but for any command line: cmake, the installed program, or a copy of it
  // with a variable set in front. The caller quotes the paths, and the command must be a single
  // one, as the redirections are attached to its end.
  auto shell = [&](const std::string& command) {
    const std::string line = "cd " + Quote(dir.path().string()) + " && " + command + " >" +
                             Quote(dir / ".stdout") + " 2>" + Quote(dir / ".stderr") +
                             " </dev/null";
    const int status = std::system(line.c_str());
    Outcome o;
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto out = ReadBytes(dir / ".stdout"), err = ReadBytes(dir / ".stderr");
    o.out.assign(out.begin(), out.end());
    o.err.assign(err.begin(), err.end());
    return o;
  };
  // Installs from the build folder into the scratch folder, so no system path is touched and the
  // prefix is one that the build could not have known.
  Outcome o = shell(Quote(RAWFX_CMAKE) + " --install " + Quote(RAWFX_BUILD_DIR) + " --prefix " +
                    Quote(prefix));
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  for (const std::string file :
       {"bin/rawfx", RAWFX_INSTALLED_PLUGIN, "share/man/man1/rawfx.1",
        "share/bash-completion/completions/rawfx", "share/rawfx/samples/sample-rgba8.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + file)) << file;
  }
  const std::string installed = Quote(prefix + "/bin/rawfx");
  Put("in.png", PatternImage(8, 6, ColorModel::kRGBA, 8));
  o = shell(installed + " exposure --exposure 2 in.png installed.png");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // The binary from the build tree gives the reference: after installation the program has to load
  // a plugin that gives the same pixels.
  ASSERT_EQ(Run({"exposure", "--exposure", "2", "in.png", "built.png"}).exitCode, 0);
  EXPECT_TRUE(Get("installed.png") == Get("built.png"));
  o = shell(installed + " demo demo");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // The demo makes its own card if it finds no sample. The words looked for show that the
  // installed one was found, relative to the program's place.
  EXPECT_NE(o.out.find("the shipped sample,"), std::string::npos) << o.out;

  // The program alone finds no plugin and says where it looked; a named one is loaded.
  std::filesystem::create_directories(dir / "alone");
  // The program now stands in a folder without the library folder beside it, so the search by its
  // own position fails. A plugin can then come only from what the user names, which the following
  // runs do in both ways.
  std::filesystem::copy_file(prefix + "/bin/rawfx", dir / "alone/rawfx");
  o = shell("alone/rawfx exposure in.png out.png");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("rawfx: exposure: cannot find the plugin"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("name it with --plugin FILE or RAWFX_PLUGIN=FILE"), std::string::npos);
  const std::string plugin = Quote(prefix + "/" + RAWFX_INSTALLED_PLUGIN);
  // The assignment in front of the command sets the variable for that one process, so the later
  // runs in this test do not inherit it.
  EXPECT_EQ(shell("RAWFX_PLUGIN=" + plugin + " alone/rawfx exposure --exposure 2 in.png env.png")
                .exitCode,
            0);
  EXPECT_EQ(
      shell("alone/rawfx --plugin " + plugin + " exposure --exposure 2 in.png option.png").exitCode,
      0);
  EXPECT_TRUE(Get("env.png") == Get("built.png"));
  EXPECT_TRUE(Get("option.png") == Get("built.png"));
  // A module named by the user is that module or an error, never a fallback to another.
  o = shell("RAWFX_PLUGIN=nowhere.so " + installed + " exposure in.png out.png");
  // The installed program could find its own plugin, and must not use it here: a result from
  // another module than the one named would mislead the user. The message has to contain the name
  // that was given.
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("cannot start the plugin"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("nowhere.so"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

// cpack makes a Debian package of the same tree: the program in /usr/bin, the plugin where
// the program looks for it, and the man page.
TEST_F(CliTest, CpackMakesADebianPackage) {
  if (std::system("command -v dpkg-deb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dpkg-deb is not installed";
  }
  // cpack works from the configuration in the build folder and puts its output into the folder
  // given with -B. Its output goes to a log, where it can be read if the run fails.
  const std::string command = Quote(RAWFX_CPACK) + " --config " +
                              Quote(std::string(RAWFX_BUILD_DIR) + "/CPackConfig.cmake") + " -B " +
                              Quote(dir / "package") + " >" + Quote(dir / "cpack.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string deb;
  // The name of the package holds the version and the architecture, so it is searched for by its
  // extension. If nothing is found the string stays empty and the ASSERT below ends the test.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "package")) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty());
  EXPECT_NE(deb.find("rawfx_" RAWFX_VERSION "_"), std::string::npos) << deb;
  ASSERT_EQ(std::system(("dpkg-deb -c " + Quote(deb) + " >" + Quote(dir / "contents")).c_str()), 0);
  const auto bytes = ReadBytes(dir / "contents");
  const std::string contents(bytes.begin(), bytes.end());
  // dpkg-deb lists paths with a leading "./". The installed plugin's path is relative to the
  // prefix, here /usr, so it can be joined at compile time.
  for (const std::string file :
       {"./usr/bin/rawfx", "./usr/" RAWFX_INSTALLED_PLUGIN, "./usr/share/man/man1/rawfx.1",
        "./usr/share/bash-completion/completions/rawfx"}) {
    EXPECT_NE(contents.find(file), std::string::npos) << file;
  }
}

// The man page and the completion come from the option tables: every effect and every option
// that `rawfx help EFFECT` lists is in both.
TEST_F(CliTest, TheManPageAndCompletionNameEveryOption) {
  const Outcome man = Run({"help", "--man"});
  const Outcome completion = Run({"completion", "bash"});
  ASSERT_EQ(man.exitCode, 0);
  ASSERT_EQ(completion.exitCode, 0);
  EXPECT_TRUE(man.out.starts_with(".TH RAWFX 1")) << man.out.substr(0, 80);
  EXPECT_NE(man.out.find(".SH LICENSE\nrawfx, its plugin and this tool are under the MIT licence"),
            std::string::npos);
  Run({"completion", "bash"}, "/dev/null", "completion.bash");
  // bash -n parses the script without running it, so a syntax error is found apart from the
  // behaviour tested further down.
  EXPECT_EQ(std::system(("bash -n " + Quote(dir / "completion.bash")).c_str()), 0);
  for (const char* effect :
       {"map", "contrast-stretch", "equalize", "exposure", "gain", "rank-order", "replace-color",
        "selective-color", "background-mask", "demo", "make-sample"}) {
    SCOPED_TRACE(effect);
    std::string title;
    // In a man page a hyphen that is to be copied as a minus is written as a backslash and a
    // hyphen, so "rank-order" has to be looked for as "rank\-order".
    for (const char* c = effect; *c != '\0'; ++c)
      title.append(*c == '-' ? "\\-" : std::string(1, *c));
    EXPECT_NE(man.out.find(std::string(".SS ").append(title)), std::string::npos);
    EXPECT_NE(completion.out.find(std::string(" ").append(effect)), std::string::npos);
    const std::string help = Run({"help", effect}).out;
    // Each option line of the help, "  --name" or "  -o, --name", is in both.
    for (size_t at = help.find("\n  -"); at != std::string::npos; at = help.find("\n  -", at + 1)) {
      // The match begins with a line break and two blanks, so the name starts at at + 3 and ends
      // at a blank, comma, line break or equals sign. "  --type NAME" gives "--type".
      std::string name = help.substr(at + 3, help.find_first_of(" ,\n=", at + 3) - at - 3);
      // A comma after the name means that it was the short form. In "  -o, --output-dir" the name
      // "-o" starts at at + 3, the comma and blank follow at at + 5, and the long name starts at
      // at + 7, which is at + 5 plus the length of "-o".
      if (help.compare(at + 3 + name.size(), 2, ", ") == 0) {
        const size_t start = at + 5 + name.size();
        name = help.substr(start, help.find_first_of(" \n", start) - start);
      }
      std::string roff;
      for (char c : name) roff.append(c == '-' ? "\\-" : std::string(1, c));
      EXPECT_NE(man.out.find(std::string("\\fB").append(roff).append("\\fR")), std::string::npos)
          << name;
      EXPECT_NE(completion.out.find(name), std::string::npos) << name;
    }
  }
  EXPECT_NE(man.out.find(".SH CHAIN"), std::string::npos);
  EXPECT_NE(
      completion.out.find("chain) echo '--layout --threads --max-pixels --time --output-dir -o"),
      std::string::npos);
  // The script completes as bash runs it: commands, an effect's options, a chain step's own.
  WriteText(dir / "complete.sh",
            "source completion.bash\n"
            "t() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=();\n"
            "  _rawfx; echo \"${COMPREPLY[*]}\"; }\n"
            "t rawfx ch\n"
            "t rawfx rank-order --t\n"
            "t rawfx chain in.png out.png equalize : rank-order --t\n"
            "t rawfx chain in.png out.png equalize : ex\n"
            "t rawfx equalize --layout gray\n");
  // The helper in the script sets the variables bash would set: the words so far, the index of the
  // last one as the one being completed, and an empty reply. _rawfx then fills the reply, and the
  // helper prints it on one line.
  const std::string script = "cd " + Quote(dir.path().string()) + " && bash complete.sh >" +
                             Quote(dir / "completed.txt") + " 2>&1";
  EXPECT_EQ(std::system(script.c_str()), 0);
  const auto completed = ReadBytes(dir / "completed.txt");
  // Each line answers one call. After "rank-order --t" three options fit; inside a chain --type
  // alone is left, because --threads and --time belong to the whole chain. "gray" is complete and
  // is still offered together with "gray-alpha".
  EXPECT_EQ(std::string(completed.begin(), completed.end()),
            "chain\n--type --threads --time\n--type\nexposure\ngray gray-alpha\n");
  // A shell without a script is an error in the command line and not an empty success.
  EXPECT_EQ(Run({"completion", "fish"}).exitCode, 2);
}

// Each effect's help lists exactly the forms its class declares, and says in words what the
// options cannot show.
TEST_F(CliTest, EachHelpListsExactlyTheFormsItsClassHas) {
  // `inPlace` and `async` say which options the help must list, and a form it lists without the
  // class having it fails as well. `says` holds sentences, so an entry may be spread over two
  // lines of the help.
  const struct {
    const char* effect;
    bool inPlace, async;
    std::vector<const char*> says;
  } cases[] = {
      {"map", true, false, {"--table FILE"}},
      {"contrast-stretch", true, true, {}},
      {"equalize", true, true, {}},
      {"exposure", true, true, {"exposure 1 (the default) maps white to 161"}},
      {"gain", true, true, {"--bias B"}},
      {"rank-order",
       false,
       true,
       {"Without --type the filter is MIN.", "MEDIAN is the sixth smallest of the nine",
        "cv::medianBlur", "the alpha of the top-left pixel of its 3x3 window"}},
      {"replace-color", true, true, {"--tolerance T", "--outer-fill"}},
      {"selective-color", true, true, {"--keep COLOR:TOL[@X,Y,R]", "--sepia V"}},
      {"background-mask", false, false, {"--keep COLOR:TOL[@X,Y,R]", "GenerateBackgroundMask"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect);
    const Outcome o = Run({"help", c.effect});
    ASSERT_EQ(o.exitCode, 0);
    // The help wraps at blanks; the sentences are checked with the line breaks taken out.
    std::string flat = o.out;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    // A line break followed by an indent has become a run of blanks. Erasing one blank of a pair
    // until no pair is left brings each run down to a single one, so "the\n    alpha" is found as
    // "the alpha".
    for (size_t at; (at = flat.find("  ")) != std::string::npos;) flat.erase(at, 1);
    // The two blanks in front tie the match to an option's own line in the help; a mention of the
    // option inside a sentence, after one blank, does not count. This uses the text as printed,
    // not the flattened one.
    EXPECT_EQ(o.out.find("  --in-place") != std::string::npos, c.inPlace);
    EXPECT_EQ(o.out.find("  --async") != std::string::npos, c.async);
    for (const char* text : c.says) EXPECT_NE(flat.find(text), std::string::npos) << text;
    // What the help offers is accepted: a form it leaves out is refused.
    if (!c.inPlace) {
      // in.png does not exist in this test. Status 2 and not 1 therefore also shows that the
      // option is refused before the file is looked for.
      EXPECT_EQ(Run({c.effect, "--in-place", "in.png", "out.png"}).exitCode, 2);
    }
  }
}

// The demo's gallery names the input each result came from, shows the mask it applied through
// and the histograms before and after (and the mask's), and captions every thumbnail of the
// contact sheet.
TEST_F(CliTest, TheGalleryExplainsEachResult) {
  REQUIRE_CLASS("ContrastStretchEffectRaw");
  REQUIRE_CLASS("ExposureEffectRaw");
  REQUIRE_CLASS("SelectiveColorEffectRaw");
  const Outcome o = Run({"demo", "gallery"});
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  const auto html = ReadBytes(dir / "gallery/index.html");
  const std::string page(html.begin(), html.end());
  for (const char* text :
       {"<figcaption class=\"input\">input: faded-8bit.png</figcaption>",
        "<figcaption class=\"input\">input: original-16bit.png</figcaption>",
        "<figcaption class=\"mask\">mask: mask-radial.png",
        "<figcaption class=\"mask\">mask: exposure-2-background-16bit-mask.png"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(page.find(">original<"), std::string::npos);
  // The generated mask is the background mask: the kept red patch white, the background black.
  const Image mask = Get("gallery/exposure-2-background-16bit-mask.png");
  EXPECT_EQ(mask.model(), ColorModel::kGray);
  // The three counts are made independently from the page's text. They search for markup that
  // occurs once for each picture, so a change to the page's tags has to be followed here.
  size_t results = 0, histograms = 0;
  for (size_t at = page.find("alt=\"result\""); at != std::string::npos;
       at = page.find("alt=\"result\"", at + 1)) {
    ++results;
  }
  for (size_t at = page.find("<svg class=\"histogram\""); at != std::string::npos;
       at = page.find("<svg class=\"histogram\"", at + 1)) {
    ++histograms;
  }
  size_t masks = 0;
  for (size_t at = page.find("<figcaption class=\"mask\">"); at != std::string::npos;
       at = page.find("<figcaption class=\"mask\">", at + 1)) {
    ++masks;
  }
  EXPECT_GT(results, 20u);
  EXPECT_EQ(masks, 3u);
  // Each result has two histograms, its input's and its own, and each mask adds one. With 3 masks
  // and, say, 21 results the page needs 2 x 21 + 3 = 45.
  EXPECT_EQ(histograms, 2 * results + masks);  // before and after, and each mask's

  // Under the first thumbnail (192 x 128 at 8, 8) its caption is drawn in near-white.
  const Image sheet = Get("gallery/contact-sheet.png");
  // Looks at the strip of 192 x 16 pixels right below the thumbnail and counts the samples of
  // channel 0 that are exactly F0, the caption's brightness. More than 50 of the 3072 means that
  // there is writing; what it says is not read.
  int bright = 0;
  for (int32_t y = 8 + 128; y < 8 + 128 + 16; ++y) {
    for (int32_t x = 8; x < 8 + 192; ++x) bright += sheet.Get(x, y, 0) == 0xF0 ? 1 : 0;
  }
  EXPECT_GT(bright, 50);
}

// The headless browser the gallery is checked in, or empty when none is installed.
std::string FindBrowser() {
  // The first name that the shell can find wins. The name is returned without a path and goes into
  // the command line as it is.
  for (const char* name : {"chromium", "chromium-browser"}) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return name;
  }
  return {};
}

// The browser's command line, up to what it is to do with the page: headless, at one CSS pixel
// a screen pixel in a window of a fixed size (so that a dump of the layout and a screenshot
// see the same page), with a fresh profile in `profile` and nothing fetched from the network.
std::string BrowserCommand(const std::string& browser, const std::string& profile) {
  // timeout ends a browser that hangs. The virtual time budget lets the page's scripts and timers
  // run for ten seconds of the page's own clock before the output is taken, without waiting that
  // long. The forced colour profile keeps the colours of a screenshot equal to those in the page.
  std::string command = "timeout 120 " + browser +
                        " --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update "
                        "--disable-sync --virtual-time-budget=10000 --window-size=1400,4000 "
                        "--force-device-scale-factor=1 --hide-scrollbars "
                        "--force-color-profile=srgb --user-data-dir=" +
                        Quote(profile);
  // The sandbox refuses to start as root; anyone else keeps it.
  if (geteuid() == 0) command += " --no-sandbox";
  return command;
}

// The page in a real browser: it loads without a script error and every picture resolves.
// The page checks itself once loaded and writes its verdict into the DOM that the headless
// browser prints.
TEST_F(CliTest, TheGalleryLoadsInABrowser) {
  const std::string browser = FindBrowser();
  if (browser.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  }
  ASSERT_EQ(Run({"demo", "gallery"}).exitCode, 0);
  // Loads the page afresh at each call and cuts the verdict out of the printed DOM, up to the next
  // tag. If the page's script did not run there is no verdict, and the text returned in its place
  // makes the comparison fail with a clear reason.
  auto verdict = [&] {
    const std::string command = BrowserCommand(browser, dir / "profile") + " --dump-dom " +
                                Quote("file://" + (dir / "gallery/index.html")) + " > " +
                                Quote(dir / "dom.html") + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const auto bytes = ReadBytes(dir / "dom.html");
    const std::string dom(bytes.begin(), bytes.end());
    const size_t at = dom.find("page-check: ");
    return at == std::string::npos ? std::string("no verdict in the DOM")
                                   : dom.substr(at, dom.find('<', at) - at);
  };
  const auto html = ReadBytes(dir / "gallery/index.html");
  const std::string page(html.begin(), html.end());
  // The number of pictures is taken from the file on disk and compared with the number the page
  // itself counted, so a check that looked at only some of them would be noticed.
  size_t images = 0;
  for (size_t at = page.find("<img "); at != std::string::npos; at = page.find("<img ", at + 1)) {
    ++images;
  }
  EXPECT_EQ(verdict(), "page-check: ok, " + std::to_string(images) + " images");
  // The check itself sees a missing picture.
  std::filesystem::remove(dir / "gallery/exposure-2-8bit.png");
  // Without this step a check that reports "ok" whatever it sees would pass. The removed picture
  // has to be the first one named in the verdict.
  const std::string broken = verdict();
  EXPECT_TRUE(broken.starts_with("page-check: failed: exposure-2-8bit.png")) << broken;
}

// One box of the page's layout as the browser placed it: "ROW FIGURE KIND x y width height".
struct LaidOut {
  // The first two numbers say where the box belongs. The fields are read in the order they are
  // declared in, which is the order of the words on a line.
  int row = 0, figure = 0;
  std::string kind;  // "figure", "image", "histogram" or a channel: "red", ..., "grey", "alpha"
  int x = 0, y = 0, width = 0, height = 0;
  // One past the last column, as with x + width in general: two boxes that touch have right()
  // equal to the next x, and do not overlap.
  int right() const { return x + width; }
  int bottom() const { return y + height; }
};

// The gallery as a browser lays it out, held to the layout it was drawn for: in every row the
// input, the mask (if any) and the result stand side by side at 384 CSS pixels each, the
// picture on top and its histogram under it as wide, one strip of 48 pixels per channel, the
// strips apart. The screenshot then shows each channel's colour in its own strip and no other
// channel's there, so no channel hides another.
TEST_F(CliTest, TheGalleryShowsReadableHistogramsSideBySideInABrowser) {
  const std::string browser = FindBrowser();
  if (browser.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  }
  ASSERT_EQ(Run({"demo", "gallery"}).exitCode, 0);
  const std::string url = Quote("file://" + (dir / "gallery/index.html"));
  const std::string dump = BrowserCommand(browser, dir / "profile") + " --dump-dom " + url + " > " +
                           Quote(dir / "dom.html") + " 2>/dev/null";
  ASSERT_EQ(std::system(dump.c_str()), 0) << dump;
  // A second run of the browser with a profile of its own, since one run gives either the DOM or a
  // picture. The boxes and the pixels come from separate loads and can be compared because the
  // window size is the same in both.
  const std::string shot = BrowserCommand(browser, dir / "profile2") +
                           " --screenshot=" + Quote(dir / "shot.png") + " " + url +
                           " >/dev/null 2>&1";
  ASSERT_EQ(std::system(shot.c_str()), 0) << shot;

  const auto bytes = ReadBytes(dir / "dom.html");
  const std::string dom(bytes.begin(), bytes.end());
  const std::string open = "<pre id=\"page-layout\" hidden=\"\">";
  const size_t start = dom.find(open);
  ASSERT_NE(start, std::string::npos) << "no layout in the DOM";
  // Takes the text between the opening tag and the next </pre>. The length is counted from the end
  // of the opening tag, so the tag's own length is subtracted along with the start.
  std::istringstream lines(
      dom.substr(start + open.size(), dom.find("</pre>", start) - start - open.size()));
  std::map<int, std::map<int, std::vector<LaidOut>>> rows;  // row -> figure -> its boxes
  // Reads seven fields a line until one cannot be read, which is how the loop ends. The boxes are
  // kept in the order in which the page lists them, and the code below relies on it: the figure
  // first, then its image, its histogram and the strips.
  for (LaidOut box;
       lines >> box.row >> box.figure >> box.kind >> box.x >> box.y >> box.width >> box.height;) {
    rows[box.row][box.figure].push_back(box);
  }
  const auto html = ReadBytes(dir / "gallery/index.html");
  const std::string page(html.begin(), html.end());
  size_t entries = 0;
  for (size_t at = page.find("<tr><td>class</td>"); at != std::string::npos;
       at = page.find("<tr><td>class</td>", at + 1)) {
    ++entries;
  }
  // An ASSERT, because the loops below go through the rows that were found: if rows were missing
  // they would check less and still pass.
  ASSERT_EQ(rows.size(), entries + 1);  // the originals, then one row an entry

  // The reference layout: its sizes in CSS pixels, and the strips of each kind of figure.
  constexpr int kFigureWidth = 384, kImageHeight = 256, kStripHeight = 48;
  const std::vector<std::string> kColour = {"red", "green", "blue", "alpha"};
  const std::vector<std::string> kMask = {"grey"};
  struct Paint {
    std::string channel;
    std::array<uint32_t, 3> rgb;
  };
  // The exact colours the page draws each channel in. The pixels are compared for equality, so a
  // changed colour in the page has to be changed here too, and blended pixels at the edges of a
  // curve match none of them.
  const Paint kPaints[] = {{"red", {0xff, 0x50, 0x50}},
                           {"green", {0x50, 0xd0, 0x50}},
                           {"blue", {0x50, 0x90, 0xff}},
                           {"grey", {0xe8, 0xe8, 0xe8}},
                           {"alpha", {0xa0, 0xa0, 0xa0}}};
  Image screen;
  std::string error;
  ASSERT_TRUE(rawcli::ReadImage(dir / "shot.png", &screen, &error)) << error;
  int stripsSeen = 0;
  for (const auto& [row, figures] : rows) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Points into the map, which is not changed during the loops, so it stays valid. It starts at
    // null in each row, as the first figure has no neighbour to its left.
    const LaidOut* previous = nullptr;
    for (const auto& [index, boxes] : figures) {
      SCOPED_TRACE("figure " + std::to_string(index));
      const LaidOut& figure = boxes[0];
      ASSERT_EQ(figure.kind, "figure");
      EXPECT_EQ(figure.width, kFigureWidth);
      if (previous != nullptr) {  // beside the one before it, not under it
        EXPECT_EQ(figure.y, previous->y);
        EXPECT_GE(figure.x, previous->right());
      }
      previous = &figure;
      // The number of boxes tells what kind of figure it is: 2 for an original (figure and image),
      // 4 for a mask (with a histogram and one strip), 7 for a colour image with its four strips.
      ASSERT_GE(boxes.size(), 2u);
      const LaidOut& image = boxes[1];
      EXPECT_EQ(image.kind, "image");
      EXPECT_EQ(image.width, kFigureWidth);
      EXPECT_EQ(image.height, kImageHeight);
      if (row == 0) {
        EXPECT_EQ(boxes.size(), 2u);  // the originals carry no histogram
        continue;
      }
      ASSERT_GE(boxes.size(), 4u) << "a figure without its histogram";
      const LaidOut& histogram = boxes[2];
      EXPECT_EQ(histogram.kind, "histogram");
      EXPECT_EQ(histogram.width, kFigureWidth);
      EXPECT_GE(histogram.y, image.bottom());
      // After this the strips are expected at positions 3 and up. The ASSERT on the number of
      // boxes protects that indexing.
      const bool mask = boxes.size() == 4;
      const std::vector<std::string>& channels = mask ? kMask : kColour;
      ASSERT_EQ(boxes.size(), 3 + channels.size());
      // A mask stands between its input and result.
      if (mask) {
        EXPECT_EQ(index, 1);
      }
      for (size_t c = 0; c < channels.size(); ++c) {
        const LaidOut& strip = boxes[3 + c];
        SCOPED_TRACE(strip.kind);
        EXPECT_EQ(strip.kind, channels[c]);
        EXPECT_EQ(strip.width, kFigureWidth);
        EXPECT_EQ(strip.height, kStripHeight);
        // boxes[2 + c] is the strip before this one, as the strips start at 3; the first has the
        // histogram's upper edge in its place. Strips may touch but not overlap.
        EXPECT_GE(strip.y, c == 0 ? histogram.y : boxes[2 + c].bottom());
        EXPECT_LE(strip.bottom(), histogram.bottom());
        // The screenshot is as high as the window, 4000 pixels, while the page may be longer. A
        // strip that is not wholly in the picture is left out of the colour check; its layout was
        // checked all the same. stripsSeen keeps this from excusing all of them.
        if (strip.bottom() > screen.height()) continue;  // below the screenshot
        ++stripsSeen;
        // An entry comes into being at the first pixel of a channel's colour, so the size of the
        // map is the number of channels seen in the strip. Reading the strip's own entry below
        // would also create it, but then its count of 0 has already failed the test.
        std::map<std::string, int> painted;
        for (int32_t y = strip.y; y < strip.bottom(); ++y) {
          for (int32_t x = strip.x; x < strip.right(); ++x) {
            // The channel's name in the corner is drawn smoothed, in greys of its own.
            if (y < strip.y + 14 && x < strip.x + 40) continue;
            for (const Paint& p : kPaints) {
              if (screen.Get(x, y, 0) == p.rgb[0] && screen.Get(x, y, 1) == p.rgb[1] &&
                  screen.Get(x, y, 2) == p.rgb[2]) {
                ++painted[p.channel];
              }
            }
          }
        }
        EXPECT_GT(painted[strip.kind], 0) << "its own colour is not to be seen";
        EXPECT_EQ(painted.size(), 1u) << "another channel's colour in its strip: "
                                      << (painted.size() > 1 ? painted.rbegin()->first : "");
      }
    }
  }
  EXPECT_GE(stripsSeen, 8);  // the first rows, at least, were on the screenshot
}

// HTML's five escapes undone, as a reader copying from the page gets the text.
std::string UnescapeHtml(std::string text) {
  // The order matters: the ampersand has to come last. "&amp;lt;" stands for the text "&lt;"; were
  // &amp; undone first, the second pass would turn it on into "<".
  for (const auto& [escaped, plain] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    // The search goes on behind the text just put in, so an inserted "&" is not looked at again
    // together with what follows it.
    for (size_t at = text.find(escaped); at != std::string::npos;
         at = text.find(escaped, at + plain.size())) {
      text.replace(at, escaped.size(), plain);
    }
  }
  return text;
}

// Every command the gallery prints, pasted into bash in the demo's folder (the page's result
// moved away first: a file already there is not replaced without asking), writes the very file
// the page shows, byte for byte.
TEST_F(CliTest, EveryGalleryCommandRunsWhenPastedIntoBash) {
  ASSERT_EQ(Run({"demo", "gallery"}).exitCode, 0);
  // "rawfx" on the PATH is the binary under test.
  std::filesystem::create_directories(dir / "bin");
  // The commands on the page begin with the bare word rawfx. The link gives the binary that name
  // in a folder that is put at the front of PATH, so another rawfx installed on the machine is not
  // used.
  std::filesystem::create_symlink(RAWFX_CLI, dir / "bin/rawfx");
  const auto html = ReadBytes(dir / "gallery/index.html");
  const std::string page(html.begin(), html.end());
  const std::string open = "<tr><td>command</td><td><code>";
  size_t commands = 0;
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    const size_t start = at + open.size();
    const std::string command =
        UnescapeHtml(page.substr(start, page.find("</code>", start) - start));
    SCOPED_TRACE(command);
    ++commands;
    // In the commands the output is the last word, so what follows the last blank is the name of
    // the result. It is relative to the gallery folder, where the command is run.
    const std::string result = command.substr(command.rfind(' ') + 1);
    const std::string shown = dir / ("gallery/" + result);
    // Read before the file is moved away. An empty one would make the comparison at the end
    // meaningless, so the test stops there.
    const auto expected = ReadBytes(shown);
    ASSERT_FALSE(expected.empty());
    // The move leaves the name free, so the command can run without --overwrite. When it succeeds
    // it puts the same file back, which a later command may need as its input or mask.
    std::filesystem::rename(shown, dir / "shown.png");
    // The command is handed to bash as one quoted argument, so bash splits and unquotes it as it
    // would a pasted line. "$PATH" stays outside the single quotes, so that the outer shell fills
    // in the present value.
    const std::string shell = "cd " + Quote(dir / "gallery") + " && PATH=" + Quote(dir / "bin") +
                              ":\"$PATH\" bash -c " + Quote(command) + " >/dev/null 2>" +
                              Quote(dir / "paste.err");
    const int status = std::system(shell.c_str());
    const auto err = ReadBytes(dir / "paste.err");
    EXPECT_EQ(status, 0) << std::string(err.begin(), err.end());
    // Bytes and not pixels: the command on the page has to carry every option that shaped the
    // file, compression and metadata included.
    EXPECT_TRUE(ReadBytes(shown) == expected) << "not the page's " << result;
  }
  size_t entries = 0;
  for (size_t at = page.find("<tr><td>class</td>"); at != std::string::npos;
       at = page.find("<tr><td>class</td>", at + 1)) {
    ++entries;
  }
  EXPECT_GT(commands, 20u);
  EXPECT_EQ(commands, entries);
}

// The command lines a new user gets wrong say what is wrong, and nothing is written.
TEST_F(CliTest, MistakesOnTheCommandLineAreNamedWithTheNearestNames) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  Put("in.png", PatternImage(8, 6, ColorModel::kRGB, 8));
  // The refused cases write to names beginning with "o" and a digit, the accepted ones to "ok"
  // names, and the loops at the end look for each group. "equalise" is accepted as a second
  // spelling, and "-1" after --exposure is a value, although it starts like an option.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* text;  // in stderr, or for exit 0 in stdout ("" for none)
  } cases[] = {
      {{"replace-color", "--source", "red", "--fill", "--tolerance", "10%", "in.png", "o1.png"},
       2,
       "rawfx: replace-color: the option '--fill' needs a value (COLOR) before the next option "
       "'--tolerance'"},
      {{"exposure", "--mask", "--exposure", "2", "in.png", "o2.png"},
       2,
       "rawfx: exposure: the option '--mask' needs a value (FILE) before the next option "
       "'--exposure'"},
      {{"equalisze", "in.png", "o3.png"},
       2,
       "rawfx: 'equalisze' is not a command or an effect (did you mean equalize?)"},
      {{"chain", "in.png", "o4.png", "equalisze"},
       2,
       "rawfx: chain: 'equalisze' is no effect (did you mean equalize?)"},
      {{"chain", "in.png", "o5.png", "equalize", ":", "exposre"},
       2,
       "'exposre' is no effect (did you mean exposure?)"},
      {{"exposure", "--exposre", "2", "in.png", "o6.png"},
       2,
       "unknown option '--exposre' (did you mean --exposure?)"},
      {{"--hepl"}, 2, "rawfx: unknown option '--hepl' (did you mean --help?)"},
      {{"exposure", "--format", "tiff", "in.png", "o7.png"},
       2,
       "--format tiff contradicts the output's name 'o7.png'; name it .tif"},
      {{"chain", "--quality", "80", "in.png", "o8.png", "equalize"},
       2,
       "rawfx: chain: --quality sets the JPEG and WebP quality, but 'o8.png' is a PNG"},
      {{"equalize", "--compression", "5", "in.png", "o9.jpg"},
       2,
       "--compression sets the PNG compression level, but 'o9.jpg' is a JPEG"},
      {{"help", "equalise"}, 0, "usage: rawfx equalize [OPTIONS] INPUT OUTPUT"},
      {{"equalise", "in.png", "ok1.png"}, 0, ""},
      {{"chain", "in.png", "ok2.png", "equalise"}, 0, ""},
      {{"exposure", "--exposure", "-1", "in.png", "ok3.png"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
    // An empty text is found in any output, so for the accepted runs without a message it is the
    // exit code and the file that count.
    EXPECT_NE((c.exitCode == 0 ? o.out : o.err).find(c.text), std::string::npos) << o.err;
  }
  for (const char* refused :
       {"o1.png", "o2.png", "o3.png", "o4.png", "o5.png", "o6.png", "o7.png", "o8.png", "o9.jpg"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / refused)) << refused;
  }
  for (const char* written : {"ok1.png", "ok2.png", "ok3.png"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / written)) << written;
  }
  // The second spelling must mean the same effect as a command of its own and as a step of a
  // chain.
  EXPECT_TRUE(Get("ok1.png") == Get("ok2.png"));
}

// The help puts what a photographer needs first and what a tester of the plugin needs last;
// each common option sits in exactly one part, by the option table (a new one shows up).
TEST_F(CliTest, TheHelpPutsThePhotographerFirstAndThePluginTesterLast) {
  const std::string help = Run({"--help"}).out;
  // Each heading is looked for with the line break before it, so the words inside a sentence do
  // not count. A heading that is missing gives npos, the largest value there is, and breaks the
  // order checked below.
  const size_t effects = help.find("\nEffects ("), masks = help.find("\nMasks ("),
               files = help.find("\nFiles, formats and batches:"),
               commands = help.find("\nCommands:"),
               testing = help.find("\nFor testing the plugin:"), exit = help.find("\nExit status:");
  ASSERT_NE(testing, std::string::npos) << help;
  EXPECT_LT(effects, masks);
  EXPECT_LT(masks, files);
  EXPECT_LT(files, commands);
  EXPECT_LT(commands, testing);
  EXPECT_LT(testing, exit);
  for (const rawcli::OptionInfo& option : rawcli::CommonEffectOptions()) {
    SCOPED_TRACE(option.name);
    // Rebuilds the start of the option's line as the help prints it: two blanks, the short name
    // and a comma if there is one, the long name and a blank. That last blank keeps "--mask" from
    // matching the line of "--mask-channel".
    const std::string line =
        (option.alias.empty() ? "\n  " : "\n  " + std::string(option.alias) + ", ") +
        std::string(option.name) + " ";
    const size_t at = help.find(line);
    ASSERT_NE(at, std::string::npos);
    // Searches again behind the first hit: an option listed in two parts of the help would be
    // found a second time.
    EXPECT_EQ(help.find(line, at + 1), std::string::npos);
    // The tool's own table says which options are for testing, and the position in the text has to
    // agree in both directions: none of them above the heading, and no other below it. The mask
    // options are held to their part in the same way.
    EXPECT_EQ(at > testing, rawcli::IsTestingOption(option.name));
    EXPECT_EQ(at > masks && at < files, option.name.starts_with("--mask"));
  }
  for (const char* tester : {"\n  classes [--all]", "\n  layouts "}) {
    EXPECT_GT(help.find(tester), testing) << tester;
  }
  // formats lists the file types; the bitmap layouts are the tester's 'layouts'.
  const Outcome formats = Run({"formats"}), layouts = Run({"layouts"});
  EXPECT_EQ(formats.exitCode, 0);
  for (const char* type : {"PNG ", "JPEG ", "TIFF ", "WebP "}) {
    EXPECT_NE(formats.out.find(type), std::string::npos) << type;
  }
  EXPECT_EQ(formats.out.find("RGBA8"), std::string::npos);
  EXPECT_EQ(layouts.exitCode, 0);
  EXPECT_NE(layouts.out.find("RGBA8"), std::string::npos);
  // What a 16-bit user otherwise finds out from the histogram.
  const std::string man = Run({"help", "--man"}).out;
  const std::string equalize = Run({"help", "equalize"}).out, map = Run({"help", "map"}).out;
  // These sentences may be broken across lines, so line breaks become blanks before the search.
  // The two effects' own help and the man page each have to carry them.
  for (const std::string* text : {&equalize, &map, &man}) {
    std::string flat = *text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find("on 256 levels"), std::string::npos) << *text;
    EXPECT_NE(flat.find("multiples of 257"), std::string::npos) << *text;
  }
  EXPECT_NE(man.find("equalised on 256 levels"), std::string::npos);
  EXPECT_NE(man.find("mapped on 256 levels"), std::string::npos);
}

// The README's usage block, the man page's NAME line and the package summary say what the
// program says: a change to the help that is not copied fails here.
TEST_F(CliTest, TheReadmeManPageAndPackageSayWhatTheProgramSays) {
  const std::string help = Run({"--help"}).out;
  const auto bytes = ReadBytes(std::string(RAWFX_SOURCE_DIR) + "/README.md");
  const std::string readme(bytes.begin(), bytes.end());
  // The help begins with a summary that the README's block leaves out, so the comparison starts at
  // the usage line.
  const std::string usage = help.substr(help.find("usage: rawfx"));
  // The fence and the line break behind it are 4 characters, so the text of the block starts at
  // block + 4. It ends where the next fence begins, and has to equal the help to the last line
  // break.
  const size_t block = readme.find("```\nusage: rawfx");
  ASSERT_NE(block, std::string::npos) << "the README has no usage block";
  const size_t end = readme.find("```\n", block + 4);
  EXPECT_EQ(readme.substr(block + 4, end - block - 4), usage)
      << "the README's usage block is not 'rawfx --help' (from its usage line on); paste it";
  // The summary: the help's first sentence after "rawfx VERSION: ".
  std::string summary = help.substr(0, help.find(".\n"));
  // Cuts off "rawfx VERSION: ", so that a new version number does not change the sentence. The
  // help may wrap it, while the man page and the package have it on one line, hence the exchange
  // of line breaks for blanks.
  summary = summary.substr(summary.find(": ") + 2);
  std::replace(summary.begin(), summary.end(), '\n', ' ');
  std::string roff;
  for (char c : summary) roff.append(c == '-' ? "\\-" : std::string(1, c));
  EXPECT_NE(Run({"help", "--man"}).out.find(".SH NAME\nrawfx \\- " + roff + "\n"),
            std::string::npos);
  const auto config = ReadBytes(std::string(RAWFX_BUILD_DIR) + "/CPackConfig.cmake");
  // The summary is looked for inside the whole statement that sets it, closing quote included, so
  // a longer summary that merely begins the same way does not pass.
  EXPECT_NE(std::string(config.begin(), config.end())
                .find("set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"" + summary + "\")"),
            std::string::npos)
      << summary;
}

// Both shells complete the values of the options that take one of a list, and files of the
// right kind: images for inputs and masks, any file for map's tables, folders for -o.
TEST_F(CliTest, TheCompletionsOfferValuesAndFilesOfTheRightKind) {
  // A folder, three images with different extensions and one text file. A list of images has to
  // leave out notes.txt but keep the folder, as the user may want to go into it.
  std::filesystem::create_directories(dir / "pick/sub");
  for (const char* file : {"a.png", "b.JPG", "c.tif", "notes.txt"}) {
    WriteText(dir / (std::string("pick/") + file), "x");
  }
  // One line per completion asked for below, in the same order in both shells' scripts. The names
  // here are in the order of the tool's own tables; the bash part sorts its output and adapts this
  // text accordingly.
  const std::string expected =
      "min max median\n"
      "png jpeg tiff webp\n"
      "gray sepia grey\n"
      "euclidean weighted\n"
      "8 16\n"
      "a.png b.JPG c.tif sub\n"
      "a.png b.JPG c.tif notes.txt sub\n"
      "sub\n"
      "a.png b.JPG c.tif sub\n";
  Run({"completion", "bash"}, "/dev/null", "completion.bash");
  WriteText(dir / "complete.sh",
            "source completion.bash\ncd pick\n"
            "t() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=();\n"
            "  _rawfx; local sorted; sorted=$(printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort "
            "| tr '\\n' ' '); echo \"${sorted% }\"; }\n"
            "t rawfx rank-order --type ''\n"
            "t rawfx equalize --format ''\n"
            "t rawfx selective-color --background ''\n"
            "t rawfx chain a.png o.png replace-color --method ''\n"
            "t rawfx equalize --depth ''\n"
            "t rawfx equalize --mask ''\n"
            "t rawfx map --table ''\n"
            "t rawfx equalize -o ''\n"
            "t rawfx equalize ''\n");
  // The script changes into "pick" itself, after it has loaded the completion, so the files
  // offered are those made above and the outputs of the test are not among them.
  const std::string bash = "cd " + Quote(dir.path().string()) + " && bash complete.sh >" +
                           Quote(dir / "bash.txt") + " 2>&1";
  EXPECT_EQ(std::system(bash.c_str()), 0);
  const auto completed = ReadBytes(dir / "bash.txt");
  // bash sorts nothing itself: the value lists come in the table's order, files sorted here.
  std::string want = expected;
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"min max median", "max median min"},
        {"png jpeg tiff webp", "jpeg png tiff webp"},
        {"gray sepia grey", "gray grey sepia"},
        {"8 16", "16 8"}}) {
    // Replaces the first place where the list occurs, and each of the four occurs once. Sorting is
    // by bytes, so "16" comes before "8". The fifth list, euclidean and weighted, is in order
    // already.
    want.replace(want.find(from), from.size(), to);
  }
  EXPECT_EQ(std::string(completed.begin(), completed.end()), want);

  const Outcome zsh = Run({"completion", "zsh"}, "/dev/null", "_rawfx");
  ASSERT_EQ(zsh.exitCode, 0);
  const auto text = ReadBytes(dir / "_rawfx");
  const std::string script(text.begin(), text.end());
  EXPECT_TRUE(script.starts_with("#compdef rawfx\n"));
  // Looks at the script's text, so something is checked even on a machine without zsh. The
  // semicolon after a list shows that it ends there.
  for (const char* line : {"--type) compadd -- min max median;", "--format) compadd -- png jpeg",
                           "--background) compadd -- gray sepia grey;", "--depth) compadd -- 8 16;",
                           "--method) compadd -- euclidean weighted;", "_files -/"}) {
    EXPECT_NE(script.find(line), std::string::npos) << line;
  }
  if (std::system("command -v zsh >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "zsh is not installed: its script was checked as text only";
  }
  // Completion's own builtins stubbed: compadd prints its words, _files what it would offer.
  WriteText(dir / "complete.zsh",
            "compadd() { [[ $1 == -- ]] && shift; print -r -- \"$*\" }\n"
            "_files() { if [[ $1 == -/ ]]; then print -r -- sub; else print -r -- \"files $*\"; "
            "fi }\n"
            "source ./_rawfx\ncd pick\n"
            "t() { words=(\"$@\"); CURRENT=${#words}; _rawfx }\n"
            "t rawfx rank-order --type ''\n"
            "t rawfx equalize --format ''\n"
            "t rawfx selective-color --background ''\n"
            "t rawfx chain a.png o.png replace-color --method ''\n"
            "t rawfx equalize --depth ''\n"
            "t rawfx equalize --mask ''\n"
            "t rawfx map --table ''\n"
            "t rawfx equalize -o ''\n"
            "t rawfx equalize ''\n");
  // -f keeps zsh from reading the user's start-up files, which could define completion functions
  // of their own and replace the stubs.
  const std::string run = "cd " + Quote(dir.path().string()) + " && zsh -f complete.zsh >" +
                          Quote(dir / "zsh.txt") + " 2>&1";
  EXPECT_EQ(std::system(run.c_str()), 0);
  const auto zshOut = ReadBytes(dir / "zsh.txt");
  // What the stub prints when the script asks for image files: the word "files" and the arguments
  // it was given. Upper and lower case are listed separately, as the pattern distinguishes them.
  // For a table no pattern is passed, which leaves "files " with nothing behind it.
  const std::string images = "files -g *.(png|PNG|jpg|JPG|jpeg|JPEG|tif|TIF|tiff|TIFF|webp|WEBP)";
  EXPECT_EQ(std::string(zshOut.begin(), zshOut.end()),
            "min max median\npng jpeg tiff webp\ngray sepia grey\neuclidean weighted\n8 16\n" +
                images + "\nfiles \nsub\n" + images + "\n");
}

// A folder of files spread over GNU parallel's or xargs' jobs: each job is a batch of its own,
// and the jobs' exit statuses and summaries add up to what one batch would say; -n resumes.
TEST_F(CliTest, ParallelAndXargsJobsAddUpToOneBatch) {
  REQUIRE_CLASS("EqualizeEffectRaw");
  const bool haveParallel = std::system("command -v parallel >/dev/null 2>&1") == 0;
  std::filesystem::create_directory(dir / "in");
  // The number of files is chosen with the three files a job in mind: 7 makes two full jobs and
  // one with a single file, so the case of a batch of one is covered too.
  constexpr int kGood = 6;  // with the broken one seven files: jobs of 3, 3 and 1
  for (int i = 0; i < kGood; ++i) {
    // Each picture has a width of its own, from 16 to 21, so that a result can be matched with its
    // input after the jobs have run in any order.
    Put("in/p" + std::to_string(i) + ".png", PatternImage(16 + i, 12, ColorModel::kRGB, 8));
  }
  WriteText(dir / "in/broken.png", "not a picture");
  // Sums "W of C files written to DIR[, K skipped (already there)]" over the jobs' lines.
  struct Sums {
    int written = 0, count = 0, skipped = 0, lines = 0;
  };
  // The jobs write to one error stream in an order that is not known, so the totals are added up
  // from all summary lines. "1 of 3 files written to out, 2 skipped" adds 1, 3 and 2, and counts
  // as one line.
  auto sums = [](const std::string& err) {
    Sums s;
    for (size_t at = err.find("rawfx: equalize: "); at != std::string::npos;
         at = err.find("rawfx: equalize: ", at + 1)) {
      int written = 0, count = 0, skipped = 0;
      const std::string line = err.substr(at, err.find('\n', at) - at);
      // Error messages begin with the same words as a summary. They do not yield two numbers in
      // this form, so they are passed over.
      if (std::sscanf(line.c_str(), "rawfx: equalize: %d of %d files written", &written, &count) !=
          2) {
        continue;
      }
      std::sscanf(line.c_str() + line.find(',') + 1, " %d skipped", &skipped);
      if (line.find(',') == std::string::npos) skipped = 0;
      s.written += written;
      s.count += count;
      s.skipped += skipped;
      ++s.lines;
    }
    return s;
  };
  // Takes the errors of all the jobs together: the parentheses make the runner and its children
  // one group whose streams are redirected at once. Standard input is empty, so that a tool that
  // asks would not wait.
  auto run = [&](const std::string& jobs) {
    const std::string command = "cd " + Quote(dir.path().string()) + " && ( " + jobs + " ) 2>" +
                                Quote(dir / "jobs.err") + " >/dev/null </dev/null";
    const int status = std::system(command.c_str());
    const auto err = ReadBytes(dir / "jobs.err");
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                     std::string(err.begin(), err.end())};
  };
  const std::string rawfx = Quote(RAWFX_CLI);
  // Both runners get three files a job and three jobs at once. They differ in how they sum up
  // failures: GNU parallel returns the number of failed jobs, which is 1 as one file is broken,
  // and xargs returns 123 whatever that number is.
  const struct {
    const char* name;
    std::string command;  // over in/*.png into OUT, three files a job, three jobs at once
    int failedExit;       // the jobs' exit status when one file failed
  } runners[] = {
      {"parallel",
       "parallel --will-cite -N 3 -j 3 " + rawfx + " equalize -n -o OUT {} ::: in/*.png",
       1},  // the number of failed jobs
      {"xargs",
       "find in -name '*.png' -print0 | xargs -0 -n 3 -P 3 " + rawfx + " equalize -n -o OUT",
       123},  // any command that exits 1 to 125
  };
  for (const auto& runner : runners) {
    SCOPED_TRACE(runner.name);
    if (std::string_view(runner.name) == "parallel" && !haveParallel) {
      // Prints a line and goes on rather than skipping, so that xargs is still run. The skip
      // follows after the loop.
      std::printf("GNU parallel is not installed: its run is left out\n");
      continue;
    }
    // A copy, as each runner gets an output folder of its own: results of the first would
    // otherwise be there already, and -n would make the second skip them all.
    std::string command = runner.command;
    const std::string out = std::string("out-") + runner.name;
    command.replace(command.find("OUT"), 3, out);
    auto [code, err] = run(command);
    EXPECT_EQ(code, runner.failedExit) << err;
    Sums s = sums(err);
    // Seven files at three a job make three jobs, and a job counts what it was given, so the
    // counts add up to all seven although one could not be read.
    EXPECT_EQ(s.lines, 3) << err;  // one summary a job, a job of one file too
    EXPECT_EQ(s.written, kGood) << err;
    EXPECT_EQ(s.count, kGood + 1) << err;
    EXPECT_EQ(s.skipped, 0) << err;
    EXPECT_NE(err.find("cannot read 'in/broken.png'"), std::string::npos) << err;
    for (int i = 0; i < kGood; ++i) {
      EXPECT_EQ(Get(out + "/p" + std::to_string(i) + ".png").width(), 16 + i);
    }
    // An interrupted run resumes: the files there are kept, the missing ones written.
    std::filesystem::remove(dir / (out + "/p2.png"));
    std::filesystem::remove(dir / (out + "/p5.png"));
    // The same command again, with two of the six results gone: 2 are written and 4 skipped. The
    // broken file fails once more, so the exit status is that of the first run.
    std::tie(code, err) = run(command);
    EXPECT_EQ(code, runner.failedExit) << err;
    s = sums(err);
    EXPECT_EQ(s.written, 2) << err;
    EXPECT_EQ(s.skipped, kGood - 2) << err;
    EXPECT_EQ(s.count, kGood + 1) << err;
    // Without the broken file every job succeeds, and so does the whole.
    std::filesystem::rename(dir / "in/broken.png", dir / "broken.png");
    // Now nothing is left to do: all six results exist and no input is broken. A run that skips
    // everything is a success, both for the jobs and for the runner.
    std::tie(code, err) = run(command);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(sums(err).skipped, kGood) << err;
    // Put back, as the next runner expects the same seven files.
    std::filesystem::rename(dir / "broken.png", dir / "in/broken.png");
  }
  if (!haveParallel) GTEST_SKIP() << "GNU parallel is not installed; xargs -P was run";
}

}  // namespace
}  // namespace cli_test
