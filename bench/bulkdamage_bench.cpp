// The bulk damage update of an integration point against a plain function doing the same
// arithmetic: plane strain, volumetric-deviatoric split of the strain, the energies of both parts
// summed into one driving force, the (1 - d)^2 degradation and the history rate law, all with
// derivatives. The plain function writes the isotropic law of each part out (Lame form), uses the
// same regularized positive part and clamp, and the same rate-law call. The spectral split of the
// strain is timed against the same plain function (its ratio is reported, not bounded). Also
// counts the allocations of repeated calls.
//
// The damage physics' source on an element with a solid (strain-driven "trace" target, through the
// field values, with its Jacobian entries) against a plain function of kappaS and its derivatives
// from the same strain, chained through the same derivative rows.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "functions/regularizationfunctions.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/dm/dmphysics.h"
#include "physics/dm/dmsubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/frac/slfracdamagephasefield.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slstiffness.h"
#include "physics/sl/slsubconfig.h"
#include "tensor/phydtensor.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/tensorops.h"

using namespace qb;

namespace {

// With these values plainPoint gets lambda = 4, mu = 4 and K = 8; kSn / kE = 0.005 is the width
// handed to the regularized positive part.
const double kE = 10.0, kNu = 0.25, kSn = 0.05;

// One call of plainPoint overwrites every field, so the same object can be reused between calls
// without clearing it.
struct PlainResult {
  double stress[3] = {0, 0, 0};   // flat order of the strain
  double tangent[3][3] = {};
  double stressByD[3] = {0, 0, 0};
  double rate = 0.0, rateByD = 0.0;
  double rateByStrain[3] = {0, 0, 0};
};

// Flat component k of a 2-D symmetric tensor is the pair (pi[k], pj[k]).
struct Pairs {
  int pi[3], pj[3];
};

// Splits the strain into its in-plane mean and deviator, degrades the deviator and the positive
// mean, and passes their summed energy to the rate law. The entries of e are tensor components, so
// the shear is e_xy and not 2 e_xy; the shear factors below depend on this.
void plainPoint(const double e[3], const Pairs& pairs, double d, double yScale, double beta,
                double tau, const std::vector<double>& hPara, PlainResult& r) {
  const double lambda = kE * kNu / ((1 + kNu) * (1 - 2 * kNu)), mu = kE / (2 * (1 + kNu));
  const double K = lambda + mu;
  double e2[2][2];
  // Writes both (i, j) and (j, i), so three flat components fill the full 2x2 strain whichever
  // half of the tensor the pairs name.
  for (int k = 0; k < 3; ++k) e2[pairs.pi[k]][pairs.pj[k]] = e2[pairs.pj[k]][pairs.pi[k]] = e[k];
  // Half the trace, the plane mean, not a third: strains 0.012 and 0.006 give m = 0.009 and
  // diagonal deviators of +0.003 and -0.003.
  const double m = 0.5 * (e2[0][0] + e2[1][1]);
  double p = 0.0;
  // p receives d(mPlus)/dm. Since mMinus is taken as the remainder, mPlus + mMinus = m holds
  // exactly and the derivative of mMinus is 1 - p.
  const double mPlus = regularizedPositivePart(m, &p, true, kSn / kE);
  const double mMinus = m - mPlus;
  const double dev[2][2] = {{e2[0][0] - m, e2[0][1]}, {e2[1][0], e2[1][1] - m}};
  double dc = 0.0, dcByD = 1.0;
  regularizedClamp(d, dc, dcByD, true, 1.0, 0.0);
  // dcByD carries the slope of the clamp into the derivative by the raw d. Where the clamp leaves
  // 0.3 unchanged with slope 1, omega is 0.49 and omegaByD is -1.4.
  const double omega = (1 - dc) * (1 - dc), omegaByD = 2 * (dc - 1) * dcByD;
  // The off-diagonal deviator counts twice because the tensor holds it twice. For deviators 0.003,
  // -0.003 and 0.004 the second term is 4 * (9e-6 + 9e-6 + 32e-6) = 2e-4.
  const double psi = 2 * K * mPlus * mPlus +
                     mu * (dev[0][0] * dev[0][0] + dev[1][1] * dev[1][1] + 2 * dev[0][1] * dev[0][1]);
  double Ybar = 0, dRY = 0;
  // Fills r.rate and r.rateByD directly, and dRY with the derivative by the energy, which the loop
  // below chains with the energy's derivative by strain.
  computeDamageRate(psi, dc, d, dcByD, true, yScale, beta, false, tau, 0, hPara, true, Ybar, r.rate,
                    dRY, r.rateByD, 0, 0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) {
    const int i = pairs.pi[k], j = pairs.pj[k];
    const bool diag = i == j;
    const double damaging = (diag ? 2 * K * mPlus : 0.0) + 2 * mu * dev[i][j];
    // The negative mean keeps its full stiffness: it stays outside omega, and therefore is also
    // absent from stressByD.
    r.stress[k] = omega * damaging + (diag ? 2 * K * mMinus : 0.0);
    r.stressByD[k] = omegaByD * damaging;
    for (int l = 0; l < 3; ++l) {
      const bool diagL = pairs.pi[l] == pairs.pj[l];
      double byVolPlus = 0.0, byVolMinus = 0.0, byDev = 0.0;
      if (diag && diagL) {
        // The stress 2 K mPlus changes by 2 K p per unit of m, and m by 0.5 per unit of a normal
        // strain, which leaves K p.
        byVolPlus = K * p;
        byVolMinus = K * (1 - p);
        // Taking the mean out of the strain gives 1 - 0.5 on the same component and -0.5 on the
        // other: +4 and -4 for mu = 4.
        byDev = 2 * mu * ((k == l ? 1.0 : 0.0) - 0.5);
      } else if (!diag && k == l) {
        // Per unit of tensor shear, hence 2 mu = 8; an engineering shear strain would give mu.
        byDev = 2 * mu;
      }
      r.tangent[k][l] = omega * (byVolPlus + byDev) + byVolMinus;
    }
    // Derivative of psi by the flat component. The shear gets 4 mu instead of 2 mu because one
    // stored value stands for two entries of the tensor.
    const double psiBy = diag ? 2 * K * mPlus * p + 2 * mu * dev[i][i] : 4 * mu * dev[i][j];
    r.rateByStrain[k] = psiBy * dRY;
  }
}

// A plane-strain solid whose material answers in place, as a material database does.
class BenchSolid : public SLPhysics {
public:
  bool getMatFlags(const GPDescriptor&, int, int key, vTensor<int>& target) override {
    // A target that is already a filled scalar is left as it is, so repeated queries don't reshape
    // it.
    if (target.isEmpty() || target.getOrder() != 0) target.setOrderDimType(0, 1, tenFULL);
    target() = key == SLPlaneM ? slpm_planeStrain : 0;
    return true;
  }
  bool getMatDBScalar(const GPDescriptor&, ptCoords&, int, int key, vTensor<double>& target, int,
                      int) override {
    if (target.isEmpty() || target.getOrder() != 0) target.setOrderDimType(0, 1, tenFULL);
    // Keys other than the two elastic constants are answered with 1.0, so a lookup of another
    // property still succeeds.
    target() = key == SL_E ? kE : (key == SL_nu ? kNu : 1.0);
    return true;
  }
};

constexpr int kRowLength = 8;
// kB and kA are the mean strains at which the target kappaF is 0 and 1. They must differ, since
// plainSource divides by kA - kB.
const double kA = 0.02, kB = 0.001, kTauD = 2.0, kAH = 3.0;

struct PlainSource {
  double value = 0.0;
  double row[kRowLength] = {};
};

// kappaS = (1 - exp(-aH <kappaF - kappa>+)) / tau of the trace target and its row: d/dkappa times
// kappa's row plus d/d(strain xx) and d/d(strain yy) times their rows.
void plainSource(const RegularizationFunctions& reg, double e00, double e11, double kappa,
                 const double* kappaRow, const double* rowXX, const double* rowYY,
                 PlainSource& out) {
  const double m = 0.5 * (e00 + e11);
  // For strains 0.012 and 0.006: m = 0.009 and kF = 0.008 / 0.019, about 0.421. With kappa = 0.05
  // the argument of the positive part is about 0.371.
  const double kF = (m - kB) / (kA - kB);
  double p1 = 0.0;
  const double P = reg.positivePart(kF - kappa, &p1, true, 1.0);
  const double H = std::exp(-kAH * P);
  out.value = (1.0 - H) / kTauD;
  const double byKappa = -kAH * H * p1 / kTauD;
  // A normal strain moves kF by 0.5 / (kA - kB), and kF acts opposite to kappa in the positive
  // part, hence the sign change.
  const double byStrain = -byKappa / ((kA - kB) * 2.0);
  for (int i = 0; i < kRowLength; ++i)
    out.row[i] = byKappa * kappaRow[i] + byStrain * (rowXX[i] + rowYY[i]);
}

}  // namespace

