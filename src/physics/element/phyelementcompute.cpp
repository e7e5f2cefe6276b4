// The element's field computations: every (compT, phyF) asked at a point goes through
// computeFieldValue, which hands it to a tensor field, to a physics through PhyCompute, or derives
// it from the base derivative of the same field.
#include <algorithm>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "functions/startupglobals.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelement.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// Everything below indexes the dispatch tables with these; they come from form files and
// requests, which accept any number.
[[noreturn]] __attribute__((noinline, cold)) void outOfTables(int cT, int pf) {
  QB_FATAL("computation type " + std::to_string(cT) + " or field kind " + std::to_string(pf) +
           " lies outside the dispatch tables (computation types 0 to 40, field kinds 0 to "
           "127)\n");
}

[[noreturn]] __attribute__((noinline, cold)) void tensorFieldCellEmpty(int cT, bool complete) {
  QB_FATAL(std::string(complete ? "PhyTensorFieldCompute" : "PhyTensorFieldComputeSetBasis") +
           "[" + std::to_string(cT) + "] is empty: the dispatch tables are not filled\n");
}

std::string phyFText(int pf) {
  std::string name;
  getPhyFName(static_cast<phyF>(pf), name, 1);
  return name;
}

FlagPair asFlags(ValDValReq req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

PhyTensorField& tensorFieldAt(PhyElementBase& element, PhyTensorFieldSlot slot) {
  PhyPhysics* const p = element.physics[static_cast<std::size_t>(slot.physics)];
  QB_DEBUG_CHECK(slot.field >= 0 && slot.field < static_cast<int>(p->tensorFld.size()),
                 "a tensor-field slot beyond its physics' tensor fields\n");
  return p->tensorFld[static_cast<std::size_t>(slot.field)];
}

// A field that no physics of the element owns: the field table as a map, the field, the stop.
[[noreturn]] __attribute__((noinline, cold)) void noOwningPhysics(const PhyFieldToPhysics& fld2phy,
                                                                  int pf) {
  std::ostream& out = console();
  int count = 0;
  for (int position : fld2phy)
    if (position >= 0) ++count;
  out << "fld2phy\n" << "\nsz\t" << count << "\n";
  for (int f = -1; f < kPhyComputeColumns; ++f) {
    const int position = fld2phy[static_cast<std::size_t>(phyFieldSlot(f))];
    if (position >= 0) out << phyFText(f) << " -> \n\t" << position << "\n";
  }
  out << "\n" << "fld\n" << phyFText(pf) << "\n";
  QB_FATAL("(iter == fld2phy.end())!\n");
}

// A request with no PhyCompute cell that the element cannot derive either: the cell on standard
// output, the cell with the side and the holder on the debug log, the stop.
[[noreturn]] __attribute__((noinline, cold)) void noComputeCell(int cT, int pf, int e_Index,
                                                                const PhyFieldVals& fldVals) {
  std::string compName;
  compTName(compName, static_cast<compT>(cT));
  const std::string cellName = "PhyCompute[" + compName + "][" + phyFText(pf) + "]\t";
  console() << cellName << "0" << "\n";
  std::ostream& db = debugStream();
  db << cellName << (PhyCompute[cT][pf] != nullptr ? "1" : "0") << "\n";
  db << "e_Index\t" << e_Index << "\n";
  db << "fldVals\n" << fldVals << "\n";
  db.flush();
  QB_FATAL("incorrect derived type ");
}

}  // namespace

// ---- the dispatcher ----

namespace {

// Everything after the presence check that is not a filled PhyCompute cell of an owning physics,
// in the dispatcher's order: the filtered value, a field without physics, empty cells, and what
// the element derives itself. Kept out of line so that the common path stays short.
__attribute__((noinline)) void computeWithoutCell(PhyElementBase& element, ptCoords& crds,
                                                  PhyFieldVals& fldVals,
                                                  CellBasisValues& basisShapes, int e_Index,
                                                  compT cT, phyF pf, ValDValReq valDValReq,
                                                  int rT) {
  const std::size_t s = static_cast<std::size_t>(phyFieldSlot(pf));
  if (cT == F01) {
    // The filtered value comes from the value, computed first when it is missing.
    const FlagPair request = asFlags(valDValReq);
    if (!fldVals.ComputedValDVal(PhyFldC(pf, Val), e_Index, rT, request, false))
      element.computeFieldValue(crds, fldVals, basisShapes, e_Index, Val, pf, valDValReq, rT);
    fldVals.filterValue(pf, Val, e_Index, request, rT);
    return;
  }

  const int a = element.fld2phy[s];
  if (a < 0) noOwningPhysics(element.fld2phy, pf);
  const PhyComputeOp op = PhyCompute[cT][pf];
  if (op != nullptr) {
    PhyPhysics* const p = element.physics[static_cast<std::size_t>(a)];
    (p->*op)(crds, fldVals, basisShapes, e_Index, valDValReq, rT);
    return;
  }
  if (cT < Div) noComputeCell(cT, pf, e_Index, fldVals);

  const PhyTensorFieldSlot tenF = element.fld2PhyTenF[s];
  if (cT == DXSymDT && tenF.present()) {
    PhyTensorField& field = tensorFieldAt(element, tenF);
    // Stops with "(data == NULL)!" for a field without a value tensor.
    if (field.fieldTensor.getOrder() == 0) {
      const CoordinateFacts facts = currentCoordinateFacts();
      field.ComputeDXSymDT(crds, fldVals, basisShapes, e_Index, valDValReq, rT, DXSymDT,
                           facts.spaceIndex, facts.timeIndex);
    }
    // A field of order 1 or more has no DXSymDT entry.
    return;
  }
  element.computeDerivedFieldValue(crds, fldVals, basisShapes, e_Index, cT, pf, valDValReq, rT,
                                   tenF.present());
}

}  // namespace

