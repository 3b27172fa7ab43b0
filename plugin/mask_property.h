// The Mask property that every effect class declares first: one RawBitmapMask reference (or
// nil) in a slot of the class's own data, holding one host reference of its own.
#pragma once

#include "plugin/declarations.h"
#include "plugin/host_entries.h"
#include "plugin/own_data.h"

namespace rawfx {

// Bound to a class's record and to the slot's field in that class's own data.
template <ClassDeclaration* Record, class Data, REALobject Data::*Slot>
struct MaskProperty {
  static REALobject& SlotOf(REALobject instance) { return OwnData<Data>(instance, *Record).*Slot; }

  // The caller receives a reference of its own (taken also for nil, which the host ignores).
  static REALobject Get(REALobject instance, Word /*param*/) {
    REALobject value = SlotOf(instance);
    REALLockObject(value);
    return value;
  }

  // The new value is locked before the old one is released, so storing the object the slot
  // already holds can never free it in between.
  static void Set(REALobject instance, Word /*param*/, REALobject value) {
    REALobject& slot = SlotOf(instance);
    REALobject old = slot;
    REALLockObject(value);
    slot = value;
    if (old != nullptr) REALUnlockObject(old);
  }

  static void Construct(REALobject instance) { SlotOf(instance) = nullptr; }

  static void Destruct(REALobject instance) {
    REALobject& slot = SlotOf(instance);
    if (slot != nullptr) REALUnlockObject(slot);
    slot = nullptr;
  }

  static PropertyDeclaration Declaration() {
    return OwnProperty("Mask", "RawBitmapMask", &Get, &Set);
  }
};

}  // namespace rawfx
