// Element dispatch: PhyElementBase::computeFieldValue on a pair already present in the holder and
// on a pair that goes through a PhyCompute cell of the owning physics, against plain code doing
// the same presence check and the same virtual call, 64 requests per repetition on both sides;
// and the allocations of both paths once warm.
#include <cstdint>

#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

// The least work an override does: it reads its arguments and adds to a running sum. It writes
// nothing into the holder, so every request reaches it again.
class BenchPhysics : public PhyPhysics {
public:
  long sum = 0;
  long calls = 0;
  void Compute_Val_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int e_Index, ValDValReq req,
                       int rT) override {
    sum += e_Index + rT + (req.value ? 5 : 0);
    ++calls;
  }
  void Compute_DT_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int e_Index, ValDValReq req,
                      int rT) override {
    sum += e_Index + rT + (req.value ? 5 : 0) + (req.derivative ? 2 : 0);
    ++calls;
  }
};

constexpr int kCallsPerRep = 64;

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Element dispatch: computeFieldValue vs presence check and virtual call",
                      opt);
  initPhysicsDispatchTables();

  PhyElementBase element;
  BenchPhysics* physics = new BenchPhysics();
  element.physics.push_back(physics); // the element deletes it
  element.numPhysics = 1;
  element.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_Vel))] = 0;

  ptCoords crds;
  PhyFieldVals fldVals;
  fldVals.cVal.init(0, 0, true);
  fldVals.cVal.eI.eVals[PhyFldC(pf_Vel, Val)].setOrderDimType(1, 3, tenFULL);
  CellBasisValues basis;
  const ValDValReq req{true, false};
  FlagPair flags;
  flags.set(true, false);

  // The requests come from the weak form at run time, as the element's do.
  const compT present = static_cast<compT>(qbbench::opaque(static_cast<int>(Val)));
  const compT viaCell = static_cast<compT>(qbbench::opaque(static_cast<int>(DT)));
  const phyF pf = static_cast<phyF>(qbbench::opaque(static_cast<int>(pf_Vel)));
  const int e_Index = qbbench::opaque(eInteriorI);

  auto elementRequests = [&](compT cT) {
    for (int i = 0; i < kCallsPerRep; ++i)
      element.computeFieldValue(crds, fldVals, basis, e_Index, cT, pf, req, 0);
    qbbench::keep(physics->sum);
  };
  auto plainRequests = [&](compT cT) {
    // Opaque, so that the call stays virtual as the element's is: the compiler saw the physics
    // being made and would otherwise call (and inline) its override directly.
    PhyPhysics* p = physics;
    asm volatile("" : "+r"(p));
    const PhyFldC key(pf, cT);
    for (int i = 0; i < kCallsPerRep; ++i) {
      if (fldVals.ComputedValDVal(key, e_Index, 0, flags, true)) continue;
      if (cT == Val) p->Compute_Val_Vel(crds, fldVals, basis, e_Index, req, 0);
      else p->Compute_DT_Vel(crds, fldVals, basis, e_Index, req, 0);
    }
    qbbench::keep(physics->sum);
  };

  // Results: the present pair reaches no physics, the other reaches the override every time with
  // the request's arguments, on both sides.
  physics->sum = physics->calls = 0;
  elementRequests(present);
  plainRequests(present);
  rep.check(physics->calls == 0, "a present pair calls no physics");
  elementRequests(viaCell);
  const long elementSum = physics->sum;
  rep.check(physics->calls == kCallsPerRep && elementSum == kCallsPerRep * (-1 + 0 + 5),
            "each request of an absent pair runs the physics' override once");
  physics->sum = physics->calls = 0;
  plainRequests(viaCell);
  rep.check(physics->calls == kCallsPerRep && physics->sum == elementSum,
            "the plain code does the same calls");

  // Allocations once warm: none on either path of the element.
  std::uint64_t allocations = 0;
  {
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 100; ++r) {
      elementRequests(present);
      elementRequests(viaCell);
    }
    allocations = watch.count();
  }
  rep.check(allocations == 0, "computeFieldValue allocates nothing per request");

  rep.add(qbbench::comparePair(
      "64 requests of a present pair", opt, [&] { elementRequests(present); },
      [&] { plainRequests(present); }));
  rep.add(qbbench::comparePair(
      "64 requests through PhyCompute[DT][Vel]", opt, [&] { elementRequests(viaCell); },
      [&] { plainRequests(viaCell); }));
  return rep.finish();
}
