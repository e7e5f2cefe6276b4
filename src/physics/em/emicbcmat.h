// The material records of the electromagnetic model and their nonlinear options. A record holds,
// for one block [I][J] of the 2 x 2 field pairing (0 electric, 1 magnetic), the instruction sets of
// the instantaneous permittivity, the conductivity, the dispersive permittivity and the
// incident-field permittivity, with the dependences and evaluated values of each.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/phyauxfunctions.h"
#include "physics/em/tensorinstructionset.h"
#include "tensor/gtensorfld.h"
#include "tensor/phytensor.h"

namespace qb {

// One record. Copies copy the instruction sets and deep-copy the tensors; the dispersion records
// held by the level-2 numbers of epswlInst follow the copy rule of those numbers (shared when not
// owned, a fresh one when owned) and are freed with their last holder.
class EMMatIJ {
public:
  TensorInstructionSet<gScalar> eps8Inst;
  TensorInstructionSet<gScalar> sigInst;
  TensorInstructionSet<gNumberL3> epswlInst;
  valDepT eps8vt = vd_neval;
  vTensor<double> eps8d;
  valDepT sigvt = vd_neval;
  vTensor<double> sigd;
  valDepT epswlvt = vd_neval;
  // The effective conductivity: conductivity with the layer and non-dynamic dispersion terms.
  valDepT SIGMAvt = vd_neval;
  vTensor<double> SIGMAd;
  TensorInstructionSet<gScalar> eps8IncInst;
  valDepT eps8Incvt = vd_neval;
  vTensor<double> eps8Incd;

  // "{ eps <set> sig <set> epswl <set> epsInc <set> }" with the keys' other spellings (whole words
  // only); any other word stops with "invalid option\n".
  void read(std::istream& in);
  // A block without material: every dependence zero, the sets without instructions or values.
  void clearAsEmpty();
};

std::ostream& printEMMatIJ(std::ostream& out, const EMMatIJ& record);

// One nonlinear law of a block: the law's number, the field I and component m it depends on and
// its parameters.
class EMNonlinearOption {
public:
  bool isSingleDependency = false;  // I and m both given (non-negative)
  std::vector<double> parameters;
  int I = -1;
  int m = -1;
  int optionNumber = -1;
  bool hasOption = false;  // optionNumber non-negative

  // "{ optionNumber n I i m k parameters <list> }".
  void read(std::istream& in);
};

// The nonlinear laws of the four blocks [I][J].
class EMNonlinearBlock {
public:
  EMNonlinearOption options[2][2];
  bool isSet = false;

  // "{ comp I J <option> ... }"; I and J must be 0 or 1.
  void read(std::istream& in);
};

}  // namespace qb
