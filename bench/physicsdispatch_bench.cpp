// Physics dispatch: a field computation reached through the PhyCompute table (an indexed load of a
// member pointer and the virtual call it holds) against a direct virtual call of the same override
// of a derived physics, 64 calls per repetition on both sides.
#include <cstdio>
#include <memory>

#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyfieldvals.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

// The least work an override does: it reads its arguments and adds to a running sum.
class BenchPhysics : public PhyPhysics {
public:
  long sum = 0;
  long calls = 0;
  void Compute_Val_Vel(ptCoords&, PhyFieldVals&, CellBasisValues&, int e_Index, ValDValReq req,
                       int rT) override {
    sum += e_Index + rT + (req.value ? 1 : 0) + (req.derivative ? 2 : 0);
    ++calls;
  }
};

constexpr int kCallsPerRep = 64;

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Physics dispatch: PhyCompute table call vs direct virtual call", opt);
  initPhysicsDispatchTables();

  std::unique_ptr<PhyPhysics> owned(new BenchPhysics());
  PhyPhysics* physics = owned.get();
  BenchPhysics& probe = static_cast<BenchPhysics&>(*owned);
  ptCoords crds;
  PhyFieldVals fldVals;
  CellBasisValues basis;
  const ValDValReq req{true, true};

  // The indices come from a request at run time, as the element's do.
  const int cT = qbbench::opaque(static_cast<int>(Val));
  const int pf = qbbench::opaque(static_cast<int>(pf_Vel));

  auto viaTable = [&] {
    PhyPhysics* p = physics;
    qbbench::keep(p);
    for (int i = 0; i < kCallsPerRep; ++i) {
      const PhyComputeOp op = PhyCompute[cT][pf];
      (p->*op)(crds, fldVals, basis, i & 1, req, 0);
    }
    qbbench::keep(probe.sum);
  };
  auto direct = [&] {
    PhyPhysics* p = physics;
    qbbench::keep(p);
    for (int i = 0; i < kCallsPerRep; ++i) p->Compute_Val_Vel(crds, fldVals, basis, i & 1, req, 0);
    qbbench::keep(probe.sum);
  };

  // Results: both sides reach the override with the same arguments.
  probe.sum = probe.calls = 0;
  viaTable();
  const long tableSum = probe.sum;
  probe.sum = probe.calls = 0;
  direct();
  rep.check(probe.calls == kCallsPerRep && probe.sum == tableSum && tableSum == kCallsPerRep * 3 + 32,
            "the table call reaches the derived override with its arguments");
  rep.check(PhyCompute[Val][pf_Vel] == &PhyPhysics::Compute_Val_Vel,
            "PhyCompute[Val][Vel] holds the base slot of the override");

  rep.add(qbbench::comparePair("64 calls of Compute_Val_Vel", opt, viaTable, direct));
  return rep.finish();
}
