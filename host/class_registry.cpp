// PluginRegisterClass and the class queries. A declaration is checked completely before the
// class becomes known, so a malformed record never leaves a half-registered class behind.
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

#include "host/host.h"
#include "host/host_internal.h"

namespace rawhost {
namespace {

// Keeps offsets and instance sizes far from overflow on 32-bit builds.
constexpr Word kLargestDataSize = Word{1} << 24;

// Accepts MEDIAN_2 and refuses 2D, an empty text and anything with a point. That matters for
// enumeration names, because KindOf splits an owner from its enumeration at the last point.
bool IsIdentifier(std::string_view text) {
  if (text.empty()) return false;
  // The cast is needed because isalpha and isalnum are undefined for negative values, which a
  // plain char above 127 can have.
  if (!std::isalpha(static_cast<unsigned char>(text[0])) && text[0] != '_') return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// An enumeration entry is its name, " = " and a decimal Integer, as in "MEDIAN = 2".
bool IsEnumEntry(const char* entry) {
  if (entry == nullptr) return false;
  std::string_view text(entry);
  // In "MEDIAN = 2" the separator is found at 6, so the name is the first six characters and the
  // number starts at 9.
  size_t equals = text.find(" = ");
  if (equals == std::string_view::npos || !IsIdentifier(text.substr(0, equals))) return false;
  std::string_view number = text.substr(equals + 3);
  int32_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole rest must be used up, so "2x" is refused. An empty number, a leading plus or space
  // and a value beyond 32 bits are refused by from_chars itself.
  return error == std::errc() && end == number.data() + number.size();
}

// The first fault of a declaration, or an empty text when it is well formed.
std::string CheckMembers(const rawfx::ClassDeclaration& d, const Host::State& state) {
  using rawfx::kDeclarationFlags;
  using rawfx::kEnumerationFlags;
  // The counts and table pointers are settled first because the loops below, and KindOf, index the
  // tables without asking again. A null table is accepted when its count is 0.
  if (d.propertyCount < 0) return "negative property count";
  if (d.methodCount < 0) return "negative method count";
  if (d.enumCount < 0) return "negative enumeration count";
  if (d.propertyCount > 0 && d.properties == nullptr) return "property table missing";
  if (d.methodCount > 0 && d.methods == nullptr) return "method table missing";
  if (d.enumCount > 0 && d.enums == nullptr) return "enumeration table missing";

  for (Word i = 0; i < d.enumCount; ++i) {
    const rawfx::EnumDeclaration& e = d.enums[i];
    // A fault is located by index until the name is known to be usable, and by name from then on.
    std::string where = "enumeration " + std::to_string(i) + ": ";
    if (e.name == nullptr || !IsIdentifier(e.name)) return where + "name missing or malformed";
    where = "enumeration " + Quoted(e.name) + ": ";
    if (e.type == nullptr || std::string_view(e.type) != "Integer") {
      return where + "base type must be \"Integer\"";
    }
    if (e.flags != kEnumerationFlags) return where + "flags must be 32";
    if (e.entryCount < 0) return where + "negative entry count";
    if (e.entryCount > 0 && e.entries == nullptr) return where + "entry table missing";
    for (Word k = 0; k < e.entryCount; ++k) {
      if (!IsEnumEntry(e.entries[k])) {
        return where + "entry " + std::to_string(k) + " is not written as \"NAME = value\"";
      }
    }
  }

  for (Word i = 0; i < d.propertyCount; ++i) {
    const rawfx::PropertyDeclaration& p = d.properties[i];
    std::string where = "property " + std::to_string(i) + ": ";
    if (p.name == nullptr || p.name[0] == '\0') return where + "name missing";
    where = "property " + Quoted(p.name) + ": ";
    if (p.type == nullptr || p.type[0] == '\0') return where + "type missing";
    if (p.flags != kDeclarationFlags) return where + "flags must be 4";
    // A missing getter is refused, while a missing setter passes.
    if (p.getter == nullptr) return where + "getter missing";
    // One standard accessor is enough to require the field checks, since the host then touches the
    // field in at least one direction.
    bool standard = p.getter == rawfx::StandardAccessor() || p.setter == rawfx::StandardAccessor();
    if (standard) {
      // The host reads and writes these fields itself, so it must know their width, and the
      // field must lie inside the class's own data.
      ValueKind kind = state.KindOf(p.type, &d);
      if (kind == ValueKind::Unknown) {
        return where + "the standard accessors cannot store the type " + Quoted(p.type);
      }
      // The offset counts from the start of the class's own data. With 12 bytes of data and a
      // field of 4, offset 8 is the last one accepted. Nothing is added to p.param, so a huge
      // offset cannot overflow the test.
      if (p.param < 0 || p.param > d.dataSize - FieldSize(kind)) {
        return where + "field at byte " + std::to_string(p.param) + " lies outside the " +
               std::to_string(d.dataSize) + " bytes of own data";
      }
    }
  }

  for (Word i = 0; i < d.methodCount; ++i) {
    const rawfx::MethodDeclaration& m = d.methods[i];
    std::string where = "method " + std::to_string(i) + ": ";
    if (m.declaration == nullptr || m.declaration[0] == '\0') return where + "declaration missing";
    where = "method " + Quoted(m.declaration) + ": ";
    if (m.function == nullptr) return where + "function missing";
    if (m.flags != kDeclarationFlags) return where + "flags must be 4";
    // Earlier entries have already passed the null check, so strcmp may read them. The full text
    // is compared, so overloads with different parameter lists are not duplicates.
    for (Word k = 0; k < i; ++k) {
      if (std::strcmp(d.methods[k].declaration, m.declaration) == 0) {
        return where + "declared twice";
      }
    }
  }
  return "";
}

}  // namespace

// A class counts as its own ancestor. A null on either side gives false.
bool IsA(const HostClass* cls, const HostClass* ancestor) {
  for (; cls != nullptr; cls = cls->superclass) {
    if (cls == ancestor) return true;
  }
  return false;
}

// The caller must hold classMutex. RegisterClass needs this form inside its own lock, because
// FindClass would lock the same non-recursive mutex again.
HostClass* Host::State::FindClassLocked(std::string_view name) const {
  for (const auto& cls : classes) {
    if (cls->name == name) return cls.get();
  }
  return nullptr;
}

HostClass* Host::State::FindClass(std::string_view name) const {
  std::lock_guard<std::mutex> lock(classMutex);
  return FindClassLocked(name);
}

void Host::State::RequireKnownClass(const HostClass* cls, const char* operation) const {
  std::lock_guard<std::mutex> lock(classMutex);
  // The reference is only looked up as an address and not followed, so a stale or foreign pointer
  // ends in a HostError instead of a bad read.
  if (knownClasses.count(cls) == 0) {
    throw HostError(std::string(operation) + ": " + AddressText(cls) +
                    " is not a class reference of this host");
  }
}

ValueKind Host::State::KindOf(std::string_view type,
                              const rawfx::ClassDeclaration* registering) const {
  if (type == "Boolean") return ValueKind::Boolean;
  if (type == "Single") return ValueKind::Single;
  if (type == "Double") return ValueKind::Double;
  if (type == "Integer" || type == "Int32") return ValueKind::Integer;
  // FindClass takes classMutex, so KindOf must not be called with that lock held. RegisterClass
  // therefore checks the members before it locks.
  if (type == "Object" || FindClass(type) != nullptr) return ValueKind::Object;
  // The class being registered is not in the list yet, so a property of its own type is recognised
  // by comparing names.
  if (registering != nullptr && registering->name != nullptr && type == registering->name) {
    return ValueKind::Object;
  }
  // An enumeration is named by its class, a point and its own name; it is stored as an
  // Integer. Class names may contain points too ("QuillmarColors.RGBColor"), hence the class
  // lookup above comes first.
  size_t point = type.rfind('.');
  if (point == std::string_view::npos) return ValueKind::Unknown;
  // "A.B.Mode" splits into the owner "A.B" and the enumeration "Mode".
  std::string_view owner = type.substr(0, point);
  std::string_view enumName = type.substr(point + 1);
  const rawfx::ClassDeclaration* d = nullptr;
  if (registering != nullptr && registering->name != nullptr && owner == registering->name) {
    d = registering;
  } else if (const HostClass* cls = FindClass(owner)) {
    d = cls->declaration;
  }
  if (d == nullptr) return ValueKind::Unknown;
  for (Word i = 0; i < d->enumCount; ++i) {
    if (d->enums[i].name != nullptr && enumName == d->enums[i].name) return ValueKind::Integer;
  }
  return ValueKind::Unknown;
}

void Host::RegisterClass(ClassDeclaration* declaration) {
  State& s = *state_;
  // A refusal is recorded and the call returns normally, so the plugin can go on to its next
  // class. The lambda locks classMutex itself, which is why the refusals inside the locked block
  // below append to the list directly.
  auto refuse = [&](const std::string& problem) {
    std::string name = declaration != nullptr && declaration->name != nullptr
                           ? Quoted(declaration->name)
                           : std::string("(unnamed)");
    std::lock_guard<std::mutex> lock(s.classMutex);
    s.registrationErrors.push_back("PluginRegisterClass: class " + name + ": " + problem);
  };
  if (declaration == nullptr) return refuse("no declaration record");
  const ClassDeclaration& d = *declaration;
  if (d.version != rawfx::kClassDeclarationVersion) {
    return refuse("declaration version " + std::to_string(d.version) + ", expected 13");
  }
  if (d.name == nullptr || d.name[0] == '\0') return refuse("class name missing");
  if (d.dataSize < 0 || d.dataSize > kLargestDataSize) {
    return refuse("instance data size " + std::to_string(d.dataSize) + " is out of range");
  }
  if (std::string problem = CheckMembers(d, s); !problem.empty()) return refuse(problem);

  auto cls = std::make_unique<HostClass>();
  cls->name = d.name;
  // The host keeps the plugin's own record, and KindOf reads its enumerations later, so the record
  // and its tables must outlive this host.
  cls->declaration = declaration;
  {
    std::lock_guard<std::mutex> lock(s.classMutex);
    // The test for the name and the insertion share one lock, so two threads cannot both register
    // the same name.
    if (s.FindClassLocked(cls->name) != nullptr) {
      s.registrationErrors.push_back("PluginRegisterClass: class " + Quoted(cls->name) +
                                     ": a class of this name is already registered");
      return;
    }
    bool rooted = d.superName == nullptr || d.superName[0] == '\0';
    if (!rooted) {
      // Only classes already registered are found, so a superclass has to be registered before its
      // subclasses.
      cls->superclass = s.FindClassLocked(d.superName);
      if (cls->superclass == nullptr) {
        s.registrationErrors.push_back("PluginRegisterClass: class " + Quoted(cls->name) +
                                       ": unknown superclass " + Quoted(d.superName));
        return;
      }
    }
    // Each class's data follows its superclass's directly, with no padding: the plugin finds
    // a superclass's part by subtracting its size from its own offset.
    cls->dataOffset = rooted ? kObjectHeaderSize : cls->superclass->instanceSize;
    // With a superclass of 12 bytes and a subclass of 8, the subclass's data starts 12 bytes after
    // the header and the instance ends 20 bytes after it.
    cls->instanceSize = cls->dataOffset + d.dataSize;
    // The superclass's chain is copied and this class appended, so a chain runs from the root down
    // to the class itself.
    if (!rooted) cls->chain = cls->superclass->chain;
    cls->chain.push_back(cls.get());
    // A record may come back in a later host (the plugin starts again with the same static
    // records), so the offset is written every time rather than trusted.
    declaration->classDataOffset = cls->dataOffset;
    // The address has to be recorded before the move in the next line, which leaves cls empty.
    s.knownClasses.insert(cls.get());
    s.classes.push_back(std::move(cls));
  }
}

REALclassRef Host::FindClass(std::string_view name) const { return state_->FindClass(name); }

const ClassDeclaration* Host::DeclarationOf(REALclassRef cls) const {
  if (cls == nullptr) return nullptr;
  // The check comes before the reference is followed. A null reference is answered with null, an
  // unknown one with a HostError.
  state_->RequireKnownClass(cls, "DeclarationOf");
  return cls->declaration;
}

REALclassRef Host::SuperclassOf(REALclassRef cls) const {
  if (cls == nullptr) return nullptr;
  state_->RequireKnownClass(cls, "SuperclassOf");
  // Null is also the answer for a class at the root, not only for a null reference.
  return cls->superclass;
}

std::vector<REALclassRef> Host::Classes() const {
  // The caller gets a copy made under the lock, in order of registration, so a superclass comes
  // before its subclasses.
  std::lock_guard<std::mutex> lock(state_->classMutex);
  std::vector<REALclassRef> all;
  for (const auto& cls : state_->classes) all.push_back(cls.get());
  return all;
}

const std::vector<std::string>& Host::RegistrationErrors() const {
  // This is the host's own list rather than a copy, so refusals that come later appear in it too.
  return state_->registrationErrors;
}

}  // namespace rawhost
