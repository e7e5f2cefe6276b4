// The bulk damage update of an integration point against a plain function doing the same
// arithmetic: plane strain, volumetric-deviatoric split of the strain, the energies of both parts
// summed into one driving force, the (1 - d)^2 degradation and the history rate law, all with
// derivatives. The plain function writes the isotropic law of each part out (Lame form), uses the
// same regularized positive part and clamp, and the same rate-law call. The spectral split of the
// strain is timed against the same plain function (its ratio is reported, not bounded). Also
// counts the allocations of repeated calls.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "config/voigtmaps.h"
#include "functions/regularizationfunctions.h"
#include "physics/frac/slfracdamagephasefield.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/tensorops.h"

using namespace qb;

namespace {

const double kE = 10.0, kNu = 0.25, kSn = 0.05;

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

void plainPoint(const double e[3], const Pairs& pairs, double d, double yScale, double beta,
                double tau, const std::vector<double>& hPara, PlainResult& r) {
  const double lambda = kE * kNu / ((1 + kNu) * (1 - 2 * kNu)), mu = kE / (2 * (1 + kNu));
  const double K = lambda + mu;
  double e2[2][2];
  for (int k = 0; k < 3; ++k) e2[pairs.pi[k]][pairs.pj[k]] = e2[pairs.pj[k]][pairs.pi[k]] = e[k];
  const double m = 0.5 * (e2[0][0] + e2[1][1]);
  double p = 0.0;
  const double mPlus = regularizedPositivePart(m, &p, true, kSn / kE);
  const double mMinus = m - mPlus;
  const double dev[2][2] = {{e2[0][0] - m, e2[0][1]}, {e2[1][0], e2[1][1] - m}};
  double dc = 0.0, dcByD = 1.0;
  regularizedClamp(d, dc, dcByD, true, 1.0, 0.0);
  const double omega = (1 - dc) * (1 - dc), omegaByD = 2 * (dc - 1) * dcByD;
  const double psi = 2 * K * mPlus * mPlus +
                     mu * (dev[0][0] * dev[0][0] + dev[1][1] * dev[1][1] + 2 * dev[0][1] * dev[0][1]);
  double Ybar = 0, dRY = 0;
  computeDamageRate(psi, dc, d, dcByD, true, yScale, beta, false, tau, 0, hPara, true, Ybar, r.rate,
                    dRY, r.rateByD, 0, 0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) {
    const int i = pairs.pi[k], j = pairs.pj[k];
    const bool diag = i == j;
    const double damaging = (diag ? 2 * K * mPlus : 0.0) + 2 * mu * dev[i][j];
    r.stress[k] = omega * damaging + (diag ? 2 * K * mMinus : 0.0);
    r.stressByD[k] = omegaByD * damaging;
    for (int l = 0; l < 3; ++l) {
      const bool diagL = pairs.pi[l] == pairs.pj[l];
      double byVolPlus = 0.0, byVolMinus = 0.0, byDev = 0.0;
      if (diag && diagL) {
        byVolPlus = K * p;
        byVolMinus = K * (1 - p);
        byDev = 2 * mu * ((k == l ? 1.0 : 0.0) - 0.5);
      } else if (!diag && k == l) {
        byDev = 2 * mu;
      }
      r.tangent[k][l] = omega * (byVolPlus + byDev) + byVolMinus;
    }
    const double psiBy = diag ? 2 * K * mPlus * p + 2 * mu * dev[i][i] : 4 * mu * dev[i][j];
    r.rateByStrain[k] = psiBy * dRY;
  }
}

}  // namespace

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
  for (int k = 0; k < 3; ++k) {
    pairs.pi[k] = symTensorMaps[2].pairOfComponent(k, 0);
    pairs.pj[k] = symTensorMaps[2].pairOfComponent(k, 1);
  }
  const double yScale = 1e-3, beta = 0.1, tau = 2.0;
  std::vector<double> damage{0.3}, field, scale{yScale}, hPara{10.0};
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
  rep.check(out.source[0] > 0.0 && worst < 1e-12,
            "the update and its derivatives equal the plain function's");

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
  SLDamageUpdateInput spectral = in;
  spectral.options[sdo_EpsEl2Sigma] = epsmp;
  SLDamageUpdateOutput spectralOut;
  auto oursSpectral = [&] {
    evaluateBulkDamagePoint(spectralWork, spectral, spectralOut);
    qbbench::keep(spectralOut.stress[0]);
  };
  oursSpectral();
  const auto spectralAllocations = allocationsOf(oursSpectral);
  std::printf("allocations per call once warm: epshd %.1f, epsmp %.1f\n",
              static_cast<double>(oursAllocations) / 10.0,
              static_cast<double>(spectralAllocations) / 10.0);
  rep.add(qbbench::comparePair("evaluateBulkDamagePoint, epsmp (base: the plain vol-dev function)",
                               opt, oursSpectral, base));
  return rep.finish();
}
