/*
 * Supplies the operations that turn a base quantity's tensor, or its derivative tensor, into a
 * derived quantity. Thin wrappers give contraction, curl and symmetrization one common signature,
 * so a caller picks an operation by indexing a table with the derived type. Types with the same
 * algebra share a wrapper, and the value and derivative tables must stay matched type by type.
 * Both are filled at set-up and emptied by a process reset, after which they must be filled again
 * before use.
 */
#include "physics/element/phyelement.h"

#include "common/processstate.h"

namespace qb {

PhyDerivedOpTable<PhyDerivedValueFunction> PhyDerivedValueOp;
PhyDerivedOpTable<PhyDerivedDValueFunction> PhyDerivedDValueOp;

namespace {

using Tensor = vTensor<double>;

void resetPhyDerivedOpTables() {
  PhyDerivedValueOp.cells.fill(nullptr);
  PhyDerivedDValueOp.cells.fill(nullptr);
}

const StateResetRegistrar kDerivedOpTablesReset("derived quantity operation tables",
                                                StateScope::PerProcess, &resetPhyDerivedOpTables);

// Div, DivDT and Laplacian contract the first index pair; DXDiv the last.
void traceValue(Tensor& r, const Tensor& a) { r.setContraction(a, 0); }
void gradientOfDivergenceValue(Tensor& r, const Tensor& a) { r.setContraction(a, 2); }
void curlValue(Tensor& r, const Tensor& a) { r.setCurl(a); }
void symmetrizedValue(Tensor& r, const Tensor& a) { r.setSymmetrized(a); }

void traceDerivative(dTensor& r, const dTensor& a) { r.setContraction(a, 0); }
void gradientOfDivergenceDerivative(dTensor& r, const dTensor& a) { r.setContraction(a, 2); }
void curlDerivative(dTensor& r, const dTensor& a) { r.setCurl(a); }
void symmetrizedDerivative(dTensor& r, const dTensor& a) { r.setSymmetrized(a); }

} // namespace

void fillPhyDerivedOpTables() {
  // Starts from null cells, so a type without an assignment below stays null.
  resetPhyDerivedOpTables();
  auto& v = PhyDerivedValueOp;
  v[Div] = &traceValue;
  v[Curl] = &curlValue;
  v[DXSymDT] = &symmetrizedValue;
  v[DivDT] = &traceValue;
  v[CurlDT] = &curlValue;
  v[Laplacian] = &traceValue;
  v[DXDiv] = &gradientOfDivergenceValue;

  auto& d = PhyDerivedDValueOp;
  d[Div] = &traceDerivative;
  d[Curl] = &curlDerivative;
  d[DXSymDT] = &symmetrizedDerivative;
  d[DivDT] = &traceDerivative;
  d[CurlDT] = &curlDerivative;
  d[Laplacian] = &traceDerivative;
  d[DXDiv] = &gradientOfDivergenceDerivative;
}

} // namespace qb
