/*
 * Turns the solid's local strain or elastic stress into the growth rate of the damage variable,
 * with the derivatives a tangent needs. Reading fills the parameter blocks, the regularization
 * functions and possibly a random field; getSolidDamageInputs then gathers strain, stresses and
 * elastic constants for a point. A source method first has its computeKappaF method write the
 * target into a DamagePointValue, then sourceFromTarget replaces that value by the rate and
 * rescales the derivative in place. The order is fixed, because each stage reads what the one
 * before left in the same object. Unsupported measures, source types and orders stop the run.
 */
#include "physics/dm/phydamage.h"

#include <cmath>
#include <fstream>
#include <istream>
#include <sstream>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "functions/functionsplicetable.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "physics/core/diffphysics.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "tensor/mohrcircle.h"
#include "tensor/positivepart_strain.h"
#include "tensor/tensorops.h"

namespace qb {

namespace {

const char* const kOrderMessage =
    "only kappa order == 0 is implemented. Generalize the implementaiton";
const char* const kInitiationMessage =
    "Non-physical damage initiation level: Dtrh should be a value regard to failure strain <-> "
    "failure stress ";

// out := the shape of t, zero-filled (storage kept when the shape agrees).
void zeroLike(vTensor<double>& out, const vTensor<double>& t) {
  if (out.isEmpty() || !out.sameShape(t)) out.setShapeLike(t);
  for (int k = 0; k < out.numComponents(); ++k) out[k] = 0.0;
}

// Reads the first dimension entry only, so the tensor must be square and must already have its
// data.
int dimensionOf(const vTensor<double>& t) { return t.data->dimensionEntries()[0]; }

// The strain measures that read the (0,0), (1,1) and (0,1) components.
bool needsTwoDimensions(int measure) {
  return measure == kft_modVonMises || measure == kft_sumSquareDiagStrain ||
         measure == kft_squareRootElasticStrainEnergy;
}

}  // namespace

// Defined here and not in the header, where InhomogeneousFunctionEvaluator is only declared:
// destroying the unique_ptr member needs the complete type.
PhyDamage::PhyDamage() = default;
PhyDamage::~PhyDamage() = default;

double PhyDamage::evaluateSpatialFactor(const std::vector<double>& coords) const {
  if (active_ == nullptr) return 1.0;
  double factor = 1.0, angleFactor = 1.0;
  // The call yields two factors; the angle one is dropped.
  active_->evaluateFractureStrength(coords, -1.0, factor, angleFactor, false);
  return factor;
}

void PhyDamage::adoptEvaluator(std::unique_ptr<InhomogeneousFunctionEvaluator> evaluator) {
  owned_ = std::move(evaluator);
  // Taken from owned_ and not from the argument, which is null after the move. A null evaluator
  // therefore leaves the model without a field, and the spatial factor is 1 again.
  active_ = owned_.get();
}

void PhyDamage::attachRunEvaluator(InhomogeneousFunctionEvaluator* evaluator) {
  if (evaluator == nullptr) return;
  owned_.reset();
  active_ = evaluator;
}

void PhyDamage::checkOrder() const {
  if (order != 0) QB_FATAL(kOrderMessage);
}

// For aH = 2 and x = 0.5, H = exp(-1) = 0.368 and dH = -0.736. With x = 0, H is 1, so a target
// that does not exceed kappa gives no growth as long as the positive part returns 0.
double evaluateHFunction(const DamageParaFlag& block, double x, double& dH) {
  const int type = block.flag(dft_kappaSTSubType);
  if (type != ksth_exp) {
    console() << "hfunctionType\t" << type << "\n";
    QB_FATAL("option not implemented");
  }
  // Without aH, H is 1 and nothing drives the damage.
  const auto it = block.paras.find(dpt_aH);
  // Looked up in the map directly, unlike the parameters read through getParameter, so that a
  // block without the entry is accepted.
  const double aH = it == block.paras.end() ? 0.0 : it->second;
  const double H = std::exp(-aH * x);
  dH = -aH * H;
  return H;
}

void PhyDamage::computeKappaFStrain(const DamageParaFlag& block, const vTensor<double>& strain,
                                    bool wantTangent, const DamageElasticConstants& k,
                                    ptCoords& point, DamagePointValue& out) const {
  checkOrder();
  const int measure = block.flag(dft_kappaFT);
  // Unknown measures stop here, before any parameter is read. The default branch of the last
  // switch relies on this list: a measure added here needs its own case below, or it is computed
  // as squareRootElasticPosStrainEnergy2.
  switch (measure) {
    case kft_trace: case kft_modVonMises: case kft_ElasticPosStrainEnergy:
    case kft_squareRootElasticPosStrainEnergy: case kft_squareRootElasticPosStrainEnergy2:
    case kft_sumSquareDiagStrain: case kft_squareRootElasticStrainEnergy:
      break;
    default:
      QB_FATAL("Option not implemented");
  }
  const int n = dimensionOf(strain);
  if (needsTwoDimensions(measure) && n < 2) {
    std::ostringstream text;
    text << "the damage target " << kappaFTName(measure)
         << " needs a strain of dimension 2 or 3, not " << n << "\n";
    QB_FATAL(text.str());
  }
  // B is the strain where the scaled target is 0 and A the strain where it is 1, so the two must
  // differ: their difference, or that of their energies, is a divisor in each measure.
  const double A = block.getParameter(dpt_cBrittleness, point);
  const double B = block.getParameter(dpt_strainThreshold, point);
  if (measure != kft_trace && B < 1e-10) QB_FATAL(kInitiationMessage);
  const int filterType = block.flag(dft_frcRegT);
  // Cleared before the measures run, since some return early: such a point then reports no target,
  // no derivative and no dependence.
  out.value = 0.0;
  if (wantTangent) {
    zeroLike(out.derivative, strain);
    zeroLike(out.mask, strain);
  }
  // The unit clamp of width 1 (or, where asked, the positive part) of x; d multiplies the tangent.
  double d = 1.0;
  // Captures d by reference, so a clamp has to come before the tangent lines that multiply by d.
  // Where the block asks for no filter, d stays 1 and the target may leave the range 0 to 1.
  auto clamp = [&](double x) { return regularization.unitClamp(x, &d, wantTangent, 1.0); };
  // Energies of a uniaxial strain A and B. With E = 2, A = 3 and B = 1, SA = 9 and SB = 1; the
  // energy measures scale between these two, or between their roots 3 and 1.
  const double SA = 0.5 * k.E * A * A, SB = 0.5 * k.E * B * B;
  const double e00 = strain(0, 0);
  // A 1D strain has no such components, so zeros stand in and nothing is read out of range.
  const double e11 = n > 1 ? strain(1, 1) : 0.0;
  const double e10 = n > 1 ? strain(1, 0) : 0.0;

  switch (measure) {
    case kft_trace: {
      double m = 0.0;
      for (int i = 0; i < n; ++i) m += strain(i, i);
      // The mean normal strain, hence the n in the tangent. In 2D with A = 0.03, B = 0.01 and both
      // normal strains 0.02, m = 0.02 and x = 0.5, and each diagonal derivative is 1 / (0.02 * 2)
      // = 25 without a filter.
      m /= n;
      double x = (m - B) / (A - B);
      if (filterType == frcReg_filter) x = clamp(x);
      out.value = x;
      if (wantTangent)
        for (int i = 0; i < n; ++i) {
          out.derivative(i, i) = d / ((A - B) * n);
          out.mask(i, i) = 1.0;
        }
      return;
    }
    case kft_modVonMises: {
      // With nu = 0.25, c = 0.45 / 0.5 = 0.9, so normal strains of 0.01 each give kv = 0.018. c
      // grows without bound as nu nears 0.5.
      const double c = 0.45 / (1.0 - 2.0 * k.nu);
      const double kv = c * (e00 + e11);
      if (kv < B) return;
      // Saturated: the target is held at 1, and the derivative and mask stay zero because a
      // further strain increase changes nothing. The clamp below thus sees values from 0 up to 1
      // only, and it applies whatever the filter flag says.
      if (kv >= A) {
        out.value = 1.0;
        return;
      }
      out.value = clamp((kv - B) / (A - B));
      if (wantTangent) {
        out.derivative(0, 0) = out.derivative(1, 1) = d * c / (A - B);
        out.mask(0, 0) = out.mask(1, 1) = out.mask(1, 0) = 1.0;
      }
      return;
    }
    case kft_sumSquareDiagStrain: {
      // For A = 2 and B = 1, den = 1.5; normal strains of 1 and 1 give (1 - 0.5) / 1.5 = 1/3.
      const double den = 0.5 * A * A - 0.5 * B * B;
      double x = (0.5 * (e00 * e00 + e11 * e11) - 0.5 * B * B) / den;
      if (filterType == frcReg_filter) x = clamp(x);
      out.value = x;
      if (wantTangent) {
        out.derivative(0, 0) = d * e00 / den;
        out.derivative(1, 1) = d * e11 / den;
        out.mask(0, 0) = out.mask(1, 1) = 1.0;
      }
      return;
    }
    case kft_squareRootElasticStrainEnergy: {
      // The shear term is 2 mu e10 squared after the half, as e10 stands for both off-diagonal
      // entries. Its derivative by that single variable is therefore 4 mu e10.
      const double W = 0.5 * (k.C11 * e00 * e00 + k.C11 * e11 * e11 + 2.0 * k.C12 * e00 * e11 +
                              4.0 * k.mu * e10 * e10);
      const double den = std::sqrt(SA) - std::sqrt(SB);
      double x = (std::sqrt(W) - std::sqrt(SB)) / den;
      if (filterType == frcReg_filter) x = clamp(x);
      out.value = x;
      if (wantTangent) {
        // Chain rule through the root. With SA = 9, SB = 1 and W = 4, x = (2 - 1) / 2 = 0.5 and g
        // = 1 / (2 * 2 * 2) = 0.125 for d = 1; the brackets below are the derivatives of W.
        const double g = d / (2.0 * std::sqrt(W) * den);
        out.derivative(0, 0) = (k.C11 * e00 + k.C12 * e11) * g;
        out.derivative(1, 1) = (k.C11 * e11 + k.C12 * e00) * g;
        out.derivative(1, 0) = 4.0 * k.mu * e10 * g;
        out.mask(0, 0) = out.mask(1, 1) = out.mask(1, 0) = 1.0;
      }
      return;
    }
    default:
      break;
  }

  // The tension energy measures.
  PositivePartStrain positive(strain, B, -1.0, wantTangent, false, wantTangent);
  const double psi = positive.getEnergy(k.C11, k.mu, k.C12);
  // Requested only when the constructor was told to prepare the tangent. G refers to a result
  // obtained through positive, which has to outlive the final loop.
  const vTensor<double>* G = wantTangent ? &positive.getEnergyDerivative(k.C11, k.mu, k.C12)
                                         : nullptr;
  double scale = 0.0;  // the tangent is scale times G
  switch (measure) {
    case kft_ElasticPosStrainEnergy: {
      double x = (psi - SB) / (SA - SB);
      if (filterType == frcReg_filter) x = clamp(x);
      out.value = x;
      scale = d / (SA - SB);
      break;
    }
    case kft_squareRootElasticPosStrainEnergy: {
      double s1 = 0.0;
      // s1 is the slope of the regularized root and takes the place of 1 / (2 sqrt(psi)) in the
      // scale below.
      const double s = regularization.squareRoot(psi, &s1, wantTangent, SB);
      double x = (s - std::sqrt(SB)) / (std::sqrt(SA) - std::sqrt(SB));
      // This measure answers to frcReg_2 and takes the positive part, where the others answer to
      // frcReg_filter and clamp.
      if (filterType == frcReg_2) x = regularization.positivePart(x, &d, wantTangent, 1.0);
      out.value = x;
      scale = d * s1 / (std::sqrt(SA) - std::sqrt(SB));
      break;
    }
    default: {  // kft_squareRootElasticPosStrainEnergy2
      // At or below the threshold energy the zeros set at the start are the answer. For a positive
      // SB this also keeps the root in the divisor of scale away from zero.
      if (psi <= SB) return;
      const double den = std::sqrt(SA) - std::sqrt(SB);
      double x = (std::sqrt(psi) - std::sqrt(SB)) / den;
      if (filterType == frcReg_filter) x = clamp(x);
      out.value = x;
      scale = d / (2.0 * std::sqrt(psi) * den);
      break;
    }
  }
  if (!wantTangent) return;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      // Only the lower triangle is visited, since the symmetric tensor stores an off-diagonal pair
      // as one component.
      out.derivative(i, j) = scale * (*G)(i, j);
      out.mask(i, j) = 1.0;
    }
}

