#include "physics/error/phyoperator.h"

#include "common/processstate.h"
#include "tensor/slconstitutiveeqns.h"

namespace qb {

std::array<UnaryTensorOpFunction, MatrixOperationType_SIZE> unaryTensorOpTable{};
std::array<BinaryTensorOpFunction, tBinaryTensorOp_SIZE> binaryTensorOpTable{};
std::array<double, MatrixOperationType_SIZE> normPower{};

namespace {

using Tensor = vTensor<double>;

void resetTensorOpTables() {
  unaryTensorOpTable.fill(nullptr);
  binaryTensorOpTable.fill(nullptr);
  normPower.fill(0.0);
}

const StateResetRegistrar kTensorOpTablesReset("tensor operation tables", StateScope::PerProcess,
                                               &resetTensorOpTables);

} // namespace

void sumTensors(Tensor& result, const Tensor& a, const Tensor& b) {
  result = a + b;
}

void antiSymmetricPartTensor(Tensor& result, const Tensor& operand, const UnaryTensorOp&) {
  result.setShapeLike(operand);
  result.data->setAntiSymmetricPart(operand);
}

void negateTensor(Tensor& result, const Tensor& operand, const UnaryTensorOp&) {
  result.setShapeLike(operand);
  result = -1.0 * operand;
}

void scaleTensor(Tensor& result, const Tensor& operand, const UnaryTensorOp& op) {
  result.setShapeLike(operand);
  result = op.doubleParam * operand;
}

void fillTensorOpTables() {
  using Op = UnaryTensorOp;
  auto& u = unaryTensorOpTable;
  u[mo_L1] = [](Tensor& r, const Tensor& a, const Op&) { r.setL1Norm(a); };
  u[mo_L2] = [](Tensor& r, const Tensor& a, const Op&) { r.setL2Norm(a); };
  u[mo_L8] = [](Tensor& r, const Tensor& a, const Op&) { r.setMaxNorm(a); };
  u[mo_Iden] = [](Tensor& r, const Tensor& a, const Op&) { r.setCopyOf(a); };
  u[mo_L2Sqrd] = [](Tensor& r, const Tensor& a, const Op&) { r.setL2NormSquared(a); };
  // Trace and Contr are one contraction, the pair taken from the record.
  u[mo_Trace] = [](Tensor& r, const Tensor& a, const Op& op) { r.setContraction(a, op.intParam); };
  u[mo_Trans] = [](Tensor& r, const Tensor& a, const Op&) { r.setTranspose(a); };
  u[mo_Sym] = [](Tensor& r, const Tensor& a, const Op&) { r.setSymmetrized(a); };
  u[mo_ASymV] = [](Tensor& r, const Tensor& a, const Op&) { r.setAntiSymmetricVector(a); };
  u[mo_ASymM] = &antiSymmetricPartTensor;
  u[mo_Negate] = &negateTensor;
  u[mo_Contr] = u[mo_Trace];
  u[mo_Scale] = &scaleTensor;
  u[mo_L1CW] = [](Tensor& r, const Tensor& a, const Op&) { r.setAbs(a); };
  u[mo_SqrtCW] = [](Tensor& r, const Tensor& a, const Op&) { r.setSqrtAbs(a); };
  u[mo_SquareCW] = [](Tensor& r, const Tensor& a, const Op&) { r.setSquare(a); };
  u[mo_SquareSumExcptLastClmn] = [](Tensor& r, const Tensor& a, const Op&) {
    r.setSquareSumExceptLast(a);
  };
  u[mo_None] = nullptr;

  auto& b = binaryTensorOpTable;
  b[bto_Times] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setProduct(x, y); };
  b[bto_Dyad] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setDyadicProduct(x, y); };
  b[bto_Cross] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setCrossProduct(x, y); };
  b[bto_Dot] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setInnerProduct(x, y); };
  b[bto_Plus] = &sumTensors;
  b[bto_Minus] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setCheckedDifference(x, y); };
  b[bto_PlusG] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setBroadcastSum(x, y); };
  b[bto_MinusG] = [](Tensor& r, const Tensor& x, const Tensor& y) {
    r.setBroadcastDifference(x, y);
  };
  b[bto_t] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setScalarMultiple(x, y); };

  // Squared norms make the square of their operand's unit, roots its square root; operations that
  // are no norm of the operand cannot serve as an adaptive norm.
  constexpr double notANorm = -10000.0;
  normPower = {1.0, 1.0, 1.0, 1.0, 2.0, 1.0, 1.0, 1.0, 1.0, 1.0,
               0.0, notANorm, notANorm, 1.0, 0.5, 2.0, notANorm, notANorm};
}

} // namespace qb
