// The tool's effect table against the library's list of classes: the tool loads the plugin at
// run time and cannot read the list itself, so this is where a class without a subcommand, or
// a subcommand naming no class, shows.
#include "cli/effect_commands.h"

#include <gtest/gtest.h>

#include <string_view>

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

}  // namespace
}  // namespace cli_test
