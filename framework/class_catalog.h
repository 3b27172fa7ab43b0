// What a class declares, written once as data: one row per property and one per operation.
// The class record, the command line's options and their checks, and the class reference are
// derived from these rows. Header-only and free of any function of the library, so that the
// command-line tool, which loads the library at run time and does not link it, reads the same
// rows.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace rawfx {

// How a value of the property is typed on a command line and checked there.
enum class PropertyKind {
  kSingle,       // a Single
  kBoolean,      // a Boolean, set True by an option without a value
  kEnumeration,  // an Integer enumeration: a number or one of its entries' names
};

// What the class does with a value outside [min, max] when an operation runs. Setting it is
// never refused: the property stores what it is given.
enum class RangeRule {
  kNone,     // every value has a meaning
  kClamped,  // the operation clamps it (and stores the clamped value)
};

struct PropertyRow {
  const char* name;    // as declared: "Exposure"
  const char* type;    // the declared type: "Single", "Boolean", an enumeration's name
  std::size_t offset;  // of the stored value in the class's own data
  PropertyKind kind;
  float defaultValue;  // after construction
  float min, max;      // the range of `rule`
  RangeRule rule;
  std::string_view help;              // one line, for the command line and the class reference
  std::string_view option;            // the command line's option: "--exposure"
  std::string_view valueName = {};    // "X"; empty for a kBoolean
  const char* enumeration = nullptr;  // kEnumeration: the enumeration's own name
  std::span<const char* const> entries = {};  // kEnumeration: "NAME = value", as declared
};

enum class OperationForm {
  kNew,      // returns a new bitmap
  kInPlace,  // rewrites the source
};
enum class OperationTiming {
  kSync,   // returns when the result is there
  kAsync,  // returns at once; the completion method is called on the host's main thread
};

struct OperationRow {
  const char* declaration;  // exactly as the language sees it
  OperationForm form;
  OperationTiming timing;
};

// A method of the class other than its operations: a constructor, a setter whose values are not
// properties, or a method whose result is not a bitmap. The class record declares it under this
// string, and a caller names it by the same.
struct MethodRow {
  const char* declaration;  // exactly as the language sees it
  std::string_view help;    // one line: what it sets or makes
};

// A status code an operation of the class can leave in the status word, and why.
struct StatusRow {
  int code;
  std::string_view meaning;
};

// Written with designated initialisers: most classes leave most of the later fields empty.
// The row reach of a class whose every result depends on the whole image (a histogram).
inline constexpr int kWholeImageReach = -1;

struct ClassCatalog {
  const char* name;
  std::span<const PropertyRow> properties;
  std::span<const OperationRow> operations;
  std::span<const MethodRow> methods = {};  // in the order the class declares them
  // One line, for everyone who uses the class: the class reference, the README and the command
  // line's help (which writes it in ASCII, see the command line's effect table).
  std::string_view summary = {};
  std::span<const StatusRow> statuses = {};  // the codes its operations write
  // What the properties cannot show, in words true for a caller and for the command line alike.
  std::string_view notes = {};
  // What only a caller of the methods sees (stored values, a method that does nothing): the class
  // reference shows it after `notes`, the command line does not.
  std::string_view callerNotes = {};
  // How many source rows above and below a result row its pixels depend on (0: the row's own),
  // or kWholeImageReach. A caller may run a class of bounded reach on strips of an image, each
  // with that many rows more on either side, and get the whole image's result.
  int rowReach = kWholeImageReach;
};

// The codes every operation on a source writes for it.
inline constexpr StatusRow kNilSourceStatus = {4, "the source is nil"};

// The constructor without arguments of a class that declares others too.
inline constexpr MethodRow kDefaultConstructorRow = {
    "Constructor()", "keeps the defaults (the initialiser sets them)"};

// The row named `name`, or null.
constexpr const PropertyRow* FindProperty(const ClassCatalog& catalog, std::string_view name) {
  for (const PropertyRow& row : catalog.properties) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Whether the class declares an operation of this form and timing.
constexpr bool HasOperation(const ClassCatalog& catalog, OperationForm form,
                            OperationTiming timing) {
  for (const OperationRow& row : catalog.operations) {
    if (row.form == form && row.timing == timing) return true;
  }
  return false;
}

// A value as an operation of the class uses it: clamped into the row's range. Written so that
// NaN fails the test and ends at the minimum, like a value below it.
constexpr float ClampToRow(const PropertyRow& row, float value) {
  if (row.rule != RangeRule::kClamped) return value;
  if (!(value >= row.min)) return row.min;
  return value < row.max ? value : row.max;
}

}  // namespace rawfx
