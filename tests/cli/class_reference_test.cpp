// docs/classes.md and the README's class table are made from the classes' catalogs, which the
// tool can include without linking the library. The reference is written here, so that a
// catalog changed without its reference fails; RAWFX_WRITE_CLASS_REFERENCE=1 writes it anew.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "effects/class_list.h"

namespace {

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string Range(const rawfx::PropertyRow& row) {
  if (row.rule == rawfx::RangeRule::kClamped) {
    return "clamped into " + Number(row.min) + ".." + Number(row.max) + " by each operation";
  }
  return "stored and used as set";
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
    out << "\nStatus codes:\n\n";
    for (const rawfx::StatusRow& status : catalog->statuses) {
      out << "- " << status.code << ": " << status.meaning << "\n";
    }
    if (!catalog->notes.empty()) out << "\n" << catalog->notes << "\n";
  }
  return out.str();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ClassReference, DocsClassesIsMadeFromTheCatalogs) {
  const std::string path = std::string(RAWFX_SOURCE_DIR) + "/docs/classes.md";
  const std::string made = ClassReference();
  if (const char* write = std::getenv("RAWFX_WRITE_CLASS_REFERENCE"); write && *write == '1') {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << made;
  }
  EXPECT_EQ(ReadText(path), made) << "docs/classes.md differs from the catalogs; run this test "
                                     "with RAWFX_WRITE_CLASS_REFERENCE=1 to write it anew";
}

TEST(ClassReference, TheReadmeClassTableHasEveryCatalogsSummary) {
  const std::string readme = ReadText(std::string(RAWFX_SOURCE_DIR) + "/README.md");
  for (const rawfx::ClassCatalog* catalog : rawfx::kClassCatalogs) {
    const std::string row =
        "| `" + std::string(catalog->name) + "` | " + std::string(catalog->summary) + " |\n";
    EXPECT_NE(readme.find(row), std::string::npos) << catalog->name << ": the README lacks " << row;
  }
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
