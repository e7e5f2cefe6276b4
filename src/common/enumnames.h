// Name tables of small enumerations: one (value, name) entry per named value, in increasing value
// order, so that a search by name finds the lowest value first.
#pragma once

#include <cstddef>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

struct EnumNameEntry {
  int value;
  const char* name;
};

// The name of value, or nullptr when it has none.
template <std::size_t N>
const char* enumNameOf(const EnumNameEntry (&table)[N], int value) {
  for (const EnumNameEntry& e : table)
    if (e.value == value) return e.name;
  return nullptr;
}

// The value named word among the first `count` entries; false when none matches.
template <std::size_t N>
bool enumValueOf(const EnumNameEntry (&table)[N], const std::string& word, int& value,
                 std::size_t count = N) {
  for (std::size_t i = 0; i < count && i < N; ++i) {
    if (word == table[i].name) {
      value = table[i].value;
      return true;
    }
  }
  return false;
}

// The common failure of a name operation: the value on standard output, then "invalid dat\n".
#define QB_ENUM_NAME_OR_INVALID_DAT(table, value, text)                                            \
  do {                                                                                             \
    const char* qbName_ = enumNameOf(table, static_cast<int>(value));                              \
    if (!qbName_) {                                                                                \
      console() << static_cast<int>(value) << "\n";                                                \
      QB_FATAL("invalid dat\n");                                                                   \
    }                                                                                              \
    (text) = qbName_;                                                                              \
  } while (0)

}  // namespace qb
