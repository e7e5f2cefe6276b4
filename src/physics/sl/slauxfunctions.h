// The point-wise field work of the solid: constitutive maps and stress divergence on the field
// values of a point with their derivative entries (below), and the uniform-stress loading.
//
// Uniform-stress loading: a two-dimensional body driven by a homogeneous strain that grows linearly
// in time. The strain at time t is the strain rate times (t0 + t), the stress follows from the
// plane stiffness, and a point x moves with (t0 + t) times the strain rate applied to x.
#pragma once

#include <array>
#include <bitset>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "common/gpdescriptor.h"
#include "common/vectortype.h"
#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"

namespace qb {

struct PhyElementFields;
class PolyFields;
class SineModeFields;
class SLPhysics;
class ptCoords;

// How the ramp time of a load is given.
enum base_input_type { bit_none = 0, bit_rel_a = 1, bit_wave_time = 2, bit_absolute = 3, base_input_type_SIZE = 4 };

// "none", "rel_a", "wave_time", "absolute"; any other value is a fatal error.
std::string baseInputTypeName(int value);
std::ostream& operator<<(std::ostream& out, base_input_type value);

class SLUniStress {
public:
  SLUniStress() = default;

  // Reads "{ key value ... }" (comments skipped); returns the stream.
  std::istream& read(std::istream& in);
  // Reads one word and stores the index of the base_input_type name it equals; another word
  // echoes "buf\t" and the word and stops.
  void readRampType(std::istream& in, int& rampTypeOut);
  // Stiffness and compliance constants, rates, the traction-free side and the time offset; the
  // ramp is set up on the first call only.
  void setUp();
  void print(std::ostream& out) const;

  // Velocity (kind 0) or traction (kind 1) values of a boundary point on side `side`.
  void getBoundaryValues(double x, double y, double t, std::vector<double>& values,
                         std::vector<int>& kinds, int side, int dim) const;
  // The requested lists (null: not requested): displacement and velocity (2 entries), strain and
  // stress (3 entries, xx yy xy). zeroUnderRamp: a ramped load gives zeros.
  void getInitialValues(double x, double y, double t, std::vector<double>* displacement,
                        std::vector<double>* velocity, std::vector<double>* strain,
                        std::vector<double>* stress, bool zeroUnderRamp = false) const;