void PhyDamage::computeKappaFStress(const DamageParaFlag& block, const vTensor<double>& stress,
                                    bool wantTangent, FunctionSpliceTable& splices,
                                    ptCoords& point, DamagePointValue& out) const {
  checkOrder();
  const int measure = block.flag(dft_kappaFT);
  if (measure != kft_strsMohr0 && measure != kft_strsMaxTensile)
    QB_FATAL("Option not implemented");
  const double c = block.getParameter(dpt_cohesion_stress, point);
  // The friction angle is given in degrees.
  const double phi = block.getParameter(dpt_frictionAngle, point) * 3.141592653589793 / 180.0;
  // Kept between points: the circle keeps its result tensors.
  thread_local MohrCircle circle;
  circle.setTensor(stress);
  circle.setWidth(c);
  circle.compute();
  const int n = dimensionOf(stress);
  double w = 0.0, b = 0.0;
  if (measure == kft_strsMohr0) {
    // With c = 1 and an angle of 0, strsMohr0 has w = 1 and b = 0, so f is the radius. The other
    // measure has w = b = 0.5, so f is half of centre plus radius, the largest principal stress.
    w = 1.0 / (c * std::cos(phi));
    b = std::sin(phi) * w;
  } else {
    w = b = (1.0 + std::sin(phi)) / (2.0 * c * std::cos(phi));
  }
  const double f = circle.centre * b + circle.radius * w;
  const double fMin = block.getParameter(dpt_kappaFmin, point);
  const double fMax = block.getParameter(dpt_kappaFmax, point);
  const double x = (f - fMin) / (fMax - fMin);
  double dx = 0.0;
  // The slope dx is by the scaled x, not by f, so the tangent below divides by fMax - fMin once
  // more. For fMin = 0.5, fMax = 1.5 and f = 1, x is 0.5.
  splices.evaluate(5, x, out.value, dx, wantTangent);
  if (!wantTangent) return;
  zeroLike(out.derivative, stress);
  zeroLike(out.mask, stress);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      // The centre is differentiated as the mean of the n normal components, so only diagonal
      // entries get b / n.
      const double p = w * circle.radiusDerivative(i, j) + (i == j ? b / n : 0.0);
      out.derivative(i, j) = p * dx / (fMax - fMin);
      out.mask(i, j) = 1.0;
    }
}

