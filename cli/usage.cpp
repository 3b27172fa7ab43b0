#include "cli/usage.h"

#include "cli/effect_commands.h"
#include "cli/options.h"
#include "cli/overwrite.h"

namespace rawcli {

std::string VersionText() { return std::string("rawfx ") + RAWFX_VERSION + "\n"; }

std::string GeneralHelp() {
  std::string text = "rawfx " RAWFX_VERSION
                     ": the rawfx image effects on image files, run through a host as an\n"
                     "application runs them.\n\n"
                     "usage: rawfx EFFECT [OPTIONS] INPUT.png OUTPUT.png\n"
                     "       rawfx EFFECT [OPTIONS] -o DIR INPUT.png...\n"
                     "       rawfx chain INPUT.png OUTPUT.png EFFECT [OPTIONS] : EFFECT ...\n"
                     "       rawfx COMMAND [ARGS]\n\n"
                     "Effects ('rawfx help EFFECT' lists each one's options):\n";
  for (const auto& command : EffectCommands()) {
    std::string name = "  " + std::string(command.name);
    name.resize(22, ' ');
    text += name + WrapText(command.summary, 79, 22, 22);
  }
  text +=
      "\nCommands:\n"
      "  chain [OPTIONS] INPUT.png OUTPUT.png EFFECT [OPTIONS] [: EFFECT [OPTIONS]]...\n"
      "                      several effects in one run, each step's result the next\n"
      "                      one's source, without temporary files\n"
      "  demo [OUTDIR]       every effect on the shipped sample at 8 and 16 bits, with a\n"
      "                      gallery page and a contact sheet (default OUTDIR: demo-out)\n"
      "  info FILE...        size, depth and layout of PNG files\n"
      "  classes [--all]     the classes the plugin registered, as the host sees them\n"
      "  formats             the companion's bitmap layouts, for --layout\n"
      "  make-sample OUT.png [--depth 8|16] [--size WxH]\n"
      "                      writes the sample test card\n"
      "  completion bash     the bash completion script\n"
      "  help [COMMAND]      this text, or one command's options (help --man: the man page)\n"
      "  --version           the version of rawfx\n\n"
      "Options of every effect:\n" +
      FormatOptionHelp(CommonEffectOptions()) + "\n" +
      WrapText(
          "PNG, JPEG, TIFF and WebP files of 8 and 16 bits, grey, grey+alpha, RGB and RGBA "
          "are read (palette and fewer-bit PNGs are expanded), and each result is written "
          "with its input's channels and depth (JPEG and WebP: 8 bits; JPEG: no alpha) in "
          "the type its extension or --format names, with the input's colour profile and "
          "metadata. The plugin, " RAWFX_PLUGIN_FILE
          ", is loaded from the folder of this program, else from ../lib/rawfx/ beside it; "
          "'rawfx --plugin FILE COMMAND ...' or RAWFX_PLUGIN=FILE names another.",
          79) +
      "\n" + WrapText(std::string(kOverwriteRule) + " " + std::string(kOutputFolderRule), 79) +
      "\nExit status: 0 success; 1 an effect, a file or the runtime failed; 2 the command\n"
      "line is wrong.\n";
  return text;
}

}  // namespace rawcli
