// Small declaration builders for the host's tests: a record as a plugin would write it.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "plugin/host_interface.h"

namespace rawhost_test {

using rawfx::ClassDeclaration;
using rawfx::EnumDeclaration;
using rawfx::MethodDeclaration;
using rawfx::PropertyDeclaration;
using rawfx::REALclassRef;
using rawfx::REALobject;
using rawfx::Word;

// Builds the declaration records a test hands to the host and reaches what the host made from
// them. Declare starts a zeroed record, the Set functions attach tables to it, and Method, Stored
// and Accessed make the table rows. The record keeps bare pointers to its names and tables, so
// these must outlive its use. OwnData and Entry serve later, to reach an object's data and a
// function by name.
inline ClassDeclaration Declare(const char* name, const char* superName, Word dataSize) {
  ClassDeclaration d{};
  d.version = rawfx::kClassDeclarationVersion;
  d.name = name;
  d.superName = superName;
  d.dataSize = dataSize;
  d.flags = rawfx::kDeclarationFlags;
  return d;
}

template <size_t N>
void SetProperties(ClassDeclaration& d, const PropertyDeclaration (&table)[N]) {
  d.properties = table;
  d.propertyCount = N;
}
template <size_t N>
void SetMethods(ClassDeclaration& d, const MethodDeclaration (&table)[N]) {
  d.methods = table;
  d.methodCount = N;
}
template <size_t N>
void SetEnums(ClassDeclaration& d, const EnumDeclaration (&table)[N]) {
  d.enums = table;
  d.enumCount = N;
}

template <class F>
MethodDeclaration Method(const char* declaration, F* function) {
  return {rawfx::AsHostFunction(function), 0, declaration, rawfx::kDeclarationFlags, {}};
}

// A property read and written by the host's standard accessors at `offset` in own data.
inline PropertyDeclaration Stored(const char* name, const char* type, Word offset) {
  return {0,
          name,
          type,
          rawfx::kDeclarationFlags,
          rawfx::StandardAccessor(),
          rawfx::StandardAccessor(),
          offset,
          {}};
}

// The setter may be null, which leaves its slot empty. A bare nullptr can't be deduced as S*, so a
// null must be passed as a typed function pointer.
template <class G, class S>
PropertyDeclaration Accessed(const char* name, const char* type, G* getter, S* setter,
                             Word param = 0) {
  return {0,
          name,
          type,
          rawfx::kDeclarationFlags,
          rawfx::AsHostFunction(getter),
          setter == nullptr ? nullptr : rawfx::AsHostFunction(setter),
          param,
          {}};
}

// What a plugin's OwnData does.
template <class T>
T& OwnData(REALobject object, const ClassDeclaration& d) {
  // Declare leaves classDataOffset at zero, so until that field is set this is the object's own
  // start.
  return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(object) + d.classDataOffset);
}

template <class Fn>
Fn Entry(rawhost::Host& host, const char* name) {
  return reinterpret_cast<Fn>(host.Resolver()(name));
}

}  // namespace rawhost_test
