// The general help text and the version line.
#pragma once

#include <string>

namespace rawcli {

std::string GeneralHelp();
std::string VersionText();

}  // namespace rawcli
