// The finite-difference check of an integration cell: at every quadrature point the Assembly
// stiffness blocks of the cell are compared, column by column, with central differences of its
// residual blocks, each coefficient of each element of the cell moved by +h and -h. Mismatches
// go to the check's report; a failing column has its weak-form terms tried one at a time, and the
// first term at fault ends the run. A debugging aid: it favours plain loops over speed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/commonfunctions.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfield.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// Sets both flags on the patch, not on the cell, so they stay in force for whatever is evaluated
// next until they are set again.
void setTermEvaluationFlags(PhyIntCellBASE& cell, std::uint8_t first, std::uint8_t second) {
  PhyPatch& patch = patchOf(cell);
  patch.termEvaluationFlags[0] = first;
  patch.termEvaluationFlags[1] = second;
}

// Where a component's coefficients start among its element's unknowns.
int firstElementDof(const phyField& component) {
  // The start is read from position 1 of the component's table; a table with fewer than two
  // entries means a start of 0.
  return component.pDof.pos.extent(0) > 1 ? component.pDof.pos(1) : 0;
}

// Visits every (physics p, tensor field j, component k, dof l) of an element in order, with the
// component itself.
template <typename Visit>
void forEachElementDof(PhyElementBase& element, Visit&& visit) {
  // Null physics and empty tensor fields are skipped but still counted, so p and j remain true
  // positions: with the first physics null, the first visit has p = 1. A component without dofs
  // gets no visit.
  for (std::size_t p = 0; p < element.physics.size(); ++p) {
    PhyPhysics* physics = element.physics[p];
    if (physics == nullptr) continue;
    for (std::size_t j = 0; j < physics->tensorFld.size(); ++j) {
      PhyTensorField& field = physics->tensorFld[j];
      if (field.fieldTensor.isEmpty()) continue;
      const int m = field.fieldTensor.numComponents();
      phyField* components = field.fieldTensor.data->components();
      for (int k = 0; k < m; ++k) {
        phyField& component = components[k];
        for (int l = 0; l < component.pDof.dof; ++l)
          visit(static_cast<int>(p), field, static_cast<int>(j), k, component, l);
      }
    }
  }
}

// The field values of point d for Assembly and the terms of the cell's interior element and of
// every active facet element, with the plain quadrature weight w. False when a value or a term
// fails.
bool evaluatePoint(PhyIntCellBASE& cell, int d, double w) {
  // Follows the point step of integrateStage for Assembly, without its timers and extra weight
  // factors. It adds to the local blocks, so the caller must clear them first or the results of
  // two evaluations mix.
  const int ct = static_cast<int>(cell.cellT.ct);
  QB_CHECK(ct > 0 && ct < 5, "an integration cell of kind " + std::to_string(ct) +
                                 " has no integrand\n");
  const ComputeIntegrandOp integrand = ComputeIntegrand[intSAssembly][ct];
  if (integrand == nullptr)
    QB_FATAL("the field values of stage " + std::to_string(static_cast<int>(intSAssembly)) +
             " on integration cells of kind " + std::to_string(ct) + " are not available\n");
  // Basis values are not built here, so the entry of this point must exist beforehand;
  // checkFiniteDifference sees to that.
  QB_CHECK(d >= 0 && d < static_cast<int>(cell.intCrds.size()) &&
               d < static_cast<int>(cell.quadBasisVals.size()),
           "the point " + std::to_string(d) + " of the integration cell has no coordinates or " +
               "basis values\n");
  ptCoords& point = *cell.intCrds[static_cast<std::size_t>(d)];
  CellBasisValues& shapes = cell.quadBasisVals[static_cast<std::size_t>(d)];
  if (phyConf != nullptr && phyConf->localFrameSwitch) takeCellLocalFrame(cell, point);
  if (cell.pointValues == nullptr) cell.pointValues = std::make_shared<PhyFieldVals>();
  PhyFieldVals& values = *cell.pointValues;
  // Flags left by an earlier evaluation are removed, so the perturbed and the reference
  // evaluations of a point start from the same state.
  values.bcFlagVals.clear();
  values.bcForcesRiemannStar = false;
  values.initForPoint(&cell, &point);
  // On failure no term of this point has been added yet. A failure further down can leave the
  // blocks partly filled.
  if (!(values.*integrand)(point, shapes)) return false;
  if (cell.InteriorInt) {
    const PhyElementTermsFn terms = PhyElementInteriorTerms[intSAssembly];
    QB_CHECK(terms != nullptr, "the element stage tables are not filled\n");
    PhyElementBase& interior = elementOrStop(cell.interiorIntBase, "interior");
    if (!terms(interior, w, eInteriorI, point, shapes, values.crdFlags, values)) return false;
  }
  const int facets = cell.numFacetInActivePatch;
  QB_CHECK(facets >= 0 && facets <= static_cast<int>(cell.facetsBase.size()),
           "the integration cell has more active facet links than facet links\n");
  if (facets > 0) {
    const PhyElementTermsFn terms =
        PhyElementFacetTerms[intSAssembly][static_cast<std::size_t>(ct)];
    QB_CHECK(terms != nullptr, "the element stage tables are not filled\n");
    // Unlike the stage loop, a failing term returns false here instead of ending the run, so the
    // check can treat it as a failed column.
    for (int i = 0; i < facets; ++i) {
      PhyElementBase& element = elementOrStop(cell.facetsBase[static_cast<std::size_t>(i)], "facet");
      if (!terms(element, w, i, point, shapes, values.crdFlags, values)) return false;
    }
  }
  return true;
}