  double E = 1.0;
  double nu = 0.3;
  double rho = 1.0;
  // Whether the block gave E, nu or rho.
  bool materialGiven = false;
  bool planeStrain = true;
  double t0 = -1.0;
  double sigma0 = -1.0;  // kept as its absolute value
  bool applyTractionFreeBC = true;
  std::array<double, 3> dirVal{{1.0, 0.0, 0.0}};
  std::bitset<3> strsEntry{0b111};  // bit i set: dirVal[i] is a stress, else a strain
  // Plane stiffness: sxx = A exx + B eyy, syy = B exx + A eyy, sxy = C exy.
  double A = 0.0, B = 0.0, C = 0.0;
  // Plane compliance: exx = Ap sxx + Bp syy, eyy = Bp sxx + Ap syy.
  double Ap = 0.0, Bp = 0.0;
  std::array<double, 3> stnRate{{0.0, 0.0, 0.0}};
  std::array<double, 3> stsRate{{0.0, 0.0, 0.0}};
  // 0: the xx stress vanishes; 1: the yy stress vanishes; 2: neither.
  int tractionFreeDir = -1;
  bool active = false;
  int rampType = bit_none;
  double rampValue = 1.0;
  bool rampOn = false;

private:
  // The velocity of the point, with the cubic ramp applied.
  void rampedVelocity(double x, double y, double t, double& vx, double& vy) const;
};

// ---- Field kernels: constitutive maps and stress divergence on the values of one side ----
//
// Each kernel works on the side e_Index of a frame. The flag word asks for the value in its low byte
// and for the derivative entries in its second byte: the constitutive maps act on the value 1 of a
// byte, the stress-divergence kernels on any non-zero value. A derivative entry of an output
// component is the weighted sum of the input components' derivatives: with derivative mode 1 in
// the set of the side's own element only, otherwise in every dependency set of the frame.

// output = isotropic compliance . input (strain from stress); planeMode 4 (anti-plane shear) maps
// vectors with 1/G. planeMode 1 (plane strain) or 2 (plane stress) in two dimensions.
void isotropicStrainFromStress(PhyElementFields& fields, int e_Index, double nu, double E,
                               int planeMode, int crdSpaceDim, int flags, const PhyFldC& outKey,
                               const PhyFldC& inKey, int derivativeMode);
// output = isotropic stiffness . input (stress from strain); anti-plane shear with G.
void isotropicStressFromStrain(PhyElementFields& fields, int e_Index, double nu, double E,
                               int planeMode, int crdSpaceDim, int flags, const PhyFldC& inKey,
                               const PhyFldC& outKey, int derivativeMode);
// output = M . input in Voigt form. stiffness: a tensor strain in and a stress out (shear columns
// doubled); otherwise a stress in and a tensor strain out (shear rows halved). In three dimensions
// the yz and xz stress rows carry the factors fYZ and fXZ (divided out of the input columns for a
// compliance).
void voigtMap1D(const PhyFldC& inKey, const PhyFldC& outKey, const vTensor<double>& M,
                PhyElementFields& fields, int e_Index, int flags, int derivativeMode);
void voigtMap2D(const PhyFldC& inKey, const PhyFldC& outKey, const vTensor<double>& M,
                PhyElementFields& fields, int e_Index, int flags, int derivativeMode,
                bool stiffness);
void voigtMap3D(const PhyFldC& inKey, const PhyFldC& outKey, const vTensor<double>& M,
                PhyElementFields& fields, int e_Index, int flags, int derivativeMode,
                bool stiffness, double fXZ, double fYZ);

// (StrsL, Div) from (Disp, DXY) on the side e_Index, with a Voigt stiffness C, or an isotropic
// material. Derivative entries go to the set of the side's own element. A run with a damage
// physics stops: the divergence of a degraded stress is not formed.
void stressDivergence1D(const vTensor<double>& C, PhyElementFields& fields, int e_Index, int flags);
void stressDivergence2D(const vTensor<double>& C, PhyElementFields& fields, int e_Index, int flags);
void stressDivergence3D(const vTensor<double>& C, PhyElementFields& fields, int e_Index, int flags,
                        double fXZ, double fYZ);
void stressDivergenceIsotropic(PhyElementFields& fields, int e_Index, double nu, double E,
                               int planeMode, int crdSpaceDim, int flags);

// True when the run's physics kinds include the bulk damage physics.
bool isDamagePhysicsPresent();

// ---- Fields of exact solutions at a point ----

using SLFieldValueMap = std::map<PhyFldC, vTensor<double>>;

// From the displacement's space gradient and time rate: strain (the symmetric gradient, the
// gradient itself in anti-plane shear), velocity, momentum rho v and the material's stress.
void setStateFromGradient(SLPhysics& physics, const GPDescriptor& desc, ptCoords& crds,
                          int e_Index, const vTensor<double>& gradient,
                          const vTensor<double>& timeRate, const PhyFldC& strainKey,
                          const PhyFldC& velocityKey, const PhyFldC& stressKey,
                          const PhyFldC& momentumKey, double rho, int crdSpaceDim,
                          SLFieldValueMap& out);
// The polynomial solution (field 0 of polyFields) at x and t into out under computation type cT:
// derivative order 0 the displacement; 1 also strain, velocity, stress, momentum and damping
// force; 2 (cT Val only) also the stress divergence, the momentum rate and the velocity source
// that makes the polynomial an exact solution, corrected for an inhomogeneous material.
void evaluatePolyFields(SLPhysics& physics, const GPDescriptor& desc, ptCoords& crds, int e_Index,
                        const PolyFields& polyFields, SLFieldValueMap& out, int derivativeOrder,
                        double rho, int crdSpaceDim, const VECTOR& x, double t, compT cT);
// The components the facet descriptor prescribes of the listed fields, from the polynomial
// solution (rotated into the facet frame when localCrd): data[key][i] with flags[key][i] = 1.
void polyFieldsBoundaryValues(SLPhysics& physics, const GPDescriptor& facetDesc,
                              const GPDescriptor& elementDesc, ptCoords& crds, int e_Index,
                              const std::vector<PhyFldC>& keys, SLFieldValueMap& data,
                              std::map<PhyFldC, vTensor<int>>& flags, bool localCrd,
                              const vTensorArray2<double>& rotation, const PolyFields& polyFields,
                              double rho, int crdSpaceDim, const VECTOR& x, double t);
// The sine-mode solution: the displacement; with derivative order 1 also strain, velocity,
// stress and momentum.
void evaluateSenData(SLPhysics& physics, const GPDescriptor& desc, ptCoords& crds, int e_Index,
                     const SineModeFields& senData, SLFieldValueMap& out, int derivativeOrder,
                     double rho, int crdSpaceDim, const VECTOR& x, double t, compT cT);

}  // namespace qb
