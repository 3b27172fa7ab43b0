// Builders for the host's declaration records, so each class states its table of properties,
// methods and enumerations by name and declaration string.
#pragma once

#include <cstddef>

#include "plugin/host_interface.h"

namespace rawfx {

template <class Getter, class Setter>
PropertyDeclaration OwnProperty(const char* name, const char* type, Getter* getter,
                                Setter* setter) {
  return PropertyDeclaration{0,
                             name,
                             type,
                             kDeclarationFlags,
                             AsHostFunction(getter),
                             setter != nullptr ? AsHostFunction(setter) : nullptr,
                             0,
                             {}};
}

// A field the host reads and writes itself, at `offset` bytes into the class's own data.
inline PropertyDeclaration StoredProperty(const char* name, const char* type, size_t offset) {
  return PropertyDeclaration{0,
                             name,
                             type,
                             kDeclarationFlags,
                             StandardAccessor(),
                             StandardAccessor(),
                             static_cast<Word>(offset),
                             {}};
}

template <class F>
MethodDeclaration Method(F* function, const char* declaration) {
  return MethodDeclaration{AsHostFunction(function), 0, declaration, kDeclarationFlags, {}};
}

template <size_t N>
EnumDeclaration Enumeration(const char* name, const char* const (&entries)[N]) {
  return EnumDeclaration{name, "Integer", kEnumerationFlags, entries, static_cast<Word>(N), {}};
}

struct ClassTables {
  const PropertyDeclaration* properties;
  size_t propertyCount;
  const MethodDeclaration* methods;
  size_t methodCount;
  const EnumDeclaration* enums = nullptr;
  size_t enumCount = 0;
};

// A class record as the host expects it before registration: classDataOffset and flags 0.
ClassDeclaration ClassRecord(const char* name, const char* superName, size_t dataSize,
                             void (*constructor)(REALobject), void (*destructor)(REALobject),
                             const ClassTables& tables, const char* interfaces);

}  // namespace rawfx
