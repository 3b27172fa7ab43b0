// The host's declaration records of a class, made from its catalog's rows: a stored property
// per property row, and per operation row the method of the operations' seam that has the
// row's form and timing, under the row's declaration.
#pragma once

#include <array>
#include <cstddef>

#include "framework/class_catalog.h"
#include "plugin/declarations.h"

namespace rawfx {

template <size_t N>
std::array<PropertyDeclaration, N + 1> PropertyRecords(const PropertyDeclaration& mask,
                                                       const PropertyRow (&rows)[N]) {
  std::array<PropertyDeclaration, N + 1> records{mask};
  for (size_t i = 0; i < N; ++i) {
    records[i + 1] = StoredProperty(rows[i].name, rows[i].type, rows[i].offset);
  }
  return records;
}

template <class Operations>
MethodDeclaration OperationMethod(const OperationRow& row) {
  const bool inPlace = row.form == OperationForm::kInPlace;
  if (row.timing == OperationTiming::kSync) {
    return inPlace ? Method(&Operations::ApplyInPlace, row.declaration)
                   : Method(&Operations::Apply, row.declaration);
  }
  return inPlace ? Method(&Operations::ApplyInPlaceAsync, row.declaration)
                 : Method(&Operations::ApplyAsync, row.declaration);
}

// The class's own methods (its constructors) first, then one per operation row.
template <class Operations, size_t N, size_t M>
std::array<MethodDeclaration, N + M> MethodRecords(const MethodDeclaration (&own)[N],
                                                   const OperationRow (&rows)[M]) {
  std::array<MethodDeclaration, N + M> records{};
  for (size_t i = 0; i < N; ++i) records[i] = own[i];
  for (size_t i = 0; i < M; ++i) records[N + i] = OperationMethod<Operations>(rows[i]);
  return records;
}
template <class Operations, size_t M>
std::array<MethodDeclaration, M> MethodRecords(const OperationRow (&rows)[M]) {
  std::array<MethodDeclaration, M> records{};
  for (size_t i = 0; i < M; ++i) records[i] = OperationMethod<Operations>(rows[i]);
  return records;
}

}  // namespace rawfx
