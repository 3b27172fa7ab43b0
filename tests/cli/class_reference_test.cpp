// docs/classes.md and the README's class table are made from the classes' catalogs, which the
// tool can include without linking the library. Both are written here, so that a catalog
// changed without them fails; RAWFX_WRITE_CLASS_REFERENCE=1 writes them anew, with the README's
// usage block, which is `rawfx --help` (cli_process_test compares that one with the program).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cli/usage.h"
#include "effects/class_list.h"

namespace {

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// What a caller running the class on strips of an image must give each strip.
std::string RowReach(int reach) {
  if (reach < 0) {
    return "Rows: every result depends on the whole image; run it on the whole image.";
  }
  if (reach == 0) {
    return "Rows: each result row depends on its own source row alone, so strips of an image "
           "give the whole image's result.";
  }
  return "Rows: each result row depends on the " + std::to_string(reach) +
         " source row(s) above and below it as well; a strip of an image run with that many "
         "rows more on either side (where the image has them) gives the whole image's rows.";
}

std::string Range(const rawfx::PropertyRow& row) {
  if (row.rule == rawfx::RangeRule::kClamped) {
    return "clamped into " + Number(row.min) + ".." + Number(row.max) + " by each operation";
  }
  std::string entries;
  for (const char* entry : row.entries)
    entries += (entries.empty() ? "" : ", ") + std::string(entry);
  return (entries.empty() ? "" : "`" + entries + "`; ") + "stored and used as set";
}

std::string Default(const rawfx::PropertyRow& row) {
  if (row.kind == rawfx::PropertyKind::kBoolean) return row.defaultValue != 0 ? "True" : "False";
  return Number(row.defaultValue);
}

std::string ClassReference() {
  std::ostringstream out;
  out << "# The effect classes\n\n"
         "For application developers: what each class the library registers declares, its "
         "properties, its operations and the status codes they leave. Made from the classes' "
         "catalogs (`effects/*/*_catalog.h`) by `tests/cli/class_reference_test.cpp`, which fails "
         "when this file differs; run it with `RAWFX_WRITE_CLASS_REFERENCE=1` to write it anew.\n\n"
         "Every class also has a `Mask` property (a `RawBitmapMask`, nil after construction): "
         "where it is set, each pixel is blended between the source and the result by the mask's "
         "value. The status word is `MPImageFilterRaw`'s read-only `Status` property; it starts "
         "at 0 and keeps the last code written, since no operation clears it on success (colour "
         "replacement excepted). An operation that writes a code makes no engine call and returns "
         "nil or nothing.\n";
  for (const rawfx::ClassCatalog* catalog : rawfx::kClassCatalogs) {
    out << "\n## " << catalog->name << "\n\n"
        << "It " << catalog->summary << ".\n";
    if (!catalog->properties.empty()) {
      out << "\n| property | type | default | range | what it does |\n|---|---|---|---|---|\n";
      for (const rawfx::PropertyRow& row : catalog->properties) {
        out << "| `" << row.name << "` | `" << row.type << "` | " << Default(row) << " | "
            << Range(row) << " | " << row.help << " |\n";
      }
    }
    out << "\n| operation | result | returns |\n|---|---|---|\n";
    for (const rawfx::OperationRow& row : catalog->operations) {
      out << "| `" << row.declaration << "` | "
          << (row.form == rawfx::OperationForm::kNew ? "a new bitmap" : "the source rewritten")
          << " | "
          << (row.timing == rawfx::OperationTiming::kSync
                  ? "when the result is there"
                  : "at once; the completion method runs on the main thread")
          << " |\n";
    }
    if (!catalog->methods.empty()) {
      out << "\n| method | what it does |\n|---|---|\n";
      for (const rawfx::MethodRow& row : catalog->methods) {
        out << "| `" << row.declaration << "` | " << row.help << " |\n";
      }
    }
    out << "\nStatus codes:\n\n";
    for (const rawfx::StatusRow& status : catalog->statuses) {
      out << "- " << status.code << ": " << status.meaning << "\n";
    }
    if (!catalog->notes.empty()) out << "\n" << catalog->notes << "\n";
    if (!catalog->callerNotes.empty()) out << "\n" << catalog->callerNotes << "\n";
    out << "\n" << RowReach(catalog->rowReach) << "\n";
  }
  return out.str();
}

constexpr std::string_view kClassTableHead = "| class | what it does |\n|---|---|\n";

std::string ClassTable() {
  std::string table(kClassTableHead);
  for (const rawfx::ClassCatalog* catalog : rawfx::kClassCatalogs) {
    table += "| `" + std::string(catalog->name) + "` | " + std::string(catalog->summary) + " |\n";
  }
  return table;
}

// The README with its class table (from its head to the blank line after it) and its usage
// block (between the fence before "usage: rawfx" and the next) made anew; empty if it has not
// both.
std::string ReadmeMadeAnew(std::string readme) {
  const size_t table = readme.find(kClassTableHead);
  if (table == std::string::npos) return {};
  const size_t tableEnd = readme.find("\n\n", table);
  if (tableEnd == std::string::npos) return {};
  readme.replace(table, tableEnd + 1 - table, ClassTable());
  const std::string help = rawcli::GeneralHelp();
  const size_t usage = help.find("usage: rawfx");
  const size_t block = readme.find("```\nusage: rawfx");
  if (usage == std::string::npos || block == std::string::npos) return {};
  const size_t blockEnd = readme.find("```\n", block + 4);
  if (blockEnd == std::string::npos) return {};
  readme.replace(block + 4, blockEnd - block - 4, help.substr(usage));
  return readme;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Writing() {
  const char* write = std::getenv("RAWFX_WRITE_CLASS_REFERENCE");
  return write != nullptr && *write == '1';
}

TEST(ClassReference, DocsClassesIsMadeFromTheCatalogs) {
  const std::string path = std::string(RAWFX_SOURCE_DIR) + "/docs/classes.md";
  const std::string made = ClassReference();
  if (Writing()) std::ofstream(path, std::ios::binary | std::ios::trunc) << made;
  EXPECT_EQ(ReadText(path), made) << "docs/classes.md differs from the catalogs; run this test "
                                     "with RAWFX_WRITE_CLASS_REFERENCE=1 to write it anew";
}

TEST(ClassReference, TheReadmeClassTableIsMadeFromTheCatalogs) {
  const std::string path = std::string(RAWFX_SOURCE_DIR) + "/README.md";
  const std::string readme = ReadText(path);
  const std::string made = ReadmeMadeAnew(readme);
  ASSERT_FALSE(made.empty()) << "the README has no class table (" << kClassTableHead
                             << ") or no usage block";
  if (Writing()) std::ofstream(path, std::ios::binary | std::ios::trunc) << made;
  // The usage block is the process test's to compare; here only the table is held.
  EXPECT_NE(ReadText(path).find(ClassTable()), std::string::npos)
      << "the README's class table differs from the catalogs; run this test with "
         "RAWFX_WRITE_CLASS_REFERENCE=1 to write it anew:\n"
      << ClassTable();
}

}  // namespace

namespace {

// The one-line helps are words, and they state the default and the range again for the user at
// the command line: they must say what the row says.
TEST(ClassReference, EveryHelpStatesItsRowsDefaultAndRange) {
  for (const rawfx::ClassCatalog* catalog : rawfx::kClassCatalogs) {
    for (const rawfx::PropertyRow& row : catalog->properties) {
      if (row.kind != rawfx::PropertyKind::kSingle) continue;
      const std::string help(row.help);
      EXPECT_NE(help.find("default " + Number(row.defaultValue)), std::string::npos)
          << catalog->name << "." << row.name << ": " << help;
      if (row.rule == rawfx::RangeRule::kClamped) {
        EXPECT_NE(help.find(Number(row.min) + ".." + Number(row.max)), std::string::npos)
            << catalog->name << "." << row.name << ": " << help;
      }
    }
  }
}

}  // namespace