// The term lists that the Assembly term loops read for one side of a cell, with their counts.
// The interior has one list.
struct TermLists {
  // The pointers lead into the physics' own term table, so changing a list or its count through
  // them changes what the term loops read. The sdt pair stays null for the interior.
  std::vector<FEMTerm>* sdx = nullptr;
  int* numSdx = nullptr;
  std::vector<FEMTerm>* sdt = nullptr;
  int* numSdt = nullptr;
};

// Chooses the lists by side first and by cell kind second: a negative side is the interior
// whatever the kind, and a facet side takes the sdx and sdt lists of its kind. Any other kind ends
// the run.
TermLists termListsOf(FemAsbmlyInst& table, int side, phyCell_t ct) {
  TermLists lists;
  if (side < 0) {
    lists.sdx = &table.weightField_Assembly_Interor_Omega;
    lists.numSdx = &table.num_weightField_Assembly_Interor_Omega;
    return lists;
  }
  switch (ct) {
  case inflowT:
    lists = {&table.weightField_Assembly_Facet_sdx_inflowT,
             &table.num_weightField_Assembly_Facet_sdx_inflowT,
             &table.weightField_Assembly_Facet_sdt_inflowT,
             &table.num_weightField_Assembly_Facet_sdt_inflowT};
    break;
  case outflowT:
    lists = {&table.weightField_Assembly_Facet_sdx_outflowT,
             &table.num_weightField_Assembly_Facet_sdx_outflowT,
             &table.weightField_Assembly_Facet_sdt_outflowT,
             &table.num_weightField_Assembly_Facet_sdt_outflowT};
    break;
  case interiorT:
    lists = {&table.weightField_Assembly_Facet_sdx_interiorT,
             &table.num_weightField_Assembly_Facet_sdx_interiorT,
             &table.weightField_Assembly_Facet_sdt_interiorT,
             &table.num_weightField_Assembly_Facet_sdt_interiorT};
    break;
  case boundaryT:
    lists = {&table.weightField_Assembly_Facet_sdx_boundaryT,
             &table.num_weightField_Assembly_Facet_sdx_boundaryT,
             &table.weightField_Assembly_Facet_sdt_boundaryT,
             &table.num_weightField_Assembly_Facet_sdt_boundaryT};
    break;
  default:
    QB_FATAL("Wrong facet type in Term by Term integration ");
  }
  return lists;
}

