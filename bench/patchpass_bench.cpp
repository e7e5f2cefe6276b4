// Whole patch passes on tents: the tent of the middle vertex of a jittered 2-D Kuhn mesh (a 2+1-D
// patch) and of a 1+1-D strip, with the test physics adding u v and grad_x u . grad_x v on the
// element interiors through the term operations, at basis orders 1, 2 and 3. Each tent is solved
// by PhyPatch::solve (it must print "1" and be accepted); before that, the same tent is taken
// through the steps of a linear pass one by one on fresh patches to split the time into
//   set-up            setUp and setAfterElementPolyOrderSet,
//   assembly          the sized systems, the PreAssembly stage, the cell preparation and the
//                     Assembly stage,
//   factorise+solve   solveLinear (sparse LU with COLAMD, building the matrix from the triplets),
// with the cells, quadrature points and unknowns of the patch. The baseline of the last row is
// bare Eigen SparseLU with COLAMD on a copy of the same triplets and right-hand side, side by side.
// The allocations of a warm assembly pass are counted at integration orders p and p + 1 of the
// same tent. The smoke run checks that every tent is accepted and that both solves agree to 1e-10.
// Not measured here: the assembly against the plain loop of the assembly benchmark.
//
// Also here: the initial projection of an order-2 2+1-D element's inflow data (the L2 fit of the
// inflow values on the inflow facet and its transfer to the element basis, as every element of a
// nonlinear patch runs it) beside a plain baseline that evaluates the same bases at the same points
// and forms the same Gram matrices, inverses and products with Eigen. The element keeps its
// projection records between calls, so it is measured twice: warm (records kept, as in every
// later call on the element) and cold (records dropped before each call, as in the first). A
// dropped record goes back to a per-thread store and the next element's first call builds its
// records in that storage, as for every element of a run but a thread's first: all points, basis
// values and matrices are computed anew, only their storage is kept. The smoke run checks that
// both give the same coefficients as the baseline; the allocations of one warm and one cold call
// are counted, and those of a first call on a new thread, which has no stored record.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseLU>

#include "common/commonclasses.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "linalg/lasparsesolve.h"
#include "numerics/phyintcell.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/patchsetupfixture.h"
#include "physics/core/phyelement.h"
#include "physics/core/phypatch.h"
#include "physics/core/phypatchstages.h"
#include "physics/core/physicsfactory.h"
#include "physics/element/phyelementbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementstages.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "support/physics/physicsfixture.h"

using namespace qb;

