// The tool's effect table against the library's list of classes: the tool loads the plugin at
// run time and cannot read the list itself, so this is where a class without a subcommand, or
// a subcommand naming no class, shows.
#include "cli/effect_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "effects/class_list.h"
#include "framework/operation_declarations.h"
#include "plugin/plugin_main.h"

namespace cli_test {
namespace {

TEST(EffectCommands, EveryRegisteredClassHasASubcommandAndEverySubcommandAClass) {
  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    bool driven = false;
    for (const rawcli::EffectCommand& command : rawcli::EffectCommands()) {
      driven = driven || command.className == record->name;
    }
    EXPECT_TRUE(driven) << record->name << " has no row in cli/effect_commands.cpp";
  }
  for (const rawcli::EffectCommand& command : rawcli::EffectCommands()) {
    bool registered = false;
    for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
      registered = registered || command.className == record->name;
    }
    EXPECT_TRUE(registered) << command.name << " drives " << command.className
                            << ", which the library does not register";
  }
}

TEST(EffectCommands, AreNamedAfterTheirClass) {
  const struct {
    std::string_view className, command;
  } kCases[] = {
      {"MapEffectRaw", "map"},
      {"ContrastStretchEffectRaw", "contrast-stretch"},
      {"RankOrderEffectRaw", "rank-order"},
      {"SelectiveColorEffectRaw", "selective-color"},
      {"InvertEffectRaw", "invert"},
      {"Vignette", "vignette"},     // no suffix to drop
      {"EffectRaw", "effect-raw"},  // nothing but the suffix: kept
  };
  for (const auto& c : kCases) EXPECT_EQ(rawcli::CommandNameOf(c.className), c.command);
}

// The command line's own option lists stand in for a class's properties: a property added to
// the catalog and not to the list would have no option.
TEST(EffectCommands, EveryPropertyHasItsOption) {
  for (const rawfx::ClassCatalog* catalog : rawfx::kClassCatalogs) {
    for (const rawfx::PropertyRow& row : catalog->properties) {
      bool found = false;
      for (const rawcli::EffectCommand& command : rawcli::EffectCommands()) {
        if (command.className != catalog->name) continue;
        for (const rawcli::ParamInfo& param : command.params) {
          found = found || (param.property == row.name && param.option == row.option);
        }
      }
      EXPECT_TRUE(found) << catalog->name << "." << row.name << " has no " << row.option;
    }
  }
}

// The completions offer an enumeration's one-word entries from its catalog row, then the
// command line's aliases; a number option offers nothing.
TEST(EffectCommands, EnumerationChoicesComeFromTheEntries) {
  const struct {
    std::string_view option;
    std::vector<std::string> words;
  } kCases[] = {
      {"--type", {"min", "max", "median"}},
      {"--method", {"euclidean", "weighted"}},
      {"--background", {"gray", "sepia", "grey"}},
      {"--exposure", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(rawcli::ChoicesOf(c.option), c.words) << c.option;
}

// A class the command line knows nothing of gets its command from its catalog alone: the name,
// the summary and notes in ASCII, one option per property, and only the forms it declares.
constexpr rawfx::PropertyRow kSoftenProperties[] = {
    {"Radius", "Single", 0, rawfx::PropertyKind::kSingle, 1.0f, 0.0f, 4.0f,
     rawfx::RangeRule::kClamped, "the blur's radius, 0..4 (default 1)", "--radius", "R"},
    {"Edges", "Boolean", 4, rawfx::PropertyKind::kBoolean, 0.0f, 0.0f, 1.0f,
     rawfx::RangeRule::kNone, "soften the edges too", "--edges"},
};
constexpr rawfx::OperationRow kSoftenOperations[] = {
    {rawfx::kApplyDeclaration, rawfx::OperationForm::kNew, rawfx::OperationTiming::kSync},
    {rawfx::kApplyAsyncDeclaration, rawfx::OperationForm::kNew, rawfx::OperationTiming::kAsync},
};
constexpr rawfx::ClassCatalog kSoftenCatalog = {
    .name = "SoftBlurEffectRaw",
    .properties = kSoftenProperties,
    .operations = kSoftenOperations,
    .summary = "blurs each pixel over a 3×3 window",
    .notes = "The weights fall off as 1 − d·d.",
    .callerNotes = "Only a caller reads this.",
};
constexpr const rawfx::ClassCatalog* kSoftenList[] = {&kSoftenCatalog};

TEST(EffectCommands, APlainClassNeedsNoRowOfItsOwn) {
  const rawcli::EffectCommandTable table(kSoftenList);
  ASSERT_EQ(table.commands().size(), 1u);
  const rawcli::EffectCommand& command = table.commands()[0];
  EXPECT_EQ(command.name, "soft-blur");
  EXPECT_EQ(command.className, "SoftBlurEffectRaw");
  EXPECT_EQ(command.family, rawcli::EffectFamily::kTone);
  EXPECT_EQ(command.summary, "blurs each pixel over a 3x3 window");
  EXPECT_EQ(command.notes, "The weights fall off as 1 - d * d.");
  ASSERT_EQ(command.params.size(), 2u);
  EXPECT_EQ(command.params[0].option, "--radius");
  EXPECT_EQ(command.params[1].kind, rawcli::ParamKind::kFlag);
  EXPECT_FALSE(command.HasInPlace());
  EXPECT_TRUE(command.HasAsync());

  const std::string help = rawcli::EffectHelp(command);
  for (const char* text :
       {"rawfx soft-blur blurs each pixel over a 3x3 window (SoftBlurEffectRaw).", "--radius R",
        "--edges", "--async", "Operations: Apply, ApplyAsync (--async)."}) {
    EXPECT_NE(help.find(text), std::string::npos) << text << " in:\n" << help;
  }
  EXPECT_EQ(help.find("--in-place"), std::string::npos) << help;
  EXPECT_EQ(help.find("Only a caller"), std::string::npos) << help;

  rawcli::EffectRequest request;
  std::string error;
  const std::vector<std::string> args = {"--radius", "2.5", "--edges", "in.png", "out.png"};
  ASSERT_TRUE(rawcli::ParseEffectRequest(command, args, &request, &error)) << error;
  ASSERT_EQ(request.settings.params.size(), 2u);
  EXPECT_EQ(request.settings.params[0].single, 2.5f);
  const std::vector<std::string> inPlace = {"--in-place", "in.png", "out.png"};
  EXPECT_FALSE(rawcli::ParseEffectRequest(command, inPlace, &request, &error));
  EXPECT_NE(error.find("SoftBlurEffectRaw declares no ApplyInPlace"), std::string::npos) << error;
}

}  // namespace
}  // namespace cli_test