// Keeps the full term lists of one side in the cell's scratch while single terms are tried, and
// puts them (and their counts) back when it goes out of scope, whatever the outcome.
class KeptTermLists {
public:
  // Copies both lists one after the other into a single vector. Three sdx and two sdt terms fill
  // positions 0 to 2 and 3 to 4, and the two sizes stored in the cell mark the split.
  KeptTermLists(PhyIntCellBASE& cellIn, const TermLists& listsIn)
      : cell(cellIn), lists(listsIn), numSdx(*listsIn.numSdx),
        numSdt(listsIn.numSdt != nullptr ? *listsIn.numSdt : 0) {
    // The scratch vector is created on first use and then kept with the cell for later failing
    // columns.
    if (cell.fdTerms == nullptr) cell.fdTerms = std::make_shared<std::vector<FEMTerm>>();
    std::vector<FEMTerm>& kept = *cell.fdTerms;
    kept.clear();
    cell.numSdxTerms = static_cast<int>(lists.sdx->size());
    cell.numSdtTerms = lists.sdt != nullptr ? static_cast<int>(lists.sdt->size()) : 0;
    kept.reserve(static_cast<std::size_t>(cell.numSdxTerms + cell.numSdtTerms));
    kept.insert(kept.end(), lists.sdx->begin(), lists.sdx->end());
    if (lists.sdt != nullptr) kept.insert(kept.end(), lists.sdt->begin(), lists.sdt->end());
  }
  // Splits the vector again at the sdx size and restores both lists. The counts come from the
  // members saved at construction, because the trials overwrite them with 0 or 1.
  ~KeptTermLists() {
    const std::vector<FEMTerm>& kept = *cell.fdTerms;
    const auto split = kept.begin() + cell.numSdxTerms;
    lists.sdx->assign(kept.begin(), split);
    *lists.numSdx = numSdx;
    if (lists.sdt != nullptr) {
      lists.sdt->assign(split, kept.end());
      *lists.numSdt = numSdt;
    }
  }
  // Copying is ruled out because each copy would put the lists back at the end of its own life.
  KeptTermLists(const KeptTermLists&) = delete;
  KeptTermLists& operator=(const KeptTermLists&) = delete;

private:
  // The cell is held by reference and must outlive this object, whose destructor reads the cell's
  // scratch.
  PhyIntCellBASE& cell;
  TermLists lists;
  int numSdx;
  int numSdt;
};

// Reports the position of the term within its own list, so the sdt terms are numbered from 0
// again. It does not return.
[[noreturn]] void termAtFault(FDCheckSettings& fd, int i, phyCell_t ct, const char* list) {
  fd.fdOut() << "Error in Term " << i << " of facet type " << ct << "in " << list << "\n";
  // The report must reach the file before the process ends.
  fd.flushReport();
  QB_FATAL("Finite differencing completed.\n");
}

// Matches the length only and sets no values; checkColumn overwrites every entry before it is
// read. An array that already fits keeps its storage.
void sizeLike(blitz::Array<double, 1>& target, const VECTOR& source) {
  const int n = source.extent(0);
  if (target.extent(0) != n) target.resize(n);
}

}  // namespace

// Prepares the cell as for Assembly and then checks it point by point. True is also returned when
// the check is off or the cell takes no part in Assembly; mismatches are recorded in fd, not in
// the result.
bool PhyIntCellBASE::checkFiniteDifference(FDCheckSettings& fd) {
  // A step that is not positive leaves the check off (and would divide by zero).
  if (!fd.isOn()) return true;
  QB_CHECK(intFlags.extent(0) == 5, "the stage flags of the integration cell are not set\n");
  // This test and the order test below repeat those of computeStage, so a cell that Assembly skips
  // is not checked either.
  if (intFlags(intFlags.lbound(0) + intSAssembly) == 0) return true;
  const bool noOrder = intOrder.alphaB.empty() && intOrder.beta.empty();
  const int dim = getCellDim();
  if ((dim > 0 && noOrder) || (dim == 0 && intNumQuadsTotal == 0)) return true;
  if (numFacetInActivePatch > 0 && (cellT.ct == interiorT || cellT.ct == boundaryT))
    setStarData(intSAssembly);
  // Order, points, basis values and blocks as the Assembly stage has them (rebuilt only when the
  // order changed).
  setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
  // The cell was found to have something to integrate, so having no points after the set-up is a
  // failure and not a skip.
  if (intNumQuadsTotal == 0) return false;
  // Basis values can be missing or of another number, for instance after a radiative stage pass
  // has dropped them; evaluatePoint needs one entry per point.
  if (static_cast<int>(quadBasisVals.size()) != intNumQuadsTotal) refreshQuadBasisVals();
  // The check compares with the stiffness blocks whatever the patch assembles.
  sizeLocalSystem(true);
  return checkPointColumns(fd);
}