void PhyElementBase::computeFieldValue(ptCoords& crds, PhyFieldVals& fldVals,
                                       CellBasisValues& basisShapes, int e_Index, compT cT,
                                       phyF pf, ValDValReq valDValReq, int rT) {
  if (__builtin_expect(static_cast<unsigned>(cT) >= static_cast<unsigned>(kPhyComputeRows) ||
                           static_cast<unsigned>(pf) >= static_cast<unsigned>(kPhyComputeColumns),
                       0))
    outOfTables(cT, pf);
  const std::size_t s = static_cast<std::size_t>(phyFieldSlot(pf));

  // A tensor field computes its own values and space and time derivatives.
  const PhyTensorFieldSlot tenF = fld2PhyTenF[s];
  if (tenF.present() && cT <= DXSym) {
    PhyTensorField& field = tensorFieldAt(*this, tenF);
    const bool complete = basisShapes.computed;
    const PhyTensorFieldOp op =
        complete ? PhyTensorFieldCompute[cT] : PhyTensorFieldComputeSetBasis[cT];
    if (__builtin_expect(op == nullptr, 0)) tensorFieldCellEmpty(cT, complete);
    op(field, crds, fldVals, basisShapes, e_Index, valDValReq, rT);
    return;
  }

  if (fldVals.ComputedValDVal(PhyFldC(pf, cT), e_Index, rT, asFlags(valDValReq), true)) return;

  // The common case: a filled cell of the owning physics. Loaded into a local before the call: the
  // sanitizer build mis-executes a member-pointer call through an indexed table expression.
  const int a = fld2phy[s];
  const PhyComputeOp op = PhyCompute[cT][pf];
  if (__builtin_expect(a >= 0 && op != nullptr && cT != F01, 1)) {
    PhyPhysics* const p = physics[static_cast<std::size_t>(a)];
    (p->*op)(crds, fldVals, basisShapes, e_Index, valDValReq, rT);
    return;
  }
  computeWithoutCell(*this, crds, fldVals, basisShapes, e_Index, cT, pf, valDValReq, rT);
}

// ---- derived quantities ----

namespace {

[[noreturn]] void derivedTablesEmpty(int cT) {
  std::string name;
  compTName(name, static_cast<compT>(cT));
  QB_FATAL("the derived-quantity operation for " + name + " is not filled\n");
}

[[noreturn]] void baseNotComputed(int pf, int base) {
  std::string name;
  compTName(name, static_cast<compT>(base));
  QB_FATAL("the base derivative " + name + " of " + phyFText(pf) +
           " was asked for and is still missing\n");
}

}  // namespace

void PhyElementBase::computeDerivedFieldValue(ptCoords& crds, PhyFieldVals& fldVals,
                                              CellBasisValues& basisShapes, int e_Index, compT cT,
                                              phyF pf, ValDValReq valDValReq, int rT,
                                              bool isTensorField) {
  PhyElementFields& frame = rT == 1 ? fldVals.rVal : fldVals.cVal;
  // The side's own element: derivatives of the interior with respect to the interior element,
  // of facet slot k with respect to facet element k.
  const int eDeFIndex = e_Index;

  int base = Val;
  derivativeSourceCompT(cT, base);
  const PhyFldC source(pf, base);
  const PhyFldC target(pf, cT);
  const FlagPair request = asFlags(valDValReq);

  vTensor<double>* sourceValue = nullptr;
  dTensor* sourceDerivative = nullptr;
  FlagPair missing;
  if (!frame.lookupValDVal(source, e_Index, eDeFIndex, request, sourceValue, sourceDerivative,
                           missing)) {
    ValDValReq ask;
    ask.value = missing.first;
    ask.derivative = missing.second;
    computeFieldValue(crds, fldVals, basisShapes, e_Index, static_cast<compT>(base), pf, ask, rT);
    if (!frame.lookupValDVal(source, e_Index, eDeFIndex, request, sourceValue, sourceDerivative,
                             missing))
      baseNotComputed(pf, base);
  }

  // lookupValDVal has stopped for any side other than the interior and the facet slots.
  PhySideFields& side =
      e_Index == eInteriorI ? frame.eI : frame.eF[static_cast<std::size_t>(e_Index)];

  if (valDValReq.value) {
    const PhyDerivedValueFunction valueOp = PhyDerivedValueOp[cT];
    if (valueOp == nullptr) derivedTablesEmpty(cT);
    valueOp(side.eVals[target], *sourceValue);
  }
  if (valDValReq.derivative) {
    const PhyDerivedDValueFunction derivativeOp = PhyDerivedDValueOp[cT];
    if (derivativeOp == nullptr) derivedTablesEmpty(cT);
    if (isTensorField) {
      PhyFldCDValueMap& set = e_Index == eInteriorI
                                  ? side.eDValDeI
                                  : side.eDValDeF[static_cast<std::size_t>(e_Index)];
      derivativeOp(set[target], *sourceDerivative);
    } else {
      // Any other field may depend on every element of the cell: derive each full set.
      auto deriveIn = [&](PhyFldCDValueMap& set) {
        const auto it = set.find(source);
        if (it != set.end() && it->second.state == 2) derivativeOp(set[target], it->second);
      };
      deriveIn(side.eDValDeI);
      const std::size_t sets = std::min(static_cast<std::size_t>(side.numFElements),
                                        side.eDValDeF.size());
      for (std::size_t k = 0; k < sets; ++k) deriveIn(side.eDValDeF[k]);
    }
  }

  if (rT == 2)
    fldVals.copyCart2Rotated(pf, cT, e_Index, request, false);
}

}  // namespace qb