namespace {

using Matrix = SparsePatchSystem::Matrix;
using BareLU = Eigen::SparseLU<Matrix, Eigen::COLAMDOrdering<int>>;

FEMTerm termOf(compT c) {
  return FEMTerm(pf_T, c, pf_T, c, cartSys, true, 1.0, true, false, wfp_L, eItself);
}

// The test physics with the mass and gradient terms of the element interiors.
class PassPhysics : public qbtest::ScalarTestPhysics {
public:
  PassPhysics() : mass(termOf(Val)), gradient(termOf(DX)) {}
  // The integration order of the field's order.
  bool initOnPatch(PhyPatch* patchIn) override {
    maxPhysicsOrder.alphaB = {passOrder};
    maxPhysicsOrder.beta.clear();
    return qbtest::ScalarTestPhysics::initOnPatch(patchIn);
  }
  static int passOrder;
  bool addTerms_Assembly_Interior(double w, int, ptCoords&, CellBasisValues&,
                                  const FacetCrdFlags&, PhyFieldVals& fldVals) override {
    FlagPair request;
    request.set(true, fldVals.intCell->computeStiffness);
    fldVals.addTerm_Omega(*fldVals.intCell, mass, 1.0, w, request);
    fldVals.addTerm_Omega(*fldVals.intCell, gradient, 1.0, w, request);
    return true;
  }

private:
  FEMTerm mass;
  FEMTerm gradient;
};

int PassPhysics::passOrder = 1;

std::unique_ptr<PhyPhysics> makePassPhysics(int subConfigIndex) {
  auto physics = std::make_unique<PassPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The interior points compute the value and gradient of the field; nothing else computes values.
struct PassIntegrands : PhyFieldVals {
  bool interiorValues(ptCoords& crds, CellBasisValues& shapes) {
    const ValDValReq both{true, true};
    peInterior->computeFieldValue(crds, *this, shapes, eInteriorI, Val, pf_T, both, 0);
    peInterior->computeFieldValue(crds, *this, shapes, eInteriorI, DX, pf_T, both, 0);
    return true;
  }
  bool none(ptCoords&, CellBasisValues&) { return true; }
};

struct MeshCase {
  const char* name;
  int spaceDim;
  std::array<int, 3> cells;
  double jitter;
};

// One tent taken through a linear pass step by step on fresh patches.
struct TentSteps {
  newMesh::SDGPatch* tent = nullptr;
  std::unique_ptr<PhyPatch> patch;
  std::vector<SparsePatchSystem::Triplet> triplets;
  Eigen::VectorXd rhs;
  bool ok = true;

  void setUp() {
    if (patch) release();
    patch = std::make_unique<PhyPatch>(tent, 0);
    ok = patch->setUp() && patch->setAfterElementPolyOrderSet() && ok;
  }
  void release() {
    qbtest::PatchSetupLink::resetPatchMarks(*patch);
    patch.reset();
  }
  void assemble() {
    PhyPatch& p = *patch;
    const int n = p.patchDof.dof;
    startSparsePatch(p.stiffness_lin, n);
    p.residual_lin.setZero(n);
    p.solutionUpdate.setZero(n);
    ok = p.computeStage(intSPreAssembly, 2, true) && ok;
    p.prepareIntCellsForStage(intSAssembly);
    ok = p.computeStage(intSAssembly, 0, false) && ok;
  }
  // Ours: the patch's linear solve on the kept triplets.
  void solve() {
    PhyPatch& p = *patch;
    startSparsePatch(p.stiffness_lin, p.patchDof.dof);
    p.stiffness_lin.triplets.assign(triplets.begin(), triplets.end());
    p.residual_lin = rhs;
    ok = p.solveLinear(false) && ok;
    qbbench::keep(p.solutionUpdate.data());
  }
};

// The baseline: the same triplets and right-hand side through bare SparseLU.
struct BareSolve {
  Eigen::VectorXd x;
  bool ok = true;
  void solve(const std::vector<SparsePatchSystem::Triplet>& triplets, const Eigen::VectorXd& rhs) {
    std::vector<SparsePatchSystem::Triplet> copy(triplets);
    Matrix K(rhs.size(), rhs.size());
    K.setFromTriplets(copy.begin(), copy.end());
    K.makeCompressed();
    BareLU lu;
    lu.analyzePattern(K);
    lu.factorize(K);
    ok = lu.info() == Eigen::Success && ok;
    Eigen::VectorXd solution = lu.solve(rhs);
    qbbench::keep(solution.data());
    x.swap(solution);
  }
};

// ---- initial projection ----

double inflowFunction(const std::vector<double>& X) {
  return 1.0 + X[0] - 0.5 * X[1] + X[0] * X[1] + 0.25 * X[0] * X[0];
}

// The inflow values of the element's one scalar component at the point's Cartesian coordinates.
struct BenchInflow : PhyElementBase::InflowValueSource {
  void scalarValues(int, ptCoords& point, int,
                    std::vector<std::vector<std::vector<double>>>& out) override {
    point.update();
    out.resize(1);
    out[0].resize(1);
    out[0][0].resize(1);
    out[0][0][0] = inflowFunction(point.XC.X);
  }
  void tensorValues(int, ptCoords&, int,
                    std::vector<std::vector<std::vector<vTensor<double>>>>&) override {}
};

// The same work with Eigen: element basis E and Cartesian basis C at the interior points (one rule
// of order 2p serves the Gram matrix and the transfer), C at the inflow points (order 2p), then
// B = G_E^-1 E^T W C, P = G_C^-1 C^T W_F, c = B P f.
struct PlainProjection {
  const PhyBasisElement* basis = nullptr;
  const PhyCartSpaceTimeBasis* cart = nullptr;
  std::vector<std::unique_ptr<ptCoords>> interior, inflow;
  VECTOR interiorWeights, inflowWeights;
  Eigen::MatrixXd E, C, CF, B, P;
  Eigen::VectorXd f, c;
  VECTOR values;

  void run() {
    const int dof = basis->dof, m = cart->getDof();
    const int nI = static_cast<int>(interior.size()), nF = static_cast<int>(inflow.size());
    E.resize(nI, dof);
    C.resize(nI, m);
    for (int k = 0; k < nI; ++k) {
      basis->computeValuesAtCoords(*interior[static_cast<std::size_t>(k)], values);
      for (int j = 0; j < dof; ++j) E(k, j) = values(j);
      cart->computeValues(*interior[static_cast<std::size_t>(k)], values);
      for (int j = 0; j < m; ++j) C(k, j) = values(j);
    }
    const Eigen::Map<const Eigen::VectorXd> wI(interiorWeights.data(), nI);
    const Eigen::MatrixXd EtW = E.transpose() * wI.asDiagonal();
    B = (EtW * E).llt().solve(EtW * C);
    CF.resize(nF, m);
    f.resize(nF);
    for (int k = 0; k < nF; ++k) {
      ptCoords& point = *inflow[static_cast<std::size_t>(k)];
      cart->computeValues(point, values);
      for (int j = 0; j < m; ++j) CF(k, j) = values(j);
      point.update();
      f(k) = inflowFunction(point.XC.X);
    }
    const Eigen::Map<const Eigen::VectorXd> wF(inflowWeights.data(), nF);
    const Eigen::MatrixXd CtW = CF.transpose() * wF.asDiagonal();
    P = (CtW * CF).llt().solve(CtW);
    c = B * (P * f);
    qbbench::keep(c.data());
  }
};

void benchInitialProjection(qbbench::Report& rep, const qbbench::Options& opt,
                            std::vector<std::string>& lines) {
  const int p = 2;
  qbtest::ScopedScalarPhysics physics;
  qbtest::CellPatch setup(2, qbtest::PhysicsComplex::tetrahedron(), p);
  PhyElementBase& element = setup.element(0);
  // The projection reads the per-basis field lists, which the run keeps on request.
  setup.run.config().perBasisFieldLists = true;
  rep.check(element.setMaxElementOrder(), "initial projection: the element's bases register");
  std::unique_ptr<PhyIntCellBASE> interior = setup.interiorCell(0);
  element.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
  std::unique_ptr<PhyIntCellBASE> inflow = setup.facetCell(0, inflowT);
  const int k = setup.facetOfKind(0, inflowT);
  element.facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0].pintCPtr =
      inflow.get();
  // As the patch set-up does: the points share their cell's geometry and facet forms.
  interior->setupCellGeomInterface();
  inflow->setupCellGeomInterface();
  phyField& component = *element.dBasisCorrespondingCompFlds[0][0][0][0];
  BenchInflow source;
  auto ours = [&] {
    component.pCoef = 0.0;
    element.projectInitialValues(false, -1, 1, true, source);
    qbbench::keep(component.pCoef.data());
  };

  PhyCartSpaceTimeBasis cart(&element, p, false);
  PlainProjection plain;
  plain.basis = &element.dBasis[0];
  plain.cart = &cart;
  PhyAlphaBeta order, counts;
  order.alphaB = {2 * p};
  interior->computeIntegrationPoints(order, plain.interior, plain.interiorWeights, measure1,
                                     counts);
  order.alphaB = {2 * p};
  inflow->computeIntegrationPoints(order, plain.inflow, plain.inflowWeights, abs_sdt, counts);
  auto base = [&] { plain.run(); };

  auto cold = [&] {
    element.releaseProjectionData();
    ours();
  };
  auto agrees = [&](const char* what) {
    double difference = 0.0;
    for (int j = 0; j < component.pCoef.extent(0); ++j)
      difference = std::max(difference, std::fabs(component.pCoef(j) - plain.c(j)));
    rep.check(component.pCoef.extent(0) == plain.c.size() && difference < 1e-10,
              std::string("initial projection: ours (") + what +
                  ") equals the plain Eigen projection");
  };
  base();
  cold();
  agrees("first call");
  ours();
  agrees("records kept");
  std::uint64_t allocations[3] = {0, 0, 0};
  {
    const qbtest::AllocationWatch watch;
    ours();
    allocations[0] = watch.count();
  }
  {
    const qbtest::AllocationWatch watch;
    cold();
    allocations[1] = watch.count();
  }
  {
    const qbtest::AllocationWatch watch;
    base();
    allocations[2] = watch.count();
  }
  agrees("after the counted calls");
  // A thread's first element builds its records from nothing.
  std::uint64_t newThreadAllocations = 0;
  element.releaseProjectionData();
  std::thread([&] {
    component.pCoef = 0.0;
    const qbtest::AllocationWatch watch;
    element.projectInitialValues(false, -1, 1, true, source);
    newThreadAllocations = watch.count();
  }).join();
  agrees("on a new thread");
  const qbbench::PairResult time = qbbench::comparePair(
      "initial projection of an order-2 2+1-D element, records kept: ours vs plain Eigen", opt,
      ours, base);
  rep.add(time);
  const qbbench::PairResult coldTime = qbbench::comparePair(
      "initial projection of an order-2 2+1-D element, first call: ours vs plain Eigen", opt, cold,
      base);
  rep.add(coldTime);
  char text[480];
  std::snprintf(text, sizeof text,
                "initial projection, 2+1-D p=2: %d interior and %d inflow points, %d dofs | "
                "records kept: ours min %9.0f median %9.0f ns | first call: ours min %9.0f "
                "median %9.0f ns | plain min %9.0f median %9.0f ns | ours/plain %5.2f kept, "
                "%5.2f first | allocations per call: ours %llu kept, %llu first (%llu on a new "
                "thread), plain %llu",
                static_cast<int>(plain.interior.size()), static_cast<int>(plain.inflow.size()),
                component.pCoef.extent(0), time.ours.min, time.ours.median, coldTime.ours.min,
                coldTime.ours.median, time.base.min, time.base.median, time.ratio(),
                coldTime.ratio(), static_cast<unsigned long long>(allocations[0]),
                static_cast<unsigned long long>(allocations[1]),
                static_cast<unsigned long long>(newThreadAllocations),
                static_cast<unsigned long long>(allocations[2]));
  lines.push_back(text);
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Whole patch passes on tents: set-up, assembly and sparse solve", opt);
  const MeshCase meshes[] = {{"2+1-D Kuhn 3x3 jittered", 2, {{3, 3, 1}}, 0.05},
                             {"1+1-D strip of 4", 1, {{4, 1, 1}}, 0.0}};
  {
    // The counting allocator is in place: one allocation is seen.
    const qbtest::AllocationWatch watch;
    auto block = std::make_unique<std::vector<int>>(16);
    qbbench::keep(block.get());
    rep.check(watch.count() >= 1, "the allocation counter sees allocations");
  }
  std::vector<std::string> lines;
  benchInitialProjection(rep, opt, lines);
  for (const MeshCase& mesh : meshes) {
    for (int p = 1; p <= 3; ++p) {
      const std::string label = std::string(mesh.name) + " p " + std::to_string(p);
      qbtest::TentPatchOptions options;
      options.spaceDim = mesh.spaceDim;
      options.cells = mesh.cells;
      options.jitter = mesh.jitter;
      options.order = p;
      options.facetTerms = false;
      qbtest::TentPatchRun run(options);
      registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makePassPhysics);
      PassPhysics::passOrder = p;
      initElementStageTables();
      setPhyPatchStagePost();
      run.setup.elementRun().sub(0).stageFlags = {0, 0, 1, 0, 0};
      bool found = false;
      ElementPhysicsSet& set = run.config().getElementPhysicsSet(qbtest::descriptorOf(1), found);
      set.have_linear = true;
      set.interiorCompL.set(2, 1, 1, 1, 0);
      set.facetCompL.set(2, 1, 1, 1, 0);
      ComputeIntegrandOp saved[5][5];
      for (int s = 0; s < 5; ++s)
        for (int t = 0; t < 5; ++t) {
          saved[s][t] = ComputeIntegrand[s][t];
          ComputeIntegrand[s][t] = static_cast<ComputeIntegrandOp>(&PassIntegrands::none);
        }
      ComputeIntegrand[intSAssembly][interiorT] =
          static_cast<ComputeIntegrandOp>(&PassIntegrands::interiorValues);
      StatisticsLayout layout;
      layout.subConfigs.resize(1);
      layout.subConfigs[0].physicsT = qbtest::kScalarTestPhysicsType;
      // The field statistics of the elements are laid out; the sub-configuration switches them.
      layout.subConfigs[0].numDivBasePhyFldStat = 3;
      layout.subConfigs[0].statisticsFields = {"T"};
      run.config().statistics.initialize(layout);
      PhySubConfig& sub = run.setup.elementRun().sub(0);
      sub.flds4Statistics = {pf_T};

      TentSteps steps;
      BareSolve bare;
      std::string printed;
      run.link.solve = [&](PhyPatch& patch) {
        steps.tent = patch.meshPatch;
        steps.setUp();
        steps.assemble();
        steps.triplets = steps.patch->stiffness_lin.triplets;
        steps.rhs = steps.patch->residual_lin;
        int points = 0;
        for (const auto& cell : steps.patch->phyIntsBase) points += cell->intNumQuadsTotal;
        const int cells = steps.patch->num_phyIntsBase;
        const int elements = steps.patch->num_elementsBase;
        const int n = steps.patch->patchDof.dof;
        steps.solve();
        bare.solve(steps.triplets, -steps.rhs);
        const Eigen::VectorXd ours = steps.patch->solutionUpdate;
        rep.check(steps.ok && bare.ok && n > 0 &&
                      (ours - bare.x).norm() <= 1e-10 * std::max(1.0, bare.x.norm()),
                  label + ": the patch's solve equals bare SparseLU");

        auto setUpBody = [&] { steps.setUp(); };
        auto assemblyBody = [&] { steps.assemble(); };
        auto solveBody = [&] { steps.solve(); };
        auto bareBody = [&] { bare.solve(steps.triplets, -steps.rhs); };
        // Set-up and assembly have no baseline of their own: each is paired with the bare solve,
        // which keeps the rounds interleaved with the same reference.
        const qbbench::PairResult setUpTime =
            qbbench::comparePair(label + " set-up", opt, setUpBody, bareBody);
        steps.setUp();
        const qbbench::PairResult assemblyTime =
            qbbench::comparePair(label + " assembly", opt, assemblyBody, bareBody);
        const qbbench::PairResult solveTime =
            qbbench::comparePair(label + ", " + std::to_string(n) + " unknowns: ours vs bare LU",
                                 opt, solveBody, bareBody);
        rep.add(solveTime);
        // Allocations of a warm assembly pass of the tent at integration order p and p + 1 (the
        // same unknowns, more points).
        std::uint64_t allocations[2] = {0, 0};
        int pointsAt[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
          PassPhysics::passOrder = p + k;
          steps.setUp();
          steps.assemble();
          steps.assemble();
          const qbtest::AllocationWatch watch;
          steps.assemble();
          allocations[k] = watch.count();
          pointsAt[k] = 0;
          for (const auto& cell : steps.patch->phyIntsBase) pointsAt[k] += cell->intNumQuadsTotal;
        }
        // The statistics step of finish on the assembled tent, with the elements' field
        // statistics at the points of order 3 on and off.
        const std::int64_t patchId = steps.patch->getPatchId();
        auto statisticsStep = [&](int divisions) {
          sub.numDivBasePhyFldStat = divisions;
          for (std::size_t e = 0; e < steps.patch->phyElementsBase.size(); ++e)
            steps.patch->phyElementsBase[e]->recordStatistics(1, patchId, static_cast<int>(e), 1);
        };
        const qbbench::PairResult statisticsTime = qbbench::comparePair(
            label + " finish statistics: fields on vs off", opt, [&] { statisticsStep(3); },
            [&] { statisticsStep(0); });
        sub.numDivBasePhyFldStat = 0;
        rep.check(run.config().statistics.physicsFldsStatistics[0].getItem(0).accepted.count > 0,
                  label + ": the field statistics record the tent's points");
        PassPhysics::passOrder = p;
        rep.check(allocations[0] == allocations[1] && pointsAt[1] > pointsAt[0],
                  label + ": an assembly pass allocates as often at " +
                      std::to_string(pointsAt[0]) + " points as at " +
                      std::to_string(pointsAt[1]));
        char counted[200];
        std::snprintf(counted, sizeof counted,
                      "%-26s p=%d  allocations of an assembly pass: %llu at %d points, %llu at %d "
                      "points",
                      mesh.name, p, static_cast<unsigned long long>(allocations[0]), pointsAt[0],
                      static_cast<unsigned long long>(allocations[1]), pointsAt[1]);
        lines.push_back(counted);
        steps.release();
        if (!opt.smoke) {
          char text[320];
          std::snprintf(text, sizeof text,
                        "%-26s p=%d  %3d elements %4d cells %6d points %6d unknowns | set-up "
                        "%9.0f ns  assembly %9.0f ns  factorise+solve %9.0f ns (bare %9.0f) | "
                        "(set-up+assembly)/solve %5.2f  ours/bare %5.2f",
                        mesh.name, p, elements, cells, points, n, setUpTime.ours.median,
                        assemblyTime.ours.median, solveTime.ours.median, solveTime.base.median,
                        (setUpTime.ours.median + assemblyTime.ours.median) /
                            solveTime.ours.median,
                        solveTime.ratio());
          lines.push_back(text);
          std::snprintf(text, sizeof text,
                        "%-26s p=%d  finish statistics step: fields off %9.0f ns, on %9.0f ns",
                        mesh.name, p, statisticsTime.base.median, statisticsTime.ours.median);
          lines.push_back(text);
        }
        // The whole road on the tent itself.
        std::ostringstream out;
        std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
        const bool accepted = patch.solve();
        std::cout.rdbuf(previous);
        printed = out.str();
        return accepted;
      };
      // The tent of the vertex nearest to the middle: every cell around it is in the patch.
      const bool accepted = run.pitchVertex(run.vertexNear({{0.5, 0.5, 0.0}}));
      rep.check(accepted && printed == "1\n",
                label + ": PhyPatch::solve accepts the tent and prints 1");
      for (int s = 0; s < 5; ++s)
        for (int t = 0; t < 5; ++t) ComputeIntegrand[s][t] = saved[s][t];
    }
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return rep.finish();
}