// Handles each point alone: the blocks are cleared, filled with the terms of this point as the
// reference, and then every column of every element is compared with differences taken at the same
// point.
bool PhyIntCellBASE::checkPointColumns(FDCheckSettings& fd) {
  const int facets = numFacetInActivePatch;
  for (int d = 0; d < intNumQuadsTotal; ++d) {
    const double w = intWeights(intWeights.lbound(0) + d);
    ptCoords& point = *intCrds[static_cast<std::size_t>(d)];
    clearLocalSystem(true);
    // The stiffness from this evaluation is the reference for all columns of the point. The
    // residual from it is not used, since the perturbed evaluations replace it.
    if (!evaluatePoint(*this, d, w)) return false;
    setTermEvaluationFlags(*this, 0, 1);
    // The lengths are kept beside the arrays because the copy and compare loops run over them.
    fd.fdResILength = resI.extent(0);
    sizeLike(fd.fdResI, resI);
    if (fd.fdResF.size() != resF.size()) fd.fdResF.resize(resF.size());
    fd.fdResFLengths.resize(resF.size());
    for (std::size_t i = 0; i < resF.size(); ++i) {
      fd.fdResFLengths[i] = resF[i].extent(0);
      sizeLike(fd.fdResF[i], resF[i]);
    }
    // Side -1 stands for the interior element and 0 and up for the active facets, which is how the
    // compare step picks its block.
    if (InteriorInt)
      checkElementColumns(elementOrStop(interiorIntBase, "interior"), cellT.ct, w, -1, point, d,
                          fd);
    for (int i = 0; i < facets; ++i)
      checkElementColumns(elementOrStop(facetsBase[static_cast<std::size_t>(i)], "facet"),
                          cellT.ct, w, i, point, d, fd);
  }
  return true;
}

// Checks each dof of the element as one column. A failing column is located in the report and then
// retried term by term; if no single term is at fault, the loop goes on with the next column. The
// result is true in either case.
bool PhyIntCellBASE::checkElementColumns(PhyElementBase& element, phyCell_t ct, double w,
                                         int side, ptCoords& point, int d,
                                         FDCheckSettings& fd) {
  forEachElementDof(element, [&](int p, PhyTensorField&, int j, int k, phyField& component,
                                 int l) {
    if (checkColumn(component, ct, l, w, side, point, d, fd)) return;
    fd.fdOut() << "In Column: physics: " << p << " Tensor Field " << j << " phyField: " << k
             << " dof: " << l << "\n";
    checkTermByTerm(component, l, ct, w, side, point, d, fd);
  });
  return true;
}

// Evaluates the residual at +h, saves it, evaluates it at -h and leaves that one in the cell's
// blocks. A failed evaluation returns false, just like a mismatch.
bool PhyIntCellBASE::checkColumn(phyField& field, phyCell_t ct, int dof, double w, int side,
                                 ptCoords& point, int d, FDCheckSettings& fd) {
  if (!evaluatePerturbed(field, ct, dof, 1.0, w, point, d, fd)) return false;
  // The copy must be made before the second evaluation, which clears the residual blocks it reads
  // from.
  for (int j = 0; j < fd.fdResILength; ++j)
    fd.fdResI(fd.fdResI.lbound(0) + j) = resI(resI.lbound(0) + j);
  for (std::size_t i = 0; i < resF.size(); ++i)
    for (int j = 0; j < fd.fdResFLengths[i]; ++j)
      fd.fdResF[i](fd.fdResF[i].lbound(0) + j) = resF[i](resF[i].lbound(0) + j);
  if (!evaluatePerturbed(field, ct, dof, -1.0, w, point, d, fd)) return false;
  // The column is the component's start plus the local dof: a component that starts at 8 gives
  // column 10 for dof 2.
  return compareColumn(fd, firstElementDof(field) + dof, side);
}

// Moves one coefficient by sign * h, evaluates the point and restores the coefficient, also when
// the evaluation fails. Only the residual blocks are cleared first.
bool PhyIntCellBASE::evaluatePerturbed(phyField& field, phyCell_t, int dof, double sign,
                                       double w, ptCoords&, int d, FDCheckSettings& fd) {
  // Residuals only: the stiffness blocks keep the reference of the point.
  clearLocalSystem(false);
  const bool hasDofs = field.pDof.dof > 0;
  double kept = 0.0;
  if (hasDofs) {
    QB_CHECK(dof >= 0 && dof < field.pDof.dof && dof < field.pCoef.extent(0),
             "the finite-difference check moves coefficient " + std::to_string(dof) +
                 " of a component with " + std::to_string(field.pDof.dof) + " unknowns\n");
    // The old value is saved before the move because it is written back as it was.
    kept = field.pCoef(field.pCoef.lbound(0) + dof);
    field.addToCoefficient(sign * fd.fdVar, dof);
  }
  const bool ok = evaluatePoint(*this, d, w);
  // The coefficient is put back exactly: adding and subtracting h could leave a rounding trace.
  if (hasDofs) field.pCoef(field.pCoef.lbound(0) + dof) = kept;
  return ok;
}

