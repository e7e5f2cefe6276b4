// Simplex integration cells, and the printing of field values on selected integration cells.
#include "physics/core/phyintcellsimplex.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "common/processstate.h"
#include "common/visfieldio.h"
#include "config/phyconfig.h"
#include "numerics/cellselectiveprinting.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyfacetforms.h"
#include "numerics/phygauss.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "tensor/phydtensor.h"

namespace qb {

namespace {

// Null means not installed. The accessor at the end hands this variable out by reference, so
// installing a projector is an assignment through it, and the reset only has to put null back.
PrintedFieldsProjector gPrintedFieldsProjector = nullptr;

void clearPrintedFieldsProjector() { gPrintedFieldsProjector = nullptr; }

const StateResetRegistrar kPrintedFieldsProjectorReset("printed fields projector",
                                                       StateScope::PerProcess,
                                                       &clearPrintedFieldsProjector);

// Both ways of asking for a rule, by point count and by placed points, fetch the tables here, so
// neither can run before a run has set them up.
const PhyPreCompute& runTables() {
  const PhyPreCompute* tables = runPreCompute();
  QB_CHECK(tables != nullptr, "simplex quadrature needs the run's precomputed rules\n");
  return *tables;
}

}  // namespace

// Valid orders run from 0 to the number of tabled entries minus one: with 5 entries for the
// dimension, p = 4 is answered and p = 5 stops. The count is zeroed first, so a negative order
// leaves no old value behind.
bool PhyIntCellSimplex::getNumQuadPoints(int p, int& count) const {
  count = 0;
  if (p < 0) return false;
  const PhyPreCompute& tables = runTables();
  // A dimension outside the table counts as having no orders, so it ends in the message below
  // instead of indexing past the outer list.
  const int available =
      cellDim >= 0 && cellDim < static_cast<int>(tables.m_Integration_ngpts.size())
          ? static_cast<int>(tables.m_Integration_ngpts[static_cast<std::size_t>(cellDim)].size())
          : 0;
  if (p >= available) {
    std::ostream& con = console();
    con << "cellDim\t" << cellDim << '\n';
    con << "pOrder\t" << p << '\n';
    con << "phyConf->preCompute->m_Integration_ngpts(" << cellDim << ").size()\t" << available
        << '\n';
    QB_FATAL("increase precompute orders, for quad points pOrder >= "
             "phyConf->preCompute->m_Integration_ngpts(cellDim).size()!\n");
  }
  count = tables.m_Integration_ngpts[static_cast<std::size_t>(cellDim)][static_cast<std::size_t>(p)];
  return true;
}

namespace {

// A rule of (dim, order) that the run's tables do not hold, made from the same rule family and
// kept per thread: the interiors' quadrature generates such rules too, so a simplex cell and an
// interior integrate one order with one rule.
struct GeneratedSimplexRule {
  int dim = 0;
  int order = 0;
  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
};

// Looks the rule up linearly and generates it on the first request. Each thread has its own list,
// so no lock is needed, and the rules sit behind unique_ptr so that a returned reference stays
// valid when the list grows.
const GeneratedSimplexRule& generatedRule(int dim, int order) {
  thread_local std::vector<std::unique_ptr<GeneratedSimplexRule>> rules;
  for (const auto& r : rules)
    if (r->dim == dim && r->order == order) return *r;
  // The rule is filled before it enters the list, so leaving getQuadPts by an exception would not
  // leave a half-made entry for later lookups to find.
  auto rule = std::make_unique<GeneratedSimplexRule>();
  rule->dim = dim;
  rule->order = order;
  getQuadPts(dim, order, rule->points, rule->weights);
  rules.push_back(std::move(rule));
  return *rules.back();
}

}  // namespace

int PhyIntCellSimplex::placeRule(int p, intTypeT intType,
                                 std::vector<std::vector<double>>& coords,
                                 VECTOR& weights) const {
  if (p < 0) return -1;
  const PhyPreCompute& tables = runTables();
  // The same bounds that getNumQuadPoints tests, so the call in the tabled branch cannot reach its
  // stop; everything outside them goes to the generated rule.
  const bool tabled =
      cellDim >= 0 && cellDim < static_cast<int>(tables.m_Integration_ngpts.size()) &&
      p < static_cast<int>(tables.m_Integration_ngpts[static_cast<std::size_t>(cellDim)].size());
  double factor = 0.0;
  if (intType == Omega) {
    QB_CHECK(geometry != nullptr, "a simplex cell measured in Omega needs its geometry\n");
    factor = geometry->omega2Alpha;
  } else if (intType == measure1) {
    factor = factorial(cellDim);
  } else {
    QB_FATAL("invalid option for PhyIntCellSimplex, cannot do facet integration, +-sdt !\n");
  }
  QB_CHECK(geometry != nullptr, "a simplex cell needs its geometry to place its points\n");
  // For measure1 the factorials cancel and the scale is 1. For Omega it is omega2Alpha over
  // cellDim!: with cellDim 2 and omega2Alpha 3, each reference weight is multiplied by 3 / 2 =
  // 1.5.
  const double scale = factor / factorial(cellDim);
  const int crdDim = geometry->getCrdDim();
  // X = X0 + J alpha straight into the point's list.
  const auto place = [&](int k, const double* local, std::ptrdiff_t stride, double w) {
    std::vector<double>& out = coords[static_cast<std::size_t>(k)];
    out.resize(static_cast<std::size_t>(crdDim));
    geometry->localToGlobal(local, stride, out.data(), 1);
    weights(k) = w * scale;
  };
  int n = 0;
  if (tabled) {
    if (!getNumQuadPoints(p, n)) return -1;
    if (weights.extent(0) != n) weights.resize(n);
    // The list only grows, which keeps the storage of the inner lists. After a 10-point rule, a
    // 6-point rule leaves 10 entries with the last 4 stale, so callers must go by the returned
    // count and not by coords.size().
    if (coords.size() < static_cast<std::size_t>(n)) coords.resize(static_cast<std::size_t>(n));
    const VECTOR reference = tables.integrationWeights(cellDim, p);
    // The rule's rows are read in place: the same map of each row as for a generated rule.
    const PointRowTable& rows = tables.integrationPoints(cellDim, p);
    for (int k = 0; k < n; ++k) place(k, rows.rowData(k), 1, reference(reference.lbound(0) + k));
    return n;
  }
  const GeneratedSimplexRule& rule = generatedRule(cellDim, p);
  n = rule.weights.extent(0);
  if (weights.extent(0) != n) weights.resize(n);
  if (coords.size() < static_cast<std::size_t>(n)) coords.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const VECTOR& local = rule.points(rule.points.lbound(0) + k);
    // The stride goes along because a blitz vector may be a view whose elements are not adjacent;
    // table rows are passed with stride 1.
    place(k, local.dataZero(), local.stride(0), rule.weights(rule.weights.lbound(0) + k));
  }
  return n;
}

