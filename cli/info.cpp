/*
 * Prints text that describes files, plugin classes and bitmap layouts. Both commands parse their
 * arguments first and answer a bad command line or a help request before touching a file or the
 * plugin. File descriptions come from ReadImageFacts and DescribeImageFacts, one file at a time,
 * while class listings walk the declarations a Session's host holds. Results go to stdout and
 * complaints to stderr, so redirected output holds only the listing. The layout table is returned
 * as a string for the caller to print.
 */
#include "cli/info.h"

#include <cstdio>
#include <memory>

#include "cli/batch.h"
#include "cli/image_info.h"
#include "cli/layouts.h"
#include "cli/options.h"
#include "cli/png_io.h"
#include "cli/session.h"
#include "companion/companion.h"

namespace rawcli {
namespace {

// Returns the exit code as well as printing, so that a caller can report and leave in one
// statement.
int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "rawfx: %s: %s\n(see 'rawfx help %s')\n", command, message.c_str(), command);
  return kExitUsage;
}

// Passing a null pointer to printf's %s is undefined, so declaration strings that may be null go
// through here.
std::string Text(const char* s) { return s != nullptr ? s : "(none)"; }

// A class without a declaration prints nothing; a superclass without one only loses the "inherits"
// part.
void PrintClass(rawhost::Host& host, rawfx::REALclassRef cls) {
  const rawfx::ClassDeclaration* d = host.DeclarationOf(cls);
  if (d == nullptr) return;
  rawfx::REALclassRef super = host.SuperclassOf(cls);
  const rawfx::ClassDeclaration* sd = super != nullptr ? host.DeclarationOf(super) : nullptr;
  std::printf("class %s", Text(d->name).c_str());
  if (sd != nullptr) std::printf(" inherits %s", Text(sd->name).c_str());
  std::printf("\n");
  if (d->interfaces != nullptr && d->interfaces[0] != '\0') {
    std::printf("  interfaces  %s\n", d->interfaces);
  }
  for (rawfx::Word i = 0; i < d->propertyCount; ++i) {
    const auto& p = d->properties[i];
    std::printf("  property    %s as %s\n", Text(p.name).c_str(), Text(p.type).c_str());
  }
  for (rawfx::Word i = 0; i < d->methodCount; ++i) {
    std::printf("  method      %s\n", Text(d->methods[i].declaration).c_str());
  }
  for (rawfx::Word i = 0; i < d->enumCount; ++i) {
    const auto& e = d->enums[i];
    std::printf("  enum        %s as %s\n", Text(e.name).c_str(), Text(e.type).c_str());
    for (rawfx::Word k = 0; k < e.entryCount; ++k) {
      std::printf("                %s\n", Text(e.entries[k]).c_str());
    }
  }
}

}  // namespace

std::string FormatTableText() {
  std::string text = "value  name                 bits  channels  bytes  red green blue alpha\n";
  int32_t count = 0;
  const rawcompanion::FormatInfo* table = rawcompanion::FormatTable(&count);
  // Offset 0 is a real position and prints as "0"; only kNoChannel becomes a dash. std::to_string
  // takes the uint8_t as a number, where a stream would write it as a character.
  auto at = [](uint8_t index) {
    return index == rawcompanion::kNoChannel ? std::string("-") : std::to_string(index);
  };
  for (int32_t i = 0; i < count; ++i) {
    const auto& f = table[i];
    char line[160];
    // Green and blue are shown only above two channels, because alpha counts as a channel: a grey
    // layout with alpha has 2 and prints its red and alpha offsets with dashes between. The
    // strings at() returns live until the whole call ends, so their c_str() pointers hold, and
    // snprintf cuts a row that would pass 159 characters.
    std::snprintf(line, sizeof line, "%5d  %-20s %4d  %8d  %5d  %3s %5s %4s %5s\n", f.format,
                  f.name != nullptr ? f.name : "?", f.bitsPerChannel, f.channelCount, f.pixelBytes,
                  at(f.redIndex).c_str(), f.channelCount > 2 ? at(f.greenIndex).c_str() : "-",
                  f.channelCount > 2 ? at(f.blueIndex).c_str() : "-",
                  f.hasAlpha ? at(f.alphaIndex).c_str() : "-");
    text += line;
  }
  text +=
      "\nIndices are byte offsets inside a pixel; a grey layout's value sits at 'red'.\n"
      "channels counts every value of a pixel, alpha and unused bytes included.\n";
  return text;
}

