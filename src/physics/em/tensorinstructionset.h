// Tensor-valued material properties given as instructions: a tensor shape (order, dimension,
// storage type), instructions that each select a group of components (listed index triples, or a
// symbol: all, the diagonal, the first column, ...) and carry one value, and the built tensor with
// the instruction that owns each component. Held for generic scalars (permittivity, conductivity)
// and for level-3 numbers (dispersive terms).
#pragma once

#include <iosfwd>
#include <vector>

#include "common/phyauxfunctions.h"
#include "numerics/phytensorfieldmakerint.h"
#include "tensor/gtensorfld.h"
#include "tensor/phytensor.h"

namespace qb {

template <class T>
class TensorInstructionSet {
public:
  int order = -1;      // 0 to 3; -1 unset
  int dimension = -1;  // the range of every index; -1 unset
  tTensorType tensorType = tenFULL;
  vTensor<T> values;  // empty until built
  IntFlagsRecord shapeFlags;
  assignOpT valModifier = aop_assign;
  // Per component of values: the instruction that sets it, -1 for none.
  vTensor<int> componentInstruction;
  int instructionSize = 0;
  std::vector<TensorFieldValue> instructions;
  // One per instruction; a mirror instruction's entry is not used.
  std::vector<T> instructionValues;
  // The dependence found by the last evaluation (neval before any).
  valDepT valueDependence = vd_neval;

  // Builds values (every component zero) and componentInstruction from the shape and the
  // instructions, then classifies the shape. A built set stays as it is. A negative dimension takes
  // defaultDimension.
  void build(int defaultDimension);
  // The shape flags of an order-2 set (symmetric; only diagonal instructions; one instruction for
  // the whole diagonal); other orders keep them.
  void classifyShape();
};

extern template class TensorInstructionSet<gScalar>;
extern template class TensorInstructionSet<gNumberL3>;

// "{ size n <instruction> <value> ... vm <op> tensor { order .. dimension .. type .. } }" (with the
// keys' other spellings); a mirror instruction has no value. Builds the set at its "}".
template <class T>
std::istream& readTensorInstructionSet(std::istream& in, TensorInstructionSet<T>& set);
template <class T>
std::ostream& printTensorInstructionSet(std::ostream& out, const TensorInstructionSet<T>& set);

// Applies x to a component: "=" (0), "*=" (1) and "/=" (2) change the value and keep the generator
// and the random index; 3 (add) and "-=" (4) give a plain number. Any other code stops.
void applyValueModifier(gScalar& component, double x, assignOpT valModifier);

}  // namespace qb
