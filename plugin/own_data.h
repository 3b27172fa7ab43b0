// How a method reaches its class's part of an instance: the host writes the part's offset
// into the class's declaration at registration.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"

namespace rawfx {

inline uint8_t* OwnData(REALobject instance, const ClassDeclaration& declaration) {
  return reinterpret_cast<uint8_t*>(instance) + declaration.classDataOffset;
}

template <class Data>
Data& OwnData(REALobject instance, const ClassDeclaration& declaration) {
  return *reinterpret_cast<Data*>(OwnData(instance, declaration));
}

}  // namespace rawfx