// Turns the saved +h residuals into central differences in place, using the -h residuals still in
// the cell. With h = 0.001, values of 5.004 and 4.996 give 0.008 / 0.002 = 4.
bool PhyIntCellBASE::compareColumn(FDCheckSettings& fd, int column, int side) {
  const double twoH = 2.0 * fd.fdVar;
  for (int j = 0; j < fd.fdResILength; ++j) {
    double& entry = fd.fdResI(fd.fdResI.lbound(0) + j);
    entry = (entry - resI(resI.lbound(0) + j)) / twoH;
  }
  for (std::size_t i = 0; i < resF.size(); ++i)
    for (int j = 0; j < fd.fdResFLengths[i]; ++j) {
      double& entry = fd.fdResF[i](fd.fdResF[i].lbound(0) + j);
      entry = (entry - resF[i](resF[i].lbound(0) + j)) / twoH;
    }
  // The rows compared are those of the interior element or, without one, of the first active
  // facet. Rows of further facets are not compared.
  if (InteriorInt)
    return compareWithStiffness(fd, elementOrStop(interiorIntBase, "interior"), -1, side, column);
  if (numFacetInActivePatch > 0)
    return compareWithStiffness(fd, elementOrStop(facetsBase[0], "facet"), 0, side, column);
  return true;
}

// Compares one difference column with the matching column of the reference stiffness, row by row
// over the dofs of the row element. Every mismatch is reported, so the loop does not stop at the
// first.
bool PhyIntCellBASE::compareWithStiffness(FDCheckSettings& fd, PhyElementBase& element,
                                          int rowSide, int columnSide, int column) {
  const int facets = static_cast<int>(resF.size());
  QB_CHECK(rowSide >= -1 && rowSide < facets && columnSide >= -1 && columnSide < facets,
           "the finite-difference check compares sides " + std::to_string(rowSide) + " and " +
               std::to_string(columnSide) + " of a cell with " + std::to_string(facets) +
               " facet links\n");
  // A side of -1 becomes a huge unsigned value here, so each index may be used only after its side
  // has been found to be 0 or more.
  const auto a = static_cast<std::size_t>(rowSide);
  const auto b = static_cast<std::size_t>(columnSide);
  const blitz::Array<double, 1>& fdColumn = rowSide < 0 ? fd.fdResI : fd.fdResF[a];
  const int fdLength = rowSide < 0 ? fd.fdResILength : fd.fdResFLengths[a];
  const blitz::Array<double, 2>* block = nullptr;
  // The sides select the block: (-1, 2) takes stiffIF[2], (1, -1) takes stiffFI[1], (0, 1) takes
  // stiffFF[0][1], and two negative sides take stiffII. A block that does not exist leaves a null,
  // which the next check stops on.
  if (rowSide < 0)
    block = columnSide < 0 ? &stiffII : (b < stiffIF.size() ? &stiffIF[b] : nullptr);
  else if (columnSide < 0)
    block = a < stiffFI.size() ? &stiffFI[a] : nullptr;
  else
    block = a < stiffFF.size() && b < stiffFF[a].size() ? &stiffFF[a][b] : nullptr;
  QB_CHECK(block != nullptr && column >= 0 && column < block->extent(1),
           "the finite-difference check has no stiffness column " + std::to_string(column) +
               " of sides (" + std::to_string(rowSide) + ", " + std::to_string(columnSide) +
               ")\n");
  const blitz::Array<double, 2>& K = *block;
  bool matches = true;
  std::string name;
  forEachElementDof(element, [&](int p, PhyTensorField& field, int, int k, phyField& component,
                                 int l) {
    // The row is found the same way as the column in checkColumn, so both follow the element's own
    // numbering of unknowns.
    const int r = firstElementDof(component) + l;
    QB_CHECK(r < K.extent(0) && r < fdLength,
             "the finite-difference check has no row " + std::to_string(r) + "\n");
    const double stiffness = K(K.lbound(0) + r, K.lbound(1) + column);
    const double difference = fdColumn(fdColumn.lbound(0) + r);
    // fdVar2 is the tolerance of the comparison, while fdVar is the step.
    if (areClose(stiffness, difference, fd.fdVar2)) return;
    matches = false;
    getPhyFName(field.pFld, name, 1);
    fd.fdOut() << "Finite Diff Stiffness not matching. FD: " << difference << " dg K: " << stiffness
             << "Physics " << p << "TensorField: " << name << " phyField: " << k << "dof : " << l
             << "\n";
    // Only the first mismatch of the check is kept in these fields; later ones appear in the
    // report alone.
    if (!fd.fdMismatchFound) {
      fd.fdMismatchFound = true;
      fd.fdMismatchColumn = columnSide;
      fd.fdMismatchRow = r;
      fd.fdMismatchPhysics = p;
    }
  });
  return matches;
}