void PhyDamage::sourceFromTarget(const DamageParaFlag& block, double kappa, bool wantTangent,
                                 ptCoords& point, DamagePointValue& out) const {
  // Saved first because out.value is overwritten with the rate below, while callers may still want
  // the target.
  const double kappaF = out.value;
  out.target = kappaF;
  double p1 = 0.0;
  const double P = regularization.positivePart(kappaF - kappa, &p1, wantTangent, 1.0);
  const int sourceType = block.flag(dft_kappaST);
  if (sourceType != kst_Hfunction) {
    console() << "kappaSType\t" << sourceType << "\n";
    QB_FATAL("option not implemented");
  }
  const double tau = block.getParameter(dpt_tau, point);
  double dH = 0.0;
  const double H = evaluateHFunction(block, P, dH);
  // With aH = 1, tau = 2 and a positive part of 1, H = 0.368 and the rate is 0.316.
  out.value = (1.0 - H) / tau;
  // On a value-only request byKappa, the derivative and the mask keep whatever the object held
  // before and must not be read.
  if (!wantTangent) return;
  // The signs are opposite because the excess kappaF - kappa falls as kappa rises. In the example
  // above, with p1 = 1, byKappa is -0.184 and byTarget 0.184.
  out.byKappa = dH * p1 / tau;
  const double byTarget = -dH * p1 / tau;
  for (int k = 0; k < out.derivative.numComponents(); ++k) out.derivative[k] *= byTarget;
}

