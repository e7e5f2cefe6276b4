// The material records of the electromagnetic model and their nonlinear options. A record holds,
// for one block [I][J] of the 2 x 2 field pairing (0 electric, 1 magnetic), the instruction sets of
// the instantaneous permittivity, the conductivity, the dispersive permittivity and the
// incident-field permittivity, with the dependences and evaluated values of each.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

#include "config/physubconfig.h"
#include "numerics/phyauxiliaryclasses.h"
#include "physics/em/emclasses.h"
#include "physics/em/empml.h"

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

// Evaluates a scalar instruction set at the point (null: none): a constant or zero set as it is; a
// set without instructions becomes zero; otherwise every component is set to 0 and each
// instruction's value at the point is applied to its components. Returns the dependence, found at
// the first evaluation (c, s, f or sf) and kept.
valDepT evaluateMaterialInstruction(TensorInstructionSet<gScalar>& set, const gEvalPoint* point);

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

  // The law at component m (flat) of first (I 0) or second (I 1): 10 gives 1/x (safe division),
  // 11 exp(x), 12 exp(-x). With wantDerivative, {I, m} goes to dependencies and the derivative to
  // derivatives. Stops unless the law depends on one component, and on an unknown law.
  double evaluate(const vTensor<double>& first, const vTensor<double>& second, bool wantDerivative,
                  std::vector<std::pair<int, int>>& dependencies,
                  std::vector<double>& derivatives) const;
  bool getHasOption() const { return hasOption; }
};

// The derivatives of the nonlinear laws that the field values keep; filled by the physics.
struct EMNonlinearDerivatives {
  vTensor<double> tensors[4];
  bool isSet = false;
};

// The nonlinear laws of the four blocks [I][J].
class EMNonlinearBlock {
public:
  EMNonlinearOption options[2][2];
  bool isSet = false;

  // "{ comp I J <option> ... }"; I and J must be 0 or 1.
  void read(std::istream& in);
};

// Where the material of one block [I][J] at a point goes: permittivity, conductivity, effective
// conductivity, dispersive set, the layer coefficients S1 (order 1), S2 (order 2), S3 (order 1)
// with their dependence and a flag saying they are already done, and the incident permittivity.
struct EMMaterialOut {
  valDepT& epsvt;
  vTensor<double>& eps;
  valDepT& sigvt;
  vTensor<double>& sig;
  valDepT& SIGMAvt;
  vTensor<double>& SIGMA;
  valDepT& epswlvt;
  TensorInstructionSet<gNumberL3>& epswl;
  vTensor<double>& pmlS1;
  vTensor<double>& pmlS2;
  vTensor<double>& pmlS3;
  valDepT& pmlvt;
  bool& pmlDone;
  valDepT& epsIncvt;
  vTensor<double>& epsInc;
};

// Values that replace a block's stored material at a point, by key: 0 permittivity and 2
// conductivity of block [0][0], 1 and 3 of block [1][1]; each is an isotropic value.
using EMMaterialOverrides = std::map<int, double>;

// What the owning sub-configuration hands to the finalisation of a block.
struct EMFinalizeInputs {
  explicit EMFinalizeInputs(PhySubConfig& ownerIn) : owner(ownerIn) {}

  // Receives the shape instructions of fluxes, currents and auxiliary sources.
  PhySubConfig& owner;
  // Per field I (0 electric, 1 magnetic): the keys of the primary field's value, of its flux and
  // of its total current.
  PhyFldC U[2] = {PhyFldC(0, 0), PhyFldC(0, 0)};
  PhyFldC F[2] = {PhyFldC(0, 0), PhyFldC(0, 0)};
  PhyFldC JTotals[2] = {PhyFldC(0, 0), PhyFldC(0, 0)};
  // [I][m]: position of component m of field I among the solved components, -1 when not solved.
  std::array<std::array<int, 3>, 2> fc2Pos{{{{-1, -1, -1}}, {{-1, -1, -1}}}};
  // The layers; null, or a negative order, for none.
  const PMLData* pml = nullptr;
};

