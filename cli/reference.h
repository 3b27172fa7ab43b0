// The man page and the shell completion, made from the same option tables that the parser and
// the help use, so that they cannot drift from what the program accepts. The build writes them
// with the program itself (`rawfx help --man`, `rawfx completion bash|zsh`) and installs them.
#pragma once

#include <span>
#include <string>

namespace rawcli {

std::string ManPage();         // rawfx.1, in roff
std::string BashCompletion();  // for `complete -F`
std::string ZshCompletion();   // a #compdef function file, _rawfx
int RunCompletion(std::span<const std::string> args);

}  // namespace rawcli
