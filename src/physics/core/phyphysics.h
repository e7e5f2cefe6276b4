// The values that a physics integrates over its element after a patch is solved: per integral term
// and field one record of seven parts (the element interior, the four kinds of facets with the
// inflow facets split into initial and non-initial ones, and the total), per derived term and field
// one value. The energy records of an element are written from them.
#pragma once

#include <array>
#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// The parts of a term record, in storage order.
enum PhyTermPart : int {
  tp_volume = 0,   // element interior
  tp_initial = 1,  // inflow facets on the initial time
  tp_inflow = 2,   // the other inflow facets
  tp_outflow = 3,
  tp_interior = 4, // interior facets
  tp_boundary = 5,
  tp_total = 6,
  tp_count = 7
};

// One integral term of one field on the current element. A part is present when its tensor is not
// empty; a new record has seven empty parts.
struct PhyPostSolAccumulator {
  std::array<vTensor<double>, tp_count> parts;

  bool has(PhyTermPart part) const { return !parts[part].isEmpty(); }
  // The scalar of a present part: its order-0 value (the first stored component). Stops for an
  // absent part.
  double scalar(PhyTermPart part) const;
  // The scalar of a present part, else 0.0.
  double scalarOrZero(PhyTermPart part) const { return has(part) ? scalar(part) : 0.0; }
};

// [integral term number][field] and [derived term number][field], as the physics holds them.
using PhyPostSolAccumulators = std::vector<std::vector<PhyPostSolAccumulator>>;
using PhyPostSolTensors = std::vector<std::vector<vTensor<double>>>;

// The record of the first field of a term number, or null when the number is negative, beyond the
// table, or the term has no field.
const PhyPostSolAccumulator* firstTermRecord(const PhyPostSolAccumulators& records, int termNumber);
// The first derived value of a term number, or null under the same conditions or when it is empty.
const vTensor<double>* firstDerivedValue(const PhyPostSolTensors& values, int termNumber);

}  // namespace qb
