// The host runtime's plugin interface: entry points reached by name, and the declaration
// records through which a plugin describes its classes to the host.
#pragma once

#include <cstdint>

#include "plugin/portability.h"

namespace rawfx {

// One machine word of a host record: 32 bits on the interface's own platform, the pointer
// size on 64-bit builds.
using Word = intptr_t;
static_assert(sizeof(Word) == sizeof(void*) && alignof(Word) == sizeof(void*));

struct HostObject;  // opaque: the host's object; instance data sits at offsets inside it
struct HostClass;   // opaque: the host's class reference
using REALobject = HostObject*;
using REALclassRef = HostClass*;

// Every function address in a record has this type until the host casts it to the calling
// shape its declaration implies.
using HostFunction = void (*)();

template <class F>
HostFunction AsHostFunction(F* f) {
  return reinterpret_cast<HostFunction>(f);
}

// Property getter or setter word with all bits set: the host's standard accessor, which reads
// and writes the field at the parameter word's offset inside the class's own data.
inline HostFunction StandardAccessor() { return reinterpret_cast<HostFunction>(~uintptr_t{0}); }

constexpr Word kClassDeclarationVersion = 13;
constexpr Word kDeclarationFlags = 4;   // class (at start-up), property and method records
constexpr Word kEnumerationFlags = 32;  // enumeration records
constexpr int32_t kPluginVersion = 13;

struct PropertyDeclaration {
  Word reserved0;
  const char* name;
  const char* type;
  Word flags;
  HostFunction getter;  // own accessor, or StandardAccessor()
  HostFunction setter;
  Word param;  // standard accessors: byte offset of the field in the class's own data
  Word reserved7[5];
};
RAWFX_SIZE_IS(PropertyDeclaration, 48);
RAWFX_AT(PropertyDeclaration, getter, 16);
RAWFX_AT(PropertyDeclaration, param, 24);
RAWFX_WORDS_IS(PropertyDeclaration, 12);
RAWFX_WORD_AT(PropertyDeclaration, getter, 4);
RAWFX_WORD_AT(PropertyDeclaration, setter, 5);
RAWFX_WORD_AT(PropertyDeclaration, param, 6);

struct MethodDeclaration {
  HostFunction function;
  Word reserved1;
  const char* declaration;  // exactly as the language sees it
  Word flags;
  Word reserved4[2];
};
RAWFX_SIZE_IS(MethodDeclaration, 24);
RAWFX_AT(MethodDeclaration, declaration, 8);
RAWFX_WORDS_IS(MethodDeclaration, 6);
RAWFX_WORD_AT(MethodDeclaration, declaration, 2);
RAWFX_WORD_AT(MethodDeclaration, flags, 3);

struct EnumDeclaration {
  const char* name;
  const char* type;  // always "Integer"
  Word flags;
  const char* const* entries;  // "NAME = value"
  Word entryCount;
  Word reserved5[2];
};
RAWFX_SIZE_IS(EnumDeclaration, 28);
RAWFX_AT(EnumDeclaration, entries, 12);
RAWFX_WORDS_IS(EnumDeclaration, 7);
RAWFX_WORD_AT(EnumDeclaration, entries, 3);
RAWFX_WORD_AT(EnumDeclaration, entryCount, 4);

struct ClassDeclaration {
  Word version;
  const char* name;
  const char* superName;
  Word dataSize;
  Word classDataOffset;  // written by the host at registration
  void (*constructor)(REALobject);
  void (*destructor)(REALobject);
  const PropertyDeclaration* properties;
  Word propertyCount;
  const MethodDeclaration* methods;
  Word methodCount;
  Word reserved11[4];
  const char* interfaces;
  Word reserved16[4];
  Word flags;
  Word reserved21[6];
  const EnumDeclaration* enums;
  Word enumCount;
};
RAWFX_SIZE_IS(ClassDeclaration, 29 * 4);
RAWFX_AT(ClassDeclaration, classDataOffset, 16);
RAWFX_AT(ClassDeclaration, constructor, 20);
RAWFX_AT(ClassDeclaration, properties, 28);
RAWFX_AT(ClassDeclaration, methods, 36);
RAWFX_AT(ClassDeclaration, interfaces, 60);
RAWFX_AT(ClassDeclaration, flags, 80);
RAWFX_AT(ClassDeclaration, enums, 108);
RAWFX_AT(ClassDeclaration, enumCount, 112);
RAWFX_WORDS_IS(ClassDeclaration, 29);
RAWFX_WORD_AT(ClassDeclaration, dataSize, 3);
RAWFX_WORD_AT(ClassDeclaration, classDataOffset, 4);
RAWFX_WORD_AT(ClassDeclaration, constructor, 5);
RAWFX_WORD_AT(ClassDeclaration, destructor, 6);
RAWFX_WORD_AT(ClassDeclaration, properties, 7);
RAWFX_WORD_AT(ClassDeclaration, propertyCount, 8);
RAWFX_WORD_AT(ClassDeclaration, methods, 9);
RAWFX_WORD_AT(ClassDeclaration, methodCount, 10);
RAWFX_WORD_AT(ClassDeclaration, interfaces, 15);
RAWFX_WORD_AT(ClassDeclaration, flags, 20);
RAWFX_WORD_AT(ClassDeclaration, enums, 27);
RAWFX_WORD_AT(ClassDeclaration, enumCount, 28);

// Entry points, by the names the host resolves.
using EntryResolver = void* (*)(const char* name);
using RegisterPluginVersionFn = void (*)(int32_t version);
using REALGetRBVersionFn = double (*)();
using PluginRegisterClassFn = void (*)(ClassDeclaration* declaration);
using PluginGetPluginDataFn = void* (*)(REALobject object, REALclassRef classRef);
using REALLockObjectFn = void (*)(REALobject object);
using REALUnlockObjectFn = void (*)(REALobject object);
using pluginObjectTypeFn = REALclassRef (*)(const char* className);
using CreateInstanceFn = REALobject (*)(REALclassRef classRef);
using REALLoadObjectMethodFn = void* (*)(REALobject object, const char* declaration);

// The only export of the plugin module.
using PluginMainFn = void (*)(EntryResolver resolver);

}  // namespace rawfx