// Retries a failing column with one term of the weak form at a time. The lists come from the first
// physics of the interior element or, without an interior, of the first facet's element.
bool PhyIntCellBASE::checkTermByTerm(phyField& field, int dof, phyCell_t ct, double w, int side,
                                     ptCoords& point, int d, FDCheckSettings& fd) {
  PhyElementBase* element = nullptr;
  if (InteriorInt)
    element = elementOf(interiorIntBase);
  else if (numFacetInActivePatch > 0)
    element = elementOf(facetsBase[0]);
  PhyPhysics* physics =
      element != nullptr && !element->physics.empty() ? element->physics.front() : nullptr;
  if (physics == nullptr)
    QB_FATAL("invalid pp, the old version of the call to integration term from subconfig "
             "(below) is commented out, and what I have done above is just a quick fix for "
             "this.");
  const TermLists lists = termListsOf(physics->getTermTable(), side, cellT.ct);
  {
    // The inner scope matters: the full lists must be back in the table before the point is
    // evaluated again below.
    KeptTermLists kept(*this, lists);
    checkSingleTerms(field, dof, ct, w, side, point, d, fd, *lists.sdx, *lists.numSdx, lists.sdt,
                     lists.numSdt);
  }
  // The columns still to check compare with the reference blocks of the full lists.
  clearLocalSystem(true);
  evaluatePoint(*this, d, w);
  return true;
}

// Leaves one term active at a time, first through the sdx list and then through the sdt list. The
// terms are read from the cell's scratch, which KeptTermLists must have filled.
bool PhyIntCellBASE::checkSingleTerms(phyField& field, int dof, phyCell_t ct, double w, int side,
                                      ptCoords& point, int d, FDCheckSettings& fd,
                                      std::vector<FEMTerm>& sdx, int& numSdx,
                                      std::vector<FEMTerm>* sdt, int* numSdt) {
  const std::vector<FEMTerm>& kept = *fdTerms;
  // The sdt list is emptied first, so an sdx trial contains no facet term of the other kind.
  if (sdt != nullptr) sdt->clear();
  if (numSdt != nullptr) *numSdt = 0;
  numSdx = 1;
  for (int i = 0; i < numSdxTerms; ++i) {
    sdx.assign(1, kept[static_cast<std::size_t>(i)]);
    if (!checkSingleTerm(field, dof, ct, w, side, point, d, fd)) termAtFault(fd, i, cellT.ct, "sdX");
  }
  // The same holds the other way round: no sdx term may remain while the sdt terms are tried.
  sdx.clear();
  numSdx = 0;
  if (sdt == nullptr) return true;
  *numSdt = 1;
  for (int i = 0; i < numSdtTerms; ++i) {
    // The sdt terms follow the sdx terms in the scratch: with three sdx terms, sdt term 1 is found
    // at position 4.
    sdt->assign(1, kept[static_cast<std::size_t>(numSdxTerms + i)]);
    if (!checkSingleTerm(field, dof, ct, w, side, point, d, fd)) termAtFault(fd, i, cellT.ct, "sdt");
  }
  return true;
}

// Builds a new reference stiffness from the one active term and checks the column against it. A
// failed evaluation counts as a failed term.
bool PhyIntCellBASE::checkSingleTerm(phyField& field, int dof, phyCell_t ct, double w, int side,
                                     ptCoords& point, int d, FDCheckSettings& fd) {
  // The flags are (1, 1) for the reference evaluation only and go back to (0, 1) before the
  // perturbed ones, also when the evaluation fails.
  setTermEvaluationFlags(*this, 1, 1);
  clearLocalSystem(true);
  const bool ok = evaluatePoint(*this, d, w);
  setTermEvaluationFlags(*this, 0, 1);
  if (!ok) return false;
  return checkColumn(field, ct, dof, w, side, point, d, fd);
}

}  // namespace qb