void PhyDamage::computeKappaSourceStrain(const DamageParaFlag& block, double kappa,
                                         const vTensor<double>& strain, bool wantTangent,
                                         const DamageElasticConstants& constants,
                                         ptCoords& point, DamagePointValue& out) const {
  checkOrder();
  computeKappaFStrain(block, strain, wantTangent, constants, point, out);
  sourceFromTarget(block, kappa, wantTangent, point, out);
  if (block.flag(dft_srcRegT) != srcReg_bump) return;
  // kappaS b(kappaS): its derivative is (b + kappaS b') times that of kappaS.
  double b1 = 0.0;
  // Both the new value and the chain factor need the unscaled rate. With S = 0.5, b = 0.8 and b1 =
  // -0.4, the value becomes 0.4 and the chain 0.8 - 0.2 = 0.6.
  const double S = out.value;
  const double b = regularization.evaluateFixedShape(S, &b1, wantTangent);
  out.value = S * b;
  if (!wantTangent) return;
  const double chain = b + S * b1;
  out.byKappa *= chain;
  for (int k = 0; k < out.derivative.numComponents(); ++k) out.derivative[k] *= chain;
}

void PhyDamage::computeKappaSourceStress(const DamageParaFlag& block, double kappa,
                                         const vTensor<double>& stress, bool wantTangent,
                                         FunctionSpliceTable& splices, ptCoords& point,
                                         DamagePointValue& out) const {
  checkOrder();
  computeKappaFStress(block, stress, wantTangent, splices, point, out);
  sourceFromTarget(block, kappa, wantTangent, point, out);
}

