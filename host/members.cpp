// Methods by declaration string and properties by name, both found up the class chain with
// the subclass first, so a subclass's own "Mask" hides its superclass's.
#include <cstring>
#include <type_traits>

#include "host/host.h"
#include "host/host_internal.h"

namespace rawhost {
namespace {

// Turns an object and a piece of text into a function address or a typed property value. The
// object's class comes from RequireLive, which throws for a dead object, and the search follows
// the superclass links from there. Get and Set share CheckedProperty for lookup and type check,
// then call the class's own accessor or touch the field inside the instance. For object values a
// standard field also goes through Lock and Unlock, so the reference counts stay right.
struct FoundProperty {
  const rawfx::PropertyDeclaration* declaration = nullptr;
  const HostClass* owner = nullptr;  // the class whose own data holds a standard field
};

// The owner is returned too, because a standard field's offset is relative to the data of the
// class that declares it, not of the object's own class. No match gives a null declaration.
FoundProperty FindProperty(const HostClass* cls, std::string_view name) {
  for (; cls != nullptr; cls = cls->superclass) {
    const ClassDeclaration& d = *cls->declaration;
    for (Word i = 0; i < d.propertyCount; ++i) {
      if (name == d.properties[i].name) return {&d.properties[i], cls};
    }
  }
  return {};
}

template <class T>
constexpr ValueKind KindOfValue() {
  // Types match exactly, with no conversion: int64_t gives Unknown, not Integer. A type added to
  // the instantiations at the end of the file needs its line here too.
  if constexpr (std::is_same_v<T, bool>) return ValueKind::Boolean;
  if constexpr (std::is_same_v<T, float>) return ValueKind::Single;
  if constexpr (std::is_same_v<T, double>) return ValueKind::Double;
  if constexpr (std::is_same_v<T, int32_t>) return ValueKind::Integer;
  if constexpr (std::is_same_v<T, REALobject>) return ValueKind::Object;
  return ValueKind::Unknown;
}

}  // namespace

void* Host::FindMethod(REALobject object, std::string_view declaration) const {
  if (object == nullptr) return nullptr;
  const HostClass* cls = state_->RequireLive(object, "REALLoadObjectMethod")->cls;
  for (; cls != nullptr; cls = cls->superclass) {
    const ClassDeclaration& d = *cls->declaration;
    for (Word i = 0; i < d.methodCount; ++i) {
      // The whole text must match character for character, so one extra space makes a method
      // unknown.
      if (declaration == d.methods[i].declaration) {
        return reinterpret_cast<void*>(d.methods[i].function);
      }
    }
  }
  return nullptr;
}

// Call comes here once FindMethod has returned null. Listing the declared methods from the
// object's class upward lets a near miss in the spelling show in the message.
void Host::NoMethod(REALobject object, std::string_view declaration) const {
  std::string message = "no method " + Quoted(declaration);
  if (object == nullptr) throw HostError(message + " on nil");
  const HostClass* cls = state_->RequireLive(object, "Call")->cls;
  message += " in " + cls->name + " or its superclasses; declared are:";
  for (; cls != nullptr; cls = cls->superclass) {
    const ClassDeclaration& d = *cls->declaration;
    for (Word i = 0; i < d.methodCount; ++i) message += "\n  " + Quoted(d.methods[i].declaration);
  }
  throw HostError(message);
}

// One function for both directions keeps the checks of Get and Set the same.
template <class T>
static FoundProperty CheckedProperty(const Host::State& state, REALobject object,
                                     std::string_view property, const char* operation) {
  if (object == nullptr)
    throw HostError(std::string(operation) + " of " + Quoted(property) + " on nil");
  const HostClass* cls = state.RequireLive(object, operation)->cls;
  FoundProperty found = FindProperty(cls, property);
  if (found.declaration == nullptr) {
    throw HostError(std::string(operation) + ": " + cls->name + " has no property " +
                    Quoted(property));
  }
  // A mismatch stops here before the field is touched: Get<float> on a Double property compares
  // Double with Single and throws, where a plain copy would take 4 of the 8 bytes.
  ValueKind declared = state.KindOf(found.declaration->type);
  if (declared != KindOfValue<T>()) {
    throw HostError(std::string(operation) + ": " + cls->name + "." + std::string(property) +
                    " is declared " + Quoted(found.declaration->type) + " (" + KindName(declared) +
                    "), not accessed as " + KindName(KindOfValue<T>()));
  }
  return found;
}

template <class T>
T Host::Get(REALobject object, std::string_view property) {
  FoundProperty p = CheckedProperty<T>(*state_, object, property, "Get");
  const rawfx::PropertyDeclaration& d = *p.declaration;
  if (d.getter == nullptr) throw HostError("Get: " + Quoted(property) + " cannot be read");
  if (d.getter != rawfx::StandardAccessor()) {
    return reinterpret_cast<T (*)(REALobject, Word)>(d.getter)(object, d.param);
  }
  // For a standard accessor, param is the byte offset in the owner's data: with that data starting
  // at 16 and a param of 8, the field lies 24 bytes past the object's address.
  const uint8_t* field = reinterpret_cast<uint8_t*>(object) + p.owner->dataOffset + d.param;
  if constexpr (std::is_same_v<T, bool>) {
    // Any non-zero byte is true; reading it as a bool directly would be undefined for 2..255.
    return *field != 0;
  } else {
    T value;
    std::memcpy(&value, field, sizeof value);
    // Like an own getter, the standard one hands the caller a reference of its own.
    if constexpr (std::is_same_v<T, REALobject>) Lock(value);
    return value;
  }
}

template <class T>
void Host::Set(REALobject object, std::string_view property, T value) {
  FoundProperty p = CheckedProperty<T>(*state_, object, property, "Set");
  const rawfx::PropertyDeclaration& d = *p.declaration;
  if (d.setter == nullptr) throw HostError("Set: " + Quoted(property) + " is read-only");
  if constexpr (std::is_same_v<T, REALobject>) {
    std::string_view type(d.type);
    // Checked before either kind of setter runs. Nil fits every class and "Object" takes any
    // instance; otherwise a subclass instance passes too, because IsA climbs the chain.
    if (value != nullptr && type != "Object" && !IsA(value, type)) {
      throw HostError("Set: " + Quoted(property) + " takes a " + std::string(type) + ", not a " +
                      ClassOf(value)->name);
    }
  }
  if (d.setter != rawfx::StandardAccessor()) {
    reinterpret_cast<void (*)(REALobject, Word, T)>(d.setter)(object, d.param, value);
    return;
  }
  uint8_t* field = reinterpret_cast<uint8_t*>(object) + p.owner->dataOffset + d.param;
  if constexpr (std::is_same_v<T, REALobject>) {
    // The field holds a reference of its own; the old value is released only once the new
    // one is stored, since its destructor may look at this object.
    REALobject old;
    std::memcpy(&old, field, sizeof old);
    // Locking first also covers storing the value already held: a count of 1 goes to 2 and back to
    // 1, where unlocking first would destroy the object. If Lock throws for a dead value, the
    // field is still unchanged.
    Lock(value);
    std::memcpy(field, &value, sizeof value);
    Unlock(old);
  } else if constexpr (std::is_same_v<T, bool>) {
    *field = value ? 1 : 0;
  } else {
    std::memcpy(field, &value, sizeof value);
  }
}

// The template bodies exist only in this file, so callers elsewhere link against these instances;
// another T would compile there but fail to link.
template bool Host::Get<bool>(REALobject, std::string_view);
template float Host::Get<float>(REALobject, std::string_view);
template double Host::Get<double>(REALobject, std::string_view);
template int32_t Host::Get<int32_t>(REALobject, std::string_view);
template REALobject Host::Get<REALobject>(REALobject, std::string_view);
template void Host::Set<bool>(REALobject, std::string_view, bool);
template void Host::Set<float>(REALobject, std::string_view, float);
template void Host::Set<double>(REALobject, std::string_view, double);
template void Host::Set<int32_t>(REALobject, std::string_view, int32_t);
template void Host::Set<REALobject>(REALobject, std::string_view, REALobject);

}  // namespace rawhost
