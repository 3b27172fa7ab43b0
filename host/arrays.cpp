// The host's own classes: UInt8 arrays laid out as rawfx::HostArray, and "MemoryBlock". Their
// bytes live in the object's own allocation, after its class data, so they need no
// destructor and a read past the last element is caught by the address sanitizer.
#include <cstdint>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/host_internal.h"

namespace rawhost {

// The array class's data is the part of HostArray after the object header.
rawfx::ClassDeclaration* UInt8ArrayDeclaration() {
  static rawfx::ClassDeclaration declaration = [] {
    rawfx::ClassDeclaration d{};
    d.version = rawfx::kClassDeclarationVersion;
    d.name = "UInt8()";
    d.dataSize = static_cast<Word>(sizeof(rawfx::HostArray)) - kObjectHeaderSize;
    d.flags = rawfx::kDeclarationFlags;
    return d;
  }();
  return &declaration;
}

rawfx::ClassDeclaration* MemoryBlockDeclaration() {
  static rawfx::ClassDeclaration declaration = [] {
    rawfx::ClassDeclaration d{};
    d.version = rawfx::kClassDeclarationVersion;
    d.name = "MemoryBlock";
    d.dataSize = sizeof(MemoryBlockFields);
    d.flags = rawfx::kDeclarationFlags;
    return d;
  }();
  return &declaration;
}

REALobject Host::NewUInt8Array(const std::vector<uint8_t>& values) {
  return NewUInt8Array(values, static_cast<int32_t>(values.size()));
}

REALobject Host::NewUInt8Array(const std::vector<uint8_t>& values, int32_t countWord) {
  uint8_t* elements = nullptr;
  ObjectHeader* header = state_->Allocate(state_->arrayClass, values.size(), &elements);
  if (header == nullptr) return nullptr;
  if (!values.empty()) std::memcpy(elements, values.data(), values.size());
  auto* array = reinterpret_cast<rawfx::HostArray*>(header);
  array->elements = elements;
  array->countWord = countWord;
  return ObjectOf(header);
}

REALobject Host::NewMemoryBlock(int64_t size) {
  if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX / 2) {
    throw HostError("NewMemoryBlock: no block of " + std::to_string(size) + " bytes");
  }
  uint8_t* bytes = nullptr;
  ObjectHeader* header =
      state_->Allocate(state_->memoryBlockClass, static_cast<size_t>(size), &bytes);
  if (header == nullptr) return nullptr;
  auto* fields =
      static_cast<MemoryBlockFields*>(DataOf(ObjectOf(header), state_->memoryBlockClass));
  fields->data = bytes;
  fields->size = size;
  return ObjectOf(header);
}

static const MemoryBlockFields* FieldsOf(const Host& host, const Host::State& state,
                                         REALobject block) {
  auto* fields = static_cast<const MemoryBlockFields*>(host.DataOf(block, state.memoryBlockClass));
  if (fields == nullptr)
    throw HostError("MemoryBlock expected, got a " + host.ClassOf(block)->name);
  return fields;
}

uint8_t* Host::MemoryBlockData(REALobject block) const {
  return block == nullptr ? nullptr : FieldsOf(*this, *state_, block)->data;
}

int64_t Host::MemoryBlockSize(REALobject block) const {
  return block == nullptr ? 0 : FieldsOf(*this, *state_, block)->size;
}

}  // namespace rawhost