bool PhyIntCellSimplex::computeIntegrationPoints(const PhyAlphaBeta& order,
                                                 std::vector<std::unique_ptr<ptCoords>>& points,
                                                 VECTOR& weights, intTypeT intType,
                                                 PhyAlphaBeta& counts) const {
  // Scratch lists kept per thread, so repeated calls reuse their storage. A negative order returns
  // before points, weights or counts are touched.
  thread_local std::vector<std::vector<double>> coords;
  const int n = placeRule(getSingleAlphaBase(order), intType, coords, weights);
  if (n < 0) return false;
  // Sized to n and not to coords, which may still be longer from an earlier rule. Shrinking
  // destroys surplus points, while the remaining objects are reused and only empty slots are
  // allocated below.
  points.resize(static_cast<std::size_t>(n));
  counts.alphaB = {n};
  for (int k = 0; k < n; ++k) {
    std::unique_ptr<ptCoords>& point = points[static_cast<std::size_t>(k)];
    if (!point) point = std::make_unique<ptCoords>();
    point->setCartesianCrd(coords[static_cast<std::size_t>(k)]);
  }
  return true;
}

// ---- field printing on selected cells ----

int PhyIntCellBASE::matchPrintSets(PrintFlds4Cells& printer, std::vector<cellPrintInst*>& matched,
                                   std::vector<std::vector<int>>& sideOrders) {
  // The two outputs are parallel: entry k of sideOrders belongs to matched[k], so both are cleared
  // here and appended to together.
  matched.clear();
  sideOrders.clear();
  const bool switchOn = phyConf != nullptr && phyConf->interfaceOrientation;
  for (cellPrintInst& set : printer.cellSelPhysInstructions) {
    const FEMCellSelect& select = set.selCriterion;
    if (select.hasCellFlag && select.cellFlag != desc) continue;
    std::vector<int> order;
    // A set without co-facet flags puts no condition on the sides and matches with an empty order.
    if (select.hasCoFacetFlag) {
      if (static_cast<int>(select.cellCoFacetFlags.size()) > numFacetInActivePatch) continue;
      bool all = true;
      for (const GPDescriptor& side : select.cellCoFacetFlags) {
        int found = -1;
        // Finds the first facet with the wanted descriptor. With facets {A, B}, a request for {B,
        // A} gives the order {1, 0}; two equal flags find the same index twice, which the test
        // after the loop picks up.
        for (int j = 0; j < numFacetInActivePatch && j < static_cast<int>(descFacet.size()); ++j)
          if (descFacet[static_cast<std::size_t>(j)] == side) {
            found = j;
            break;
          }
        if (found < 0) {
          all = false;
          break;
        }
        order.push_back(found);
      }
      if (!all) continue;
      if (order.size() == 2 && order[0] == order[1]) {
        // Both sides carry one descriptor: the sign of the facet normal orders them.
        QB_CHECK(cellCrds != nullptr && cellCrds->gpi.get() != nullptr &&
                     !cellCrds->gpi.get()->facet_dForms.empty(),
                 "an interface cell without facet form cannot order its sides\n");
        VECTOR normal;
        cellCrds->gpi.get()->facet_dForms[0].getUnitSdx(normal);
        double sum = 0.0;
        for (int k = 0; k < normal.extent(0); ++k) sum += normal(normal.lbound(0) + k);
        // Reversing the normal flips the sign of the sum, and interfaceOrientation swaps the rule.
        // For the normal (0.6, -0.8) the sum is -0.2, giving {1, 0} with the switch off and {0, 1}
        // with it on. A zero sum counts as non-negative.
        const bool first = switchOn ? sum < 0.0 : sum >= 0.0;
        order = first ? std::vector<int>{0, 1} : std::vector<int>{1, 0};
      }
    }
    // Points into the printer's own list, so that list must not be changed while the matches are
    // in use.
    matched.push_back(&set);
    sideOrders.push_back(order);
  }
  return static_cast<int>(matched.size());
}

