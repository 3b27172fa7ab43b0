// The declaration records the library writes field by field, read back as the host reads them:
// consecutive words, word k at k words from the start, on every target. A field that moved, a
// word the interface leaves zero that is not, or padding a target inserts shows here.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "plugin/host_interface.h"
#include "plugin/plugin_main.h"
#include "support/plugin_fixture.h"

namespace {

using rawfx::Word;
using rawfx_test::PluginTest;

Word WordOf(const void* record, int k) {
  Word w;
  std::memcpy(&w, static_cast<const unsigned char*>(record) + k * sizeof(Word), sizeof w);
  return w;
}

template <class P>
Word AsWord(P* p) {
  return reinterpret_cast<Word>(p);
}

// Expects words [first, last] of the record to be zero.
void ExpectZeroWords(const void* record, int first, int last) {
  for (int k = first; k <= last; ++k) EXPECT_EQ(WordOf(record, k), 0) << "word " << k;
}

void ExpectPropertyWords(const rawfx::PropertyDeclaration& p) {
  SCOPED_TRACE(p.name);
  EXPECT_EQ(WordOf(&p, 0), 0);
  EXPECT_EQ(WordOf(&p, 1), AsWord(p.name));
  EXPECT_EQ(WordOf(&p, 2), AsWord(p.type));
  EXPECT_EQ(WordOf(&p, 3), rawfx::kDeclarationFlags);
  EXPECT_EQ(WordOf(&p, 4), AsWord(p.getter));
  EXPECT_EQ(WordOf(&p, 5), AsWord(p.setter));
  EXPECT_EQ(WordOf(&p, 6), p.param);
  ExpectZeroWords(&p, 7, 11);
}

void ExpectMethodWords(const rawfx::MethodDeclaration& m) {
  SCOPED_TRACE(m.declaration);
  EXPECT_EQ(WordOf(&m, 0), AsWord(m.function));
  EXPECT_NE(WordOf(&m, 0), 0);
  EXPECT_EQ(WordOf(&m, 1), 0);
  EXPECT_EQ(WordOf(&m, 2), AsWord(m.declaration));
  EXPECT_EQ(WordOf(&m, 3), rawfx::kDeclarationFlags);
  ExpectZeroWords(&m, 4, 5);
}

void ExpectEnumWords(const rawfx::EnumDeclaration& e) {
  SCOPED_TRACE(e.name);
  EXPECT_EQ(WordOf(&e, 0), AsWord(e.name));
  EXPECT_STREQ(reinterpret_cast<const char*>(WordOf(&e, 1)), "Integer");
  EXPECT_EQ(WordOf(&e, 2), rawfx::kEnumerationFlags);
  EXPECT_EQ(WordOf(&e, 3), AsWord(e.entries));
  EXPECT_EQ(WordOf(&e, 4), e.entryCount);
  EXPECT_GT(WordOf(&e, 4), 0);
  ExpectZeroWords(&e, 5, 6);
}

TEST_F(PluginTest, DeclarationRecordsReadWordByWordAsTheirFields) {
  std::set<std::string> read;
  for (rawfx::REALclassRef cls : host.Classes()) {
    const rawfx::ClassDeclaration* d = host.DeclarationOf(cls);
    const std::string name = d->name;
    if (!name.ends_with("EffectRaw")) continue;  // the companion's own classes are not ours
    SCOPED_TRACE(name);
    read.insert(name);
    EXPECT_EQ(WordOf(d, 0), rawfx::kClassDeclarationVersion);
    EXPECT_STREQ(reinterpret_cast<const char*>(WordOf(d, 1)), d->name);
    EXPECT_EQ(WordOf(d, 2), AsWord(d->superName));
    EXPECT_EQ(WordOf(d, 3), d->dataSize);
    EXPECT_EQ(WordOf(d, 5), AsWord(d->constructor));
    EXPECT_EQ(WordOf(d, 6), AsWord(d->destructor));
    EXPECT_EQ(WordOf(d, 7), AsWord(d->properties));
    EXPECT_EQ(WordOf(d, 8), d->propertyCount);
    EXPECT_EQ(WordOf(d, 9), AsWord(d->methods));
    EXPECT_EQ(WordOf(d, 10), d->methodCount);
    ExpectZeroWords(d, 11, 14);
    EXPECT_EQ(WordOf(d, 15), AsWord(d->interfaces));
    ExpectZeroWords(d, 16, 19);
    EXPECT_NE(WordOf(d, 20) & rawfx::kDeclarationFlags, 0);
    ExpectZeroWords(d, 21, 26);
    EXPECT_EQ(WordOf(d, 27), AsWord(d->enums));
    EXPECT_EQ(WordOf(d, 28), d->enumCount);

    // Word 4 is the host's: an instance's own data starts that many bytes in, where the
    // library's OwnData finds it.
    rawfx::REALobject instance = host.CreateInstance(cls);
    EXPECT_EQ(static_cast<unsigned char*>(host.DataOf(instance, cls)),
              reinterpret_cast<unsigned char*>(instance) + WordOf(d, 4));
    host.Unlock(instance);

    for (Word i = 0; i < d->propertyCount; ++i) ExpectPropertyWords(d->properties[i]);
    for (Word i = 0; i < d->methodCount; ++i) ExpectMethodWords(d->methods[i]);
    for (Word i = 0; i < d->enumCount; ++i) ExpectEnumWords(d->enums[i]);
  }
  for (const rawfx::ClassDeclaration* record : rawfx::RegisteredClasses()) {
    EXPECT_EQ(read.count(record->name), 1u) << record->name << " is registered but was not read";
  }
}

}  // namespace