constexpr OptionInfo kInfoOptions[] = {{"--help", "", "show this help", "-h"}};

// The span points at a constant array of static lifetime, so callers may keep it.
std::span<const OptionInfo> InfoOptions() { return kInfoOptions; }

int RunInfo(std::span<const std::string> args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, kInfoOptions, &parsed, &error)) return UsageError("info", error);
  if (parsed.Has("--help")) {
    std::printf(
        "usage: rawfx info FILE...\n\n"
        "Prints what a job depends on for each PNG, JPEG, TIFF or WebP file: its format, size,\n"
        "depth and channels as rawfx reads them (and how the file stores them where that\n"
        "differs), its colour profile, resolution, EXIF orientation and camera, and the pages\n"
        "of a multi-page TIFF. The pixels are not decoded, but for WebP and standard input.\n");
    return kExitOk;
  }
  if (parsed.positionals.empty()) return UsageError("info", "no file given");
  int code = kExitOk;
  // One unreadable file does not stop the rest: with three files and the second failing, the first
  // and third are still described and the run returns kExitFailure. The facts are made anew for
  // each file so that nothing carries over from the one before.
  for (const std::string& path : parsed.positionals) {
    ImageFacts facts;
    if (!ReadImageFacts(path, &facts, &error)) {
      std::fprintf(stderr, "rawfx: info: %s\n", error.c_str());
      code = kExitFailure;
      continue;
    }
    std::fputs(DescribeImageFacts(path, facts).c_str(), stdout);
  }
  return code;
}

constexpr OptionInfo kClassesOptions[] = {
    {"--all", "", "also list the host's and the companion's classes"},
    {"--help", "", "show this help", "-h"}};

std::span<const OptionInfo> ClassesOptions() { return kClassesOptions; }

int RunClasses(std::span<const std::string> args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, kClassesOptions, &parsed, &error)) return UsageError("classes", error);
  if (parsed.Has("--help")) {
    std::printf(
        "usage: rawfx classes [--all]\n\nLoads the plugin and lists the classes it registered "
        "as the host sees them:\nsuperclass, interfaces, properties with their types, method "
        "declarations and\nenumerations with their entries.\n\n%s",
        FormatOptionHelp(kClassesOptions).c_str());
    return kExitOk;
  }
  // Checked before the session opens, so a mistyped command never loads the plugin.
  if (!parsed.positionals.empty()) return UsageError("classes", "takes no file");
  std::unique_ptr<Session> session = Session::Open(&error);
  if (!session) {
    std::fprintf(stderr, "rawfx: classes: %s\n", error.c_str());
    return kExitFailure;
  }
  // The host is reached through the session, which must stay alive until the last use of this
  // reference below.
  rawhost::Host& host = session->host();
  const auto classes = parsed.Has("--all") ? session->AllClasses() : session->PluginClasses();
  bool first = true;
  for (rawfx::REALclassRef cls : classes) {
    // The blank line goes before each class but the first, so the listing does not end in one.
    if (!first) std::printf("\n");
    first = false;
    PrintClass(host, cls);
  }
  // Asks for the plugin's own classes even under --all, where the host's classes would keep the
  // printed list from being empty. This note and the refusals below leave the exit code at
  // kExitOk.
  if (session->PluginClasses().empty()) {
    std::fprintf(stderr, "rawfx: classes: the plugin registered no classes\n");
  }
  for (const std::string& problem : host.RegistrationErrors()) {
    std::fprintf(stderr, "rawfx: classes: the host refused a class: %s\n", problem.c_str());
  }
  return kExitOk;
}

}  // namespace rawcli
