/*
 * Builds a class's declaration record from its tables and life-cycle functions; what the caller
 * does not give stays zero, including classDataOffset, which the host fills in at registration.
 */
#include "plugin/declarations.h"

namespace rawfx {

ClassDeclaration ClassRecord(const char* name, const char* superName, size_t dataSize,
                             void (*constructor)(REALobject), void (*destructor)(REALobject),
                             const ClassTables& tables, const char* interfaces) {
  ClassDeclaration record{};
  record.version = kClassDeclarationVersion;
  record.name = name;
  record.superName = superName;
  record.dataSize = static_cast<Word>(dataSize);
  record.constructor = constructor;
  record.destructor = destructor;
  record.properties = tables.properties;
  record.propertyCount = static_cast<Word>(tables.propertyCount);
  record.methods = tables.methods;
  record.methodCount = static_cast<Word>(tables.methodCount);
  record.interfaces = interfaces;
  // A class without enumerations gets a null pointer beside its zero count, whatever tables.enums
  // holds.
  record.enums = tables.enumCount > 0 ? tables.enums : nullptr;
  record.enumCount = static_cast<Word>(tables.enumCount);
  return record;
}

}  // namespace rawfx
