// Builders for the host's declaration records of the companion's classes. The companion
// registers exactly as a plugin does, so these mirror the record formats of
// plugin/host_interface.h and nothing more.
#pragma once

#include <cstddef>
#include <cstring>

#include "plugin/host_interface.h"

namespace rawcompanion {

// A property the language may read but not write: an own getter (instance, ignored word) and
// no setter.
template <class Getter>
rawfx::PropertyDeclaration ReadOnlyProperty(const char* name, const char* type, Getter* getter) {
  return rawfx::PropertyDeclaration{
      0, name, type, rawfx::kDeclarationFlags, rawfx::AsHostFunction(getter), nullptr, 0, {}};
}

template <class F>
rawfx::MethodDeclaration MethodRecord(F* function, const char* declaration) {
  return rawfx::MethodDeclaration{
      rawfx::AsHostFunction(function), 0, declaration, rawfx::kDeclarationFlags, {}};
}

template <size_t P, size_t M>
rawfx::ClassDeclaration ClassRecord(const char* name, const char* superName, size_t dataSize,
                                    void (*constructor)(rawfx::REALobject),
                                    void (*destructor)(rawfx::REALobject),
                                    const rawfx::PropertyDeclaration (&properties)[P],
                                    const rawfx::MethodDeclaration (&methods)[M]) {
  rawfx::ClassDeclaration record{};
  record.version = rawfx::kClassDeclarationVersion;
  record.name = name;
  record.superName = superName;
  record.dataSize = static_cast<rawfx::Word>(dataSize);
  record.constructor = constructor;
  record.destructor = destructor;
  record.properties = properties;
  record.propertyCount = static_cast<rawfx::Word>(P);
  record.methods = methods;
  record.methodCount = static_cast<rawfx::Word>(M);
  record.interfaces = "";
  record.flags = rawfx::kDeclarationFlags;
  return record;
}

// The class's part of an instance, at the offset the host wrote into the record.
template <class Data>
Data& PartOf(rawfx::REALobject instance, const rawfx::ClassDeclaration& record) {
  return *reinterpret_cast<Data*>(reinterpret_cast<unsigned char*>(instance) +
                                  record.classDataOffset);
}

}  // namespace rawcompanion
