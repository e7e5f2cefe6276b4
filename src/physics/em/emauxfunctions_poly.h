// Manufactured electromagnetic solutions: E and H given as polynomial fields of space and time,
// with the fields, derivatives, D and B, their rates and the source currents that make the
// polynomials an exact solution; the boundary components the polynomial set prescribes; and the
// map from total-field to FEM field kinds.
#pragma once

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/phyfldcmap.h"
#include "numerics/physecondaryclasses.h"
#include "tensor/phytensor.h"

namespace qb {

class EMICMat;
class EMPhysics;
class EMSubConfig;
class ptCoords;

// What the polynomial evaluation reads besides the point and the polynomials.
struct EMPolyFieldsSetting {
  // Keys, skip sets (the inactive components of the layout), curl signs and the flux mode.
  const EMSubConfig* sub = nullptr;
  // The element's material block; needed only when D, B or the currents are asked for.
  const EMICMat* material = nullptr;
  // The run's spatial dimension.
  int runSpaceDim = 0;
  // The first problem parameter: the factor c of the quadratic H_z flux term.
  double problemParameter0 = 0.0;
};

// The polynomial E (field 0) and H (field 1) at the point into values, as total fields
// (formulationIndex := 2); space and t receive the point's space part and time.
//   values[(U[Total][j], cT)]: field j with the components of the layout's inactive set j zero;
//   values[(F[Total][j], cT)]: created; D and B there when computeFluxFields.
// With derivatives, also (U phyF, DX), (U phyF, Curl), (U phyF, DT) of each field and, when
// computeFluxFields or computeCurrents, D, B, their rates (Fdot[Total][j]) and the conduction plus
// displacement rate (Fdot phyF, Proj). With computeCurrents the source currents
// (JTotals[k] phyF, Proj) that make the polynomials solve the E-H equations:
//   J_E = curl H - (sigma E + dD/dt) and J_H = -curl E - (sigma H + dB/dt) for curl signs (-1, 1),
// and in a two-dimensional layout with flux mode 2 the H_z current also loses the divergence of the
// quadratic flux, c H_z dH_z/dx + dH_z/dy (the last only in a two-dimensional run). Returns 0.
// Stops on a point of more than three space dimensions, on fields that are not 3-vectors and, when
// D, B or currents are asked for, on a missing material block.
int evaluateEMPolyFields(const EMPolyFieldsSetting& setting, ptCoords& crds,
                         const PolyFields& polyFields, PhyFldCKeyedMap<vTensor<double>>& values,
                         int& formulationIndex, bool derivatives, int crdSpaceDim, VECTOR& space,
                         double& t, compT cT, bool computeFluxFields, bool computeCurrents);

// The same for a physics: its sub-configuration, the material block of the element descriptor's
// first flag (none: null), the run's spatial dimension and first problem parameter.
int evaluateEMPolyFields(const EMPhysics& physics, const GPDescriptor& elementDesc, ptCoords& crds,
                         const PolyFields& polyFields, PhyFldCKeyedMap<vTensor<double>>& values,
                         int& formulationIndex, bool derivatives, int crdSpaceDim, VECTOR& space,
                         double& t, compT cT, bool computeFluxFields, bool computeCurrents);

// The components of E and H that the polynomial set prescribes on a boundary descriptor: a flag 1
// sets the entry of EFlags (field E, key U[FEM][0]) or HFlags (U[FEM][1]) to 1; entries of flag 0
// keep what the caller set (an empty flag tensor becomes a zero 3-vector first). provided is
// cleared. Stops when the descriptor has no flags in the set, when a flag is neither 0 nor 1 and
// when a flag tensor has fewer than 3 entries. Returns 0.
int setEMPolyFieldsBCFlags(const EMSubConfig& sub, const GPDescriptor& boundaryDesc,
                           const PolyFields& polyFields, vTensor<int>& EFlags,
                           vTensor<int>& HFlags, bool& provided);

// The FEM field kind of a total-field kind (EMEt -> EME, EMDt -> EMD, EMHt -> EMH, EMBt -> EMB,
// EMut -> EMuf, EMSt -> EMSf, EMStrst -> EMStrsf); any other kind gives Void (0).
int emTotalToFEMField(int totalField);

}  // namespace qb