void getSolidDamageInputs(PhyElementBase& element, PhyFieldVals& fldVals, ptCoords& crds,
                          CellBasisValues& basisShapes, int e_Index, const ValDValReq& req,
                          bool withStresses, SolidDamageInputs& out) {
  // An element without solid physics gives a null pointer here, and the cast keeps it null, so one
  // test covers both a missing and an unsuitable physics.
  auto* solid = dynamic_cast<SLPhysics*>(element.findPhysicsByType(pt_SL).second);
  if (solid == nullptr) QB_FATAL("SL physics can not be fined in DM calculations ");
  out.solid = solid;
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  DamageElasticConstants& k = out.constants;
  k.E = computePhysicsScalarValue(*solid, desc, crds, e_Index);
  k.nu = computePhysicsScalarValue3(*solid, desc, crds, e_Index);
  const int d = element.getSpaceDim();
  out.planeMode = 0;
  if (d == 1) {
    k.C11 = k.E;
    k.mu = k.C12 = 0.0;
  } else if (d == 2) {
    out.planeMode = solid->getMaterialFlag(desc, SLPlaneM);
    const double E = k.E, nu = k.nu;
    k.mu = E / (2.0 * (1.0 + nu));
    if (out.planeMode == slpm_planeStrain) {
      // For E = 1 and nu = 0.25 plane strain gives C11 = 1.2 and C12 = mu = 0.4, so C11 = C12 + 2
      // mu. Plane stress gives C11 = 1.067 and C12 = 0.267.
      k.C11 = (1.0 - nu) * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
      k.C12 = nu * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
    } else if (out.planeMode == slpm_planeStress) {
      k.C11 = E / (1.0 - nu * nu);
      k.C12 = nu * k.C11;
    } else {
      QB_FATAL("unknown planeMode for 2D setting!");
    }
  } else {
    QB_FATAL("3D case is not considered yet");
  }
  if (phyConf == nullptr || phyConf->physicsType2SubConfig.count(pt_SL) == 0)
    QB_FATAL("SL physic is not reachable");
  ValDValReq valueReq = req;
  // Forced on even if the caller wants derivatives only, since the strain value itself is read
  // right after.
  valueReq.value = true;
  slEnsureField(*solid, crds, fldVals, basisShapes, e_Index, Val, pf_StrnL, valueReq, 0);
  out.strain = &fldVals.cVal.getFieldValue(PhyFldC(pf_StrnL, Val), e_Index);
  out.elasticStress = out.stress = nullptr;
  if (!withStresses) return;
  const PhyFldC elastic(pf_StrsElasL, Val);
  FlagPair request;
  request.set(true, req.derivative);
  // Recomputed only when the value, or the derivative where requested, is not yet held for this
  // side of the point.
  if (!fldVals.ComputedValDVal(elastic, e_Index, 0, request, false))
    solid->computeStressCart(crds, fldVals, basisShapes, e_Index, valueReq, 0, pf_StrsElasL);
  out.elasticStress = &fldVals.cVal.getFieldValue(elastic, e_Index);
  slEnsureField(*solid, crds, fldVals, basisShapes, e_Index, Val, pf_StrsL, valueReq, 0);
  out.stress = &fldVals.cVal.getFieldValue(PhyFldC(pf_StrsL, Val), e_Index);
}