// Each timed pair is first run once on both sides, which warms the library's buffers and yields
// the results for the comparison, except for the spectral split, whose values aren't compared.
int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Bulk damage update of a point", opt);
  initRegularizationFunctions(std::string(QB_SOURCE_DIR) + "/" + kDefaultRegularizationFile);
  initSymTensorMaps(3);
  initVoigtIndexMaps();

  vTensor<double> strain, C, S;
  strain.setOrderDimType(2, 2, tenSYM);
  strain(0, 0) = 0.012;
  strain(1, 0) = 0.004;
  strain(1, 1) = 0.006;
  isotropicStiffness(C, slpm_planeStrain, kE, kNu);
  isotropicCompliance(S, slpm_planeStrain, kE, kNu);
  Pairs pairs{};
  // The pairs come from the library's own map, so plainPoint indexes strain and stress in the same
  // flat order as the tensors it is compared with.
  for (int k = 0; k < 3; ++k) {
    pairs.pi[k] = symTensorMaps[2].pairOfComponent(k, 0);
    pairs.pj[k] = symTensorMaps[2].pairOfComponent(k, 1);
  }
  const double yScale = 1e-3, beta = 0.1, tau = 2.0;
  std::vector<double> damage{0.3}, field, scale{yScale}, hPara{10.0};
  // The input holds pointers to the strain, damage, scales and stiffness, so those locals must
  // outlive every call that uses it.
  SLDamageUpdateInput in;
  in.strain = &strain;
  in.H = &damage;
  in.D = &field;
  in.options[sdo_EpsEl2Sigma] = epshd;
  in.options[sdo_EpsE2Ybar] = Ybar_energy;
  in.options[sdo_YbarEnergy] = YbarStrnStrsBDE;
  in.options[sdo_OmegaD] = omega_1md2;
  in.parameters[sdp_sn] = kSn;
  in.parameters[sdp_brittleness] = beta;
  in.parameters[sdp_taun] = tau;
  in.planeMode = slpm_planeStrain;
  in.stiffness = &C;
  in.compliance = &S;
  in.E = kE;
  in.nu = kNu;
  in.wantDerivatives = true;
  in.drivingValue = 1.0;
  in.yScale = &scale;
  in.hpara0 = &hPara;

  BulkDamageWork work;
  SLDamageUpdateOutput out;
  PlainResult plain;
  double e[3];
  // Flat copy taken once: a later change of strain would reach evaluateBulkDamagePoint but not
  // plainPoint.
  for (int k = 0; k < 3; ++k) e[k] = strain[k];
  auto ours = [&] {
    evaluateBulkDamagePoint(work, in, out);
    qbbench::keep(out.stress[0]);
    qbbench::keep(out.source[0]);
  };
  auto base = [&] {
    plainPoint(e, pairs, damage[0], yScale, beta, tau, hPara, plain);
    qbbench::keep(plain.stress[0]);
    qbbench::keep(plain.rate);
  };
  ours();
  base();
  // Largest absolute difference over the stress, the source and their derivatives by strain and
  // damage.
  double worst = 0.0;
  for (int k = 0; k < 3; ++k) {
    worst = std::max(worst, std::fabs(out.stress[k] - plain.stress[k]));
    worst = std::max(worst, std::fabs(out.dSigmadH(k, 0) - plain.stressByD[k]));
    worst = std::max(worst, std::fabs(out.dSourcedEps(0, k) - plain.rateByStrain[k]));
    for (int l = 0; l < 3; ++l)
      worst = std::max(worst, std::fabs(out.dSigmadEps(k, l) - plain.tangent[k][l]));
  }
  worst = std::max(worst, std::fabs(out.source[0] - plain.rate));
  worst = std::max(worst, std::fabs(out.dSourcedH(0, 0) - plain.rateByD));
  // The source must be positive so that the agreement isn't merely that of two zero rates.
  rep.check(out.source[0] > 0.0 && worst < 1e-12,
            "the update and its derivatives equal the plain function's");

  // Counts over ten calls in total, so callers divide by 10 for a figure per call. The body must
  // have run before, or first-time allocations are counted too.
  const auto allocationsOf = [](auto& body) {
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) body();
    return watch.count();
  };
  const auto oursAllocations = allocationsOf(ours);
  rep.check(oursAllocations == 0, "repeated vol-dev updates allocate nothing");

  rep.add(qbbench::comparePair("evaluateBulkDamagePoint, epshd, energy, 1md2, history, derivatives",
                               opt, ours, base));

  // The spectral split of the strain (eigen decomposition), against the same plain function.
  BulkDamageWork spectralWork;
  // The copy shares the pointers of in, so both splits see the same strain, damage and material;
  // only the split option differs. Its own work and output objects keep the two warm states apart.
  SLDamageUpdateInput spectral = in;
  spectral.options[sdo_EpsEl2Sigma] = epsmp;
  SLDamageUpdateOutput spectralOut;
  auto oursSpectral = [&] {
    evaluateBulkDamagePoint(spectralWork, spectral, spectralOut);
    qbbench::keep(spectralOut.stress[0]);
  };
  oursSpectral();
  // This count is printed but not checked, unlike the one of the volumetric-deviatoric update.
  const auto spectralAllocations = allocationsOf(oursSpectral);
  std::printf("allocations per call once warm: epshd %.1f, epsmp %.1f\n",
              static_cast<double>(oursAllocations) / 10.0,
              static_cast<double>(spectralAllocations) / 10.0);
  rep.add(qbbench::comparePair("evaluateBulkDamagePoint, epsmp (base: the plain vol-dev function)",
                               opt, oursSpectral, base));

  // ---- the damage physics' source on an element with a solid ----
  fillPhyComputeTables();
  installPhySubConfigs();
  auto run = std::make_unique<PhyConfig>();
  run->coordMng.setUp(true, 3, 2);
  run->physicsTypes = {pt_SL, pt_DM};
  auto* solidSub = new SLSubConfig(0);
  solidSub->pConf = run.get();
  solidSub->physics_options.resize(3);
  solidSub->physics_options = 0;
  // The position in subConf is the index used later: the solid must be added first as 0 and the
  // damage second as 1, to match physicsType2SubConfig, subConfigIndex and the element's
  // descriptor.
  run->subConf.emplace_back(solidSub);
  auto* damageSub = new DMSubConfig();
  damageSub->pConf = run.get();
  damageSub->physics_options.resize(1);
  damageSub->physics_options = 0;
  run->subConf.emplace_back(damageSub);
  run->numConfig = 2;
  run->physicsType2SubConfig = {{pt_SL, 0}, {pt_DM, 1}};
  // A global pointer to an object owned by run; it is reset before run is released.
  phyConf = run.get();
  PhyDamage& model = damageSub->damage();
  // plainSource is given this same regularization object, so both sides use one positive part.
  model.regularization.readConfig(std::string(QB_SOURCE_DIR) + "/" + kDefaultRegularizationFile);
  DamageParaFlag& block = model.blocks[-1];
  // The block must carry the constants of plainSource: the trace target with kA, kB, the
  // relaxation time and the exponent.
  block.flags[dft_kappaFT] = kft_trace;
  block.paras[dpt_cBrittleness] = kA;
  block.paras[dpt_strainThreshold] = kB;
  block.paras[dpt_tau] = kTauD;
  block.paras[dpt_aH] = kAH;
  block.owner = &model;

  auto element = std::make_unique<PhyElementBase>();
  auto* solid = new BenchSolid;
  auto* dm = new DMPhysics;
  dm->subConfigIndex = 1;
  element->physics = {solid, dm};
  element->numPhysics = 2;
  element->descProp.subConfs = {{0, pt_SL}, {1, pt_DM}};
  element->geomPropBase.crdDim = 3;
  // The physics reach their element through this pointer, and through it the damage can find the
  // solid beside it.
  solid->peParent = element.get();
  dm->peParent = element.get();
  ptCoords crds;
  crds.setCartesianCrd(std::vector<double>{0.25, 0.5, 0.1});
  PhyFieldVals fv;
  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  const PhyFldC strainKey(pf_StrnL, Val), kappaKey(pf_BDKappa, Val), sourceKey(pf_BDKappa, Src);
  fv.cVal.getFieldValue(strainKey, -1) = strain;
  vTensor<double>& kappaValue = fv.cVal.getFieldValue(kappaKey, -1);
  kappaValue.setOrderType(0, tenFULL);
  kappaValue() = 0.05;
  double rows[4][kRowLength];  // strain xx, xy, yy, then kappa
  // Rows differ in offset and alternate in slope, so a swapped row shows up: entry 2 is 0.12,
  // 0.18, 0.32 and 0.38 for the four rows.
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i < kRowLength; ++i) rows[q][i] = 0.1 * (q + 1) + 0.01 * i * (q % 2 ? -1 : 1);
  // Takes its shape from the stored value, so the value of the key must be set before its rows.
  // Component q gets rows[first + q].
  auto setRows = [&](const PhyFldC& key, int first, int count) {
    dTensor& dv = fv.cVal.getFieldDValue(key, -1, -1);
    dv.reset();
    dv.setShapeFromTensor(fv.cVal.getFieldValue(key, -1));
    blitz::Array<double, 1> row(kRowLength);
    for (int q = 0; q < count; ++q) {
      for (int i = 0; i < kRowLength; ++i) row(i) = rows[first + q][i];
      dv.setComponentFrom(q, row, 0, kRowLength);
    }
  };
  setRows(strainKey, 0, 3);
  setRows(kappaKey, 3, 1);
  CellBasisValues shapes;
  const ValDValReq withRows{true, true};
  const FacetCrdFlags crdFlags;
  // Run once before the reference below is taken, so that the source entry is already filled and
  // shaped.
  dm->Compute_SourceTerm(crds, fv, shapes, -1, withRows, 0, intSAssembly, crdFlags);
  const vTensor<double>& sourceValue = fv.cVal.getFieldValue(sourceKey, -1);
  auto oursSource = [&] {
    dm->Compute_SourceTerm(crds, fv, shapes, -1, withRows, 0, intSAssembly, crdFlags);
    qbbench::keep(sourceValue[0]);
  };
  PlainSource plainS;
  // Looked up in the map rather than assumed, because rows are stored by flat component.
  const int xx = symTensorMaps[2].componentOfPair(0, 0);
  const int yy = symTensorMaps[2].componentOfPair(1, 1);
  auto baseSource = [&] {
    // The shear strain and its row are left out: the trace target depends on the two normal
    // strains only.
    plainSource(model.regularization, strain(0, 0), strain(1, 1), kappaValue(), rows[3], rows[xx],
                rows[yy], plainS);
    qbbench::keep(plainS.value);
    qbbench::keep(plainS.row[0]);
  };
  oursSource();
  baseSource();
  double sourceWorst = std::fabs(fv.cVal.getFieldValue(sourceKey, -1)[0] - plainS.value);
  const dTensor& sourceRow = fv.cVal.getFieldDValue(sourceKey, -1, -1);
  // Compares the whole row, where each entry combines the rows of kappa, strain xx and strain yy.
  for (int i = 0; i < kRowLength; ++i)
    sourceWorst = std::max(sourceWorst, std::fabs(sourceRow.tensor[0](i) - plainS.row[i]));
  rep.check(plainS.value > 0.0 && sourceWorst < 1e-12,
            "the damage source and its Jacobian row equal the plain function's");
  const auto sourceAllocations = allocationsOf(oursSource);
  std::printf("damage source allocations per call once warm: %.1f\n",
              static_cast<double>(sourceAllocations) / 10.0);
  rep.check(sourceAllocations == 0, "repeated damage sources allocate nothing");
  rep.add(qbbench::comparePair("DMPhysics::Compute_SourceTerm, trace, with Jacobian entries", opt,
                               oursSource, baseSource));
  // Order matters: the element goes while phyConf still points to a live configuration, and the
  // global is cleared before the configuration is freed, so it never dangles.
  element.reset();
  phyConf = nullptr;
  run.reset();
  return rep.finish();
}
