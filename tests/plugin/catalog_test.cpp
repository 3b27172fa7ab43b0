// Each class's catalog against what the host sees of the class: the records made from the
// catalog and the values a new instance holds. The command line, the fuzzer and the class
// reference read the catalogs, so a row that the class does not honour would mislead them all.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "effects/class_list.h"
#include "plugin/plugin_main.h"
#include "support/plugin_fixture.h"

namespace {

using rawfx_test::PluginTest;

const rawfx::PropertyDeclaration* FindDeclared(const rawfx::ClassDeclaration& record,
                                               const char* name) {
  for (rawfx::Word i = 0; i < record.propertyCount; ++i) {
    if (std::strcmp(record.properties[i].name, name) == 0) return &record.properties[i];
  }
  return nullptr;
}

// The operations of the four forms a record declares, by declaration.
bool IsOperation(const char* declaration) {
  const std::string text = declaration;
  return text.starts_with("Apply(") || text.starts_with("ApplyInPlace(") ||
         text.starts_with("ApplyAsync(") || text.starts_with("ApplyInPlaceAsync(");
}

TEST(ClassCatalog, OneForEachRegisteredClassInTheSameOrder) {
  const auto records = rawfx::RegisteredClasses();
  ASSERT_EQ(records.size(), std::size(rawfx::kClassCatalogs));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_STREQ(rawfx::kClassCatalogs[i]->name, records[i]->name);
  }
}

TEST_F(PluginTest, EveryCatalogRowIsWhatTheHostSees) {
  for (size_t i = 0; i < std::size(rawfx::kClassCatalogs); ++i) {
    const rawfx::ClassCatalog& catalog = *rawfx::kClassCatalogs[i];
    const rawfx::ClassDeclaration& record = *rawfx::RegisteredClasses()[i];
    SCOPED_TRACE(catalog.name);
    rawfx::REALobject instance = host.New(catalog.name);
    for (const rawfx::PropertyRow& row : catalog.properties) {
      SCOPED_TRACE(row.name);
      const rawfx::PropertyDeclaration* declared = FindDeclared(record, row.name);
      ASSERT_NE(declared, nullptr) << "the class does not declare it";
      EXPECT_STREQ(declared->type, row.type);
      if (declared->getter == rawfx::StandardAccessor()) {
        EXPECT_EQ(declared->param, row.offset);
      }
      // The value after construction, and where the class stores it.
      auto* data = static_cast<unsigned char*>(host.DataOf(instance, host.FindClass(catalog.name)));
      switch (row.kind) {
        case rawfx::PropertyKind::kSingle: {
          EXPECT_EQ(host.Get<float>(instance, row.name), row.defaultValue);
          float stored;
          std::memcpy(&stored, data + row.offset, sizeof stored);
          EXPECT_EQ(stored, row.defaultValue);
          break;
        }
        case rawfx::PropertyKind::kBoolean:
          EXPECT_EQ(host.Get<bool>(instance, row.name), row.defaultValue != 0);
          EXPECT_EQ(data[row.offset] != 0, row.defaultValue != 0);
          break;
        case rawfx::PropertyKind::kEnumeration: {
          EXPECT_EQ(host.Get<int32_t>(instance, row.name), static_cast<int32_t>(row.defaultValue));
          int32_t stored;
          std::memcpy(&stored, data + row.offset, sizeof stored);
          EXPECT_EQ(stored, static_cast<int32_t>(row.defaultValue));
          ASSERT_NE(row.enumeration, nullptr);
          const rawfx::EnumDeclaration* enumeration = nullptr;
          for (rawfx::Word e = 0; e < record.enumCount; ++e) {
            if (std::strcmp(record.enums[e].name, row.enumeration) == 0) {
              enumeration = &record.enums[e];
            }
          }
          ASSERT_NE(enumeration, nullptr) << "no enumeration " << row.enumeration;
          // The entries the command line completes and the reference lists are the record's.
          ASSERT_EQ(enumeration->entryCount, row.entries.size());
          for (size_t e = 0; e < row.entries.size(); ++e) {
            EXPECT_STREQ(enumeration->entries[e], row.entries[e]);
          }
          break;
        }
      }
      // A clamped property: an operation stores the clamped value.
      if (row.rule == rawfx::RangeRule::kClamped) {
        EXPECT_EQ(rawfx::ClampToRow(row, row.max + 1), row.max);
        EXPECT_EQ(rawfx::ClampToRow(row, row.min - 1), row.min);
      }
    }
    // Every operation the record declares has its row, and every row is declared.
    std::set<std::string> rows;
    for (const rawfx::OperationRow& row : catalog.operations) {
      rows.insert(row.declaration);
      EXPECT_NE(host.FindMethod(instance, row.declaration), nullptr) << row.declaration;
    }
    for (rawfx::Word m = 0; m < record.methodCount; ++m) {
      const char* declaration = record.methods[m].declaration;
      if (IsOperation(declaration)) {
        EXPECT_EQ(rows.count(declaration), 1u) << declaration;
      }
    }
    // Every other method the record declares has its method row, and every method row is
    // declared, once: the reference lists them and the command line calls them by these.
    for (const rawfx::MethodRow& row : catalog.methods) {
      EXPECT_FALSE(IsOperation(row.declaration)) << row.declaration << " is an operation's row";
      EXPECT_NE(host.FindMethod(instance, row.declaration), nullptr) << row.declaration;
    }
    std::multiset<std::string> declared;
    for (rawfx::Word m = 0; m < record.methodCount; ++m) {
      if (!IsOperation(record.methods[m].declaration)) {
        declared.insert(record.methods[m].declaration);
      }
    }
    std::multiset<std::string> methodRows;
    for (const rawfx::MethodRow& row : catalog.methods) methodRows.insert(row.declaration);
    EXPECT_EQ(declared, methodRows);
    // Every property the class declares beside its Mask has its row.
    for (rawfx::Word p = 0; p < record.propertyCount; ++p) {
      const std::string name = record.properties[p].name;
      if (name != "Mask") {
        EXPECT_NE(rawfx::FindProperty(catalog, name), nullptr) << name;
      }
    }
    host.Unlock(instance);
  }
}

}  // namespace