std::istream& readPhyDamage(std::istream& in, PhyDamage& damage) {
  KeywordBlock block("damage model");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("paraFlags",
           [&](std::istream& s) {
             const int count = readValueOrFatal<int>(s);
             checkInputCount(count, "the damage model's paraFlags", "blocks");
             for (int i = 0; i < count; ++i) {
               const int key = readValueOrFatal<int>(s);
               const auto defaults = damage.blocks.find(-1);
               // Block -1 must come before the regions that inherit from it: a region read earlier
               // is not updated later. Repeating a region key after it starts again from the
               // defaults and drops what the first block set.
               if (key != -1 && defaults != damage.blocks.end()) {
                 const DamageParaFlag copy = defaults->second;
                 damage.blocks[key] = copy;
               }
               DamageParaFlag& target = damage.blocks[key];
               readDamageParaFlag(s, target);
               // Each block points back at the model, which works because PhyDamage cannot be
               // copied and so keeps its address.
               target.owner = &damage;
             }
           })
      .key("st_p", damage.st_p)
      .key("order",
           [&](std::istream& s) {
             const int value = readValueOrFatal<int>(s);
             if (value >= 0) damage.order = value;
           })
      .key("regFuncsConfig",
           [&](std::istream& s) {
             std::string name = readValueOrFatal<std::string>(s);
             if (name == "none") name = kDefaultRegularizationFile;
             // Emptied first, so that a repeated key replaces the earlier functions and does not
             // add to them.
             damage.regularization.reset();
             damage.regularization.readConfig(name);
             // Process-wide and set up once: a second model leaves them as they are.
             if (symTensorMaps.size() <= 3 || symTensorMaps[3].dim != 3) initSymTensorMaps(3);
             if (!globalRegularizationFunctions().hasKeyedShape(
                     RegularizationFunctions::kPositivePart))
               initRegularizationFunctions("none");
           })
      .key("deterministic_random_field", [&](std::istream& s) {
        const std::string name = readValueOrFatal<std::string>(s);
        // The name has been consumed already, so the stream stays in step even when the run's own
        // field wins and the file is never opened.
        const bool runHasOne = phyConf != nullptr && phyConf->g_inhomogeneousFunctionEvaluatorPtr;
        if (name == "none" || runHasOne) return;
        std::ifstream file(name);
        if (!file) {
          console() << "Deterministic sinosoidal mesh\n" << name << "\n";
          QB_FATAL("The file cannot be opened");
        }
        auto evaluator = std::make_unique<InhomogeneousFunctionEvaluator>();
        evaluator->read(file);
        evaluator->setUp();
        damage.adoptEvaluator(std::move(evaluator));
      });
  // Reading starts here; the handlers above capture damage by reference and run within this call.
  block.read(in);
  return in;
}

}  // namespace qb