void PhyIntCellBASE::writeCellHeader(cellPrintInst& set) {
  QB_CHECK(set.dataOut != nullptr, "a cell print set without its data file\n");
  std::ostream& out = *set.dataOut;
  out << (phyPatch != nullptr ? phyPatch->getPatchId() : 0) << '\t' << getCellDim() << '\t'
      << desc.getFlag() << '\n';
  std::vector<std::vector<double>> vertices;
  collectCellVertexCoords(geomCellBase, vertices);
  for (const std::vector<double>& crd : vertices) {
    QB_CHECK(!crd.empty(), "a vertex of a printed cell has no coordinates\n");
    // The last coordinate is time. A vertex {1, 2, 0.5} has two space coordinates and is written
    // as 1, 2, 0, 0.5, 0: space is padded to three columns, and the padding zeros also enter the
    // set's bounds.
    const int spaceDim = static_cast<int>(crd.size()) - 1;
    for (int d = 0; d < 3; ++d) {
      const double x = d < spaceDim ? crd[static_cast<std::size_t>(d)] : 0.0;
      if (x < set.crdMin[d]) set.crdMin[d] = x;
      // Tested independently of the minimum, because one vertex, such as the first, may have to
      // move both bounds.
      if (x > set.crdMax[d]) set.crdMax[d] = x;
      out << x << '\t';
    }
    const double t = crd.back();
    if (t < set.tMin) set.tMin = t;
    if (t > set.tMax) set.tMax = t;
    out << t << '\t' << 0 << '\n';
  }
}

void PhyIntCellBASE::printFieldsForCells(PrintFlds4Cells& printer) {
  const int m = printer.minNumCoFacetFlags;
  // Boundary cells take part only when the printer's minimum is one co-facet flag; cells with
  // fewer facets in the patch than that minimum are skipped before any matching.
  const bool takesPart = (cellT.ct == interiorT || (cellT.ct == boundaryT && m == 1)) &&
                         numFacetInActivePatch >= m;
  if (!takesPart) return;
  std::vector<cellPrintInst*> matched;
  std::vector<std::vector<int>> sideOrders;
  if (matchPrintSets(printer, matched, sideOrders) == 0) return;
  // Fetched after the matching, so a cell that no set selects returns quietly even when no
  // projector is installed.
  const PrintedFieldsProjector project = printedFieldsProjector();
  if (project == nullptr) QB_FATAL("the projection of printed fields is not installed\n");
  thread_local std::vector<std::vector<dTensor>> blocks;
  project(*this, printer, matched, sideOrders, blocks);
  // Blocks are paired with sets by index below, so a differing count would write tensors under the
  // wrong header or read past the list.
  QB_CHECK(blocks.size() == matched.size(),
           "the projection of printed fields gave " + std::to_string(blocks.size()) +
               " blocks for " + std::to_string(matched.size()) + " sets\n");
  const int dim = getCellDim();
  for (std::size_t k = 0; k < matched.size(); ++k) {
    writeCellHeader(*matched[k]);
    writeTensorRange(*matched[k]->dataOut, blocks[k], dim, printer.basisOrder);
  }
}

PrintedFieldsProjector& printedFieldsProjector() { return gPrintedFieldsProjector; }

}  // namespace qb