// One material block of the electromagnetic sub-configuration: for each field pair [I][J] the key
// of its material record and a copy of it, the formulation (0 total field, 1 scattered field), the
// nonlinear laws, and what the instruction builder and the evaluation fill in (instruction tables,
// auxiliary fields, dependences, constant wave speed, impedance and admittance).
// The material kind whose conserved value on the advection-diffusion-reaction route is ln(H_z).
constexpr int kEMLogarithmicKind = 10;

class EMICMat : public PhySubConfigSpecific {
public:
  using PhyFldCGrid = std::array<std::array<PhyFldC, 3>, 3>;

  PhySubConfig* subConfig = nullptr;
  int matIndex[2][2] = {{-1, -1}, {-1, -1}};
  EMMatIJ MatData[2][2];
  int emFT = 0;
  int flag = 0;
  valDepT eps8IncIJAll = vd_neval;
  EMInstMat inst_eps8;
  EMInstMat inst_sig;
  EMInstMat inst_epswl;
  std::vector<Ujn2finEntry> ujn2fin;
  EMInstMat inst_ujn2fin;
  // [I][m][group][level]: the terms of current component m of field I from each group and level.
  StartEndSize termRanges[2][3][3][3];
  // [group][level]: the auxiliary field among the extra fields, -1 for none.
  int ADE_FEMFieldMap[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  PhyFldCGrid fld = emptyGrid();
  PhyFldCGrid src = emptyGrid();
  valDepT pmlvt = vd_neval;
  vTensor<double> pmlS1, pmlS2, pmlS3;
  valDepT specificGroupLevelMatPropvt[3][3] = {{vd_neval, vd_neval, vd_neval},
                                                {vd_neval, vd_neval, vd_neval},
                                                {vd_neval, vd_neval, vd_neval}};
  valDepT specificGroupMatPropvt[3] = {vd_neval, vd_neval, vd_neval};
  valDepT allMatPropvt = vd_neval;
  int depthMatGroupTypes = 0;
  int depthPML = 1;
  valDepT JsPropvt[2] = {vd_neval, vd_neval};
  valDepT JPropvt = vd_neval;
  // 0 general, 1 isotropic blocks, 2 isotropic diagonal blocks without coupling.
  int eps8IsotropyLevel = 0;
  // Negative: not constant.
  double maxWaveSpeed = -1.0;
  double Z = -1.0;
  double Y = -1.0;
  // 2 not yet known, 1 yes, 0 no.
  int isParabolic = 2;
  EMNonlinearBlock nonlinearF;
  EMNonlinearBlock nonlinearJ;
  bool hasNonlinear = false;
  // The linear scale of the electric conductivity that a nonlinear J divides by.
  double sigmaEScale = 1.0;
  // How the advection-diffusion-reaction route forms the conserved value of H_z at a facet:
  // 0 mu H_z, kEMLogarithmicKind ln(H_z).
  int materialKind = 0;

  EMICMat() = default;

  // "{ form <total|scattered> prop { IJ I J <word> <key> ... } nonlinearF <block> nonlinearJ
  // <block> sigmaE <scale> kind <0|10> }", keys by prefix (form, prop, nonlinearF, nonlinearJ,
  // sigmaE, kind, each also capitalised). Any other kind stops. A prop entry copies the record of its key from materials; a key that
  // materials lack gives an empty record (a line on the error stream names it; materials gain
  // nothing). Blocks left without a key get a cleared record. A nonlinear J needs sigmaE.
  void read(std::istream& in, PhySubConfig* owner, std::map<int, EMMatIJ>& materials, int key);

  // Not supported: stops.
  void reset() override;

  // The classification at set-up: evaluates each block without a point into its own record and
  // the block's layer members (layers from pml, null for none), then the dependences, the number of
  // material groups (none stops), the formulation (an incident permittivity means scattered field;
  // scattered field without one stops), the isotropy level and the constant wave speed,
  // impedance and admittance (-1 when not constant).
  void computeMaterialFlags(const PMLData* pml);
  // Compiles the block once the whole sub-configuration is read: classification, instruction
  // tables, auxiliary fields, then the shape instructions handed to inputs.owner.
  void finalize(const EMFinalizeInputs& inputs);
  // The main, layer and current tables of the permittivity, conductivity and dispersion terms
  // whose row and column components are both solved.
  void buildInstructionTables(const EMFinalizeInputs& inputs);
  // One extra field per group and level that has terms, with ADE_FEMFieldMap, fld and src.
  void createAuxiliaryFields();
  // Fluxes, total currents and auxiliary sources as combinations of field components, handed to
  // inputs.owner under this block's key; also termRanges and the current dependences.
  void buildShapeInstructions(const EMFinalizeInputs& inputs);
  // The layer template of this block's key; null without layers or without an entry for the key.
  const PMLBase* findPMLBaseEntry(const PMLData* pml) const;
  // Registers an auxiliary field: descriptor {level, group, level-0 field, level-1 field}, its
  // field kind and its number of scalar components.
  void addExtraField(const std::array<int, 4>& descriptor, int fieldKind, int componentCount);
  // The descriptors of the auxiliary fields, in the order of the extra fields.
  std::vector<std::array<int, 4>> auxFieldDescriptors;

  // The material of block [I][J] at the point (null: none) into out; the layers come from pml
  // (null: none), overrides (null: none) replace stored values of the diagonal blocks. A varying
  // dispersive term whose entry has no dispersion record gets a shared one, set up from the
  // entry's numerator and denominator (gADE::setUpFromNumber, which stops for now). out.epswl
  // becomes a copy of the block's dispersive set; out's tensors and sets keep their storage from
  // point to point, so a point after the first allocates nothing.
  void computeMaterialAt(EMMaterialOut& out, int I, int J, const PMLData* pml,
                         const gEvalPoint* point, const EMMaterialOverrides* overrides);
  // The wave speed at the point: the constant one when known, else from the permittivity blocks
  // evaluated there (out as in getMaxWaveSpeed).
  double getWaveSpeedAt(const gEvalPoint* point, std::vector<double>& out, bool wantZY);
  // Whether the run's equations are parabolic; asked of the current run configuration once and
  // kept (no run configuration: false, not kept).
  bool isParabolicRun();
  // The wave speed of the four permittivity blocks (constant answers when known); out gets the
  // speed and, with wantZY, the impedance and admittance. Only isotropic diagonal blocks without
  // coupling are supported; anything else stops.
  double getMaxWaveSpeed(const vTensor<double>& eps00, const vTensor<double>& eps01,
                         const vTensor<double>& eps10, const vTensor<double>& eps11,
                         std::vector<double>& out, bool wantZY);
  // out (order 1, dimension 3; made so when empty, zeroed when clear) += for each block (I, J) of
  // the permittivity (usePermittivity) or conductivity table, coefficients[J](m, n) *
  // values[J](n). A null coefficient tensor is a block without material.
  void applyMaterialRow(const vTensor<double>* const coefficients[2],
                        const vTensor<double>* const values[2], int I, vTensor<double>& out,
                        bool usePermittivity, bool clear) const;
  // D[I] = permittivity applied to U; with wantR, DR[I] the same applied to R; with wantJ and
  // wantR, Jout[I] = conductivity applied to U plus DR[I].
  void applyMaterial(const vTensor<double>* const U[2], vTensor<double> D[2],
                     const vTensor<double>* const R[2], vTensor<double> DR[2],
                     vTensor<double> Jout[2], bool wantJ, bool wantR) const;
  void print(std::ostream& out) const override;

private:
  static PhyFldCGrid emptyGrid();
  // Permittivity blocks evaluated at a point by getWaveSpeedAt; kept so points allocate nothing.
  vTensor<double> waveEps_[2][2];
};

}  // namespace qb
