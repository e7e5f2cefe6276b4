// Tensor-field makers: small instructions that build or modify a tensor of doubles from a list of
// numbers. An instruction fixes the tensor's order, dimension and storage type and names sets of
// components (the diagonal, the first column, listed indices, ...); each set takes one number of
// the list and combines it with what the component holds. The material database applies them to
// the property tensors of matching materials.
//
// The same module holds the ramp of the time-dependent scalar functions (rampFunction).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"

namespace qb {

// The kind of component set that a value selects (order-2 tensors unless stated):
//   none      the value's listed index triples
//   all       every component
//   lastZero  (v, 0) for every v; order 1: component 0
//   normal    (0, 0); order 1: component 0
//   tangential (v, 0) for v >= 1; order 1: none
//   diagonal  (v, v); order 2 only
//   componentSetOneStepLoop, componentZeroIndexTangential: none in a maker
//   mirror    none; an instruction whose only value is mirror copies the whole number list
enum componentSetT : std::int32_t {
  cs_none = -1,
  cs_all = 0,
  cs_lastZero = 1,
  cs_normal = 2,
  cs_tangential = 3,
  cs_diagonal = 4,
  cs_componentSetOneStepLoop = 5,
  cs_componentZeroIndexTangential = 6,
  cs_mirror = 7,
};

// The name of a code; a code without a name stops with "invalid type\n".
std::string componentSetName(componentSetT code);
// Tries the codes in order and sets the first whose name equals name exactly; a name of no code
// stops with "invalid type\n".
bool componentSetFromName(const std::string& name, componentSetT& code);
std::ostream& operator<<(std::ostream& out, componentSetT code);
// Reads the next whitespace-delimited word and converts it.
std::istream& operator>>(std::istream& in, componentSetT& code);

// One value of an instruction: the component set and, once the instruction is set up, the flat
// indices of the components it selects.
struct TensorFieldValue {
  std::vector<indexTriple> indices;
  componentSetT type = cs_none;
  std::vector<int> components;
  int count = 0;
  int spare = 0; // kept with the record, read by nothing here
};

// Selects the components of an instruction value in `owner` (shaped order x dimension): every
// selected component gets the value's number `valueIndex`, and the value records its indices and
// flat components. Listed indices must lie inside the dimension; a component-set type (all, last
// zero, normal, tangential, diagonal) cannot come with indices. `what` names the instruction in
// the message of an index outside the dimension; `end` closes the messages (the diagonal one
// excepted).
void selectTensorFieldValueComponents(TensorFieldValue& v, int valueIndex, vTensor<int>& owner,
                                      int order, int dimension, const std::string& what,
                                      const char* end);

// By the first token (comments skipped): "symbol" and its spellings (also "Sumbol", the writer's
// word) then a component-set name; "mirror" and its spellings; "direct" and its spellings, a count
// and that many "{ i [j [k]] }" index groups. Any other token is skipped, with a line on the error
// stream, and leaves the value as it is.
void readTensorFieldValue(std::istream& in, TensorFieldValue& value);
// "none\t" for type none, otherwise "Sumbol\t", the name and a tab; indices are not written.
void writeTensorFieldValue(std::ostream& out, const TensorFieldValue& value);

// The structure flags of an order-2 instruction's value-number tensor.
struct IntFlagsRecord {
  int isSymmetric = 0;
  bool isDiagonalOnly = false;
  bool isSingleDiagonalValue = false;
};

// component = x (0), *= x (1), /= x (2), += x (3), -= x (4); any other code stops.
void applyValueModifier(double& component, double x, assignOpT valModifier);

class phyTensorFieldMakerInt {
public:
  int order = -1;
  int dimension = -1;
  tTensorType type = tenFULL;
  IntFlagsRecord flags;
  assignOpT valModifier = aop_assign;
  // Per component: the index into the number list of the value that selects it (-1: none).
  vTensor<int> sourceIndexTensor;
  // Per component: the position in values of the value that selects it (-1: none).
  vTensor<int> valueNumberTensor;
  int size = 0;
  std::vector<TensorFieldValue> values;
  // Per value: its index into the number list (0 for a mirror value).
  std::vector<int> sourceIndices;

  // Builds both index tensors from order, dimension, type and values; nothing when they are built
  // already. A negative dimension is replaced by dimensionIn. Order above 0 without a dimension
  // stops.
  void setupIndexTensors(int dimensionIn);
  // The structure flags of an order-2 instruction; other orders keep them.
  void classifyStructure();
  // Builds target (when empty) or modifies it from numbers. A source index beyond numbers, or a
  // selected component beyond target's, stops.
  void apply(vTensor<double>& target, const std::vector<double>& numbers) const;

private:
  bool isMirrorOnly() const {
    return size == 1 && values.size() == 1 && values[0].type == cs_mirror;
  }
};

// "{", then until "}": "size" (and its spellings) n and n values, each but a mirror followed by its
// source index; "vm"/"valModifier" and an assignment symbol; "tensor" and a "{ order .. dimension
// .. type .. }" block. Sets the instruction up at its "}".
std::istream& operator>>(std::istream& in, phyTensorFieldMakerInt& maker);

// One entry of a material database's maker file: the descriptors it applies to, the position of the
// material property and the instruction.
struct DescriptorTensorMaker {
  std::vector<GPDescriptor> descs;
  int pos = 0;
  phyTensorFieldMakerInt tenMaker;
};

// "{", then until "}": "descs"/"Descs" n and n descriptors, "pos" n, "tenMaker" and an instruction.
std::istream& operator>>(std::istream& in, DescriptorTensorMaker& maker);
// A maker file: a label ("size"), a count and that many blocks; replaces makers.
void readDescriptorTensorMakers(std::istream& in, std::vector<DescriptorTensorMaker>& makers);

// The ramp of duration T at time t, s = t/T: kind 1 s; kind 2 s^2 (3 - 2s); kind 3 the
// infinitely smooth step; kinds 1 to 3 rise from 0 at s = 0 to 1 at s = 1. Kind 11 is the cubic
// B-spline bump on (0, T) of unit integral, kind 12 of unit peak. With wantDerivative the
// derivative with respect to s goes to derivative (kinds 1 to 3; the bumps have none and stop).
// T <= 0 and any other kind stop.
double rampFunction(double t, double T, int kind, double* derivative, bool wantDerivative);

}  // namespace qb
