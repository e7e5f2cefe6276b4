/*
 * Supplies the solid-mechanics part of the elliptic solve: boundary flags and values, sources,
 * exact solutions and initial fields for displacement and velocity. setup must run first, since it
 * settles the formulation, the tensor shapes and whether the problem is complex, and builds the
 * per-instant harmonic waves or bar solutions that later queries read. The boundary, source and
 * exact-solution queries shape their outputs and then take values from the instant's harmonic wave
 * or from the load functions. They use the tensors inside the harmonic instants and some member
 * buffers as scratch space, so calls on one manager must not overlap.
 */
#include "elliptic/slellipticbvpmanager.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phymatptdatabase.h"
#include "functions/startupfiles.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/simplextensorfield.h"
#include "postprocess/spatialmesh.h"

namespace qb {

namespace {

// Solid material keys: properties density, damping, Young's modulus and Poisson ratio; flag 0 of a
// cell material is its plane mode, that of a boundary its essential-flag marks.
constexpr int kPropDensity = 0;
constexpr int kPropDamping = 1;
constexpr int kPropYoungs = 2;
constexpr int kPropPoisson = 3;

// The field keys never change; nothing of a run is cached here.
const PhyFldC& dispKey() {
  // Built on first use, so code that runs during static initialisation cannot meet an
  // unconstructed key; the returned reference stays valid until the program ends. The other keys
  // follow the same pattern.
  static const PhyFldC key(pf_Disp, Val);
  return key;
}
const PhyFldC& velKey() {
  static const PhyFldC key(pf_Vel, Val);
  return key;
}
const PhyFldC& strainKey() {
  static const PhyFldC key(pf_StrnL, Val);
  return key;
}
const PhyFldC& stressKey() {
  static const PhyFldC key(pf_StrsL, Val);
  return key;
}
const PhyFldC& sourceKey() {
  static const PhyFldC key(pf_Vel, Src);
  return key;
}

// Shapes t when it has another shape, keeping its storage otherwise.
template <class T>
void shapeTensor(vTensor<T>& t, int order, int dim, tTensorType type) {
  // A tensor that already fits keeps its old values, so a caller that needs zeros must use
  // shapeZero or assign afterwards. For order 0 there are no dimensions to compare, and the order
  // and type decide alone.
  if (!t.isEmpty() && t.getOrder() == order && t.tensorType == type) {
    const int* dims = t.data->dimensionEntries();
    bool same = true;
    for (int i = 0; i < order; ++i) same = same && dims[i] == dim;
    if (same) return;
  }
  t.clear();
  t.setOrderDimType(order, dim, type);
}

template <class T>
void shapeZero(vTensor<T>& t, int order, int dim, tTensorType type) {
  shapeTensor(t, order, dim, type);
  t = T(0);
}

bool anySet(const vTensor<int>& flags) {
  for (int c = 0; c < flags.numComponents(); ++c)
    if (flags[c] != 0) return true;
  return false;
}

std::string descriptorName(const GPDescriptor& desc) {
  std::string name;
  desc.getName(name);
  return name;
}

// Takes the first component of a cell-level property. The found flag separates a stored value from
// a fallback that happens to equal it.
double propertyOr(const Elliptic_BVP_Manager_EssentialSetupData& data, const GPDescriptor& desc,
                  int key, double fallback, bool* found = nullptr) {
  const vTensor<double>* p = data.getMatProperty(desc, key, true);
  const bool has = p != nullptr && !p->isEmpty() && p->numComponents() > 0;
  if (found != nullptr) *found = has;
  return has ? (*p)[0] : fallback;
}

// t := the first n entries of from, 0 beyond them (t is shaped).
void fillFrom(vTensor<double>& t, const double* from, int n) {
  const int count = t.numComponents();
  for (int c = 0; c < count; ++c) t[c] = c < n ? from[c] : 0.0;
}

// Copies the first components of a value into a tensor (shapes of the wave object and of the
// manager may differ in order for a one-dimensional solid).
void copyComponents(const vTensor<double>& from, vTensor<double>& to) {
  // Components of the target beyond the shorter tensor keep their values, so the target must be
  // zeroed before the call.
  const int n = std::min(from.numComponents(), to.numComponents());
  for (int c = 0; c < n; ++c) to[c] = from[c];
}

}  // namespace

SLWaveElliptic_BVP_Manager::SLWaveElliptic_BVP_Manager() {
  mustMaintainImaginaryParts4IC = true;
  b_oneField = true;
  b_scalarField = true;
}

SLWaveElliptic_BVP_Manager::~SLWaveElliptic_BVP_Manager() {
  harmonicSlns.clear();
  barInstants.clear();
}

// The answer is final only after setup, because bar loads and harmonic waves can switch the
// problem to complex there.
bool SLWaveElliptic_BVP_Manager::complexProblem() const {
  return initializer->complexST == cm_complex;
}

// Bundles pointers into the initializer and this manager instead of copies, so the result must not
// outlive either; callers build a new one for each evaluation.
SLLoadProblem SLWaveElliptic_BVP_Manager::loadProblem() const {
  SLLoadProblem p;
  p.loadNumber = initializer->loadNumber;
  p.loadParameters = &initializer->loadParameters;
  p.loadFlags = &initializer->loadFlags;
  p.spaceDim = spaceDim;
  p.barInstants = &barInstants;
  return p;
}

// ------------------------------------------------------------------------------ set-up

void SLWaveElliptic_BVP_Manager::setup() {
  const int load = initializer->loadNumber;
  exactSlnMode = slLoadExactSlnMode(load);
  // Must precede the first use of complexProblem below, since the solution kind and the checks for
  // real problems depend on it.
  if (exactSlnMode == slExactBarInstants) initializer->complexST = cm_complex;

  b_oneField = true;
  b_scalarField = true;
  blitz::Array<int, 1>& options = initializer->physics_options;
  // Remembered before the array grows: an entry count of 0 or 1 means that the second option was
  // not given. An empty array ends as {0, 1}, one field and scalar, while {1, 0} gives three
  // fields and a vector.
  const int entriesOnEntry = options.extent(0);
  if (entriesOnEntry == 0) {
    options.resize(1);
    options(0) = 0;
  }
  if (whoPDEConf != nullptr && whoPDEConf->orderInTimeZero && options(0) != 1) {
    startupFileStream(StartupFile::EllipticSolverWarnings)
        << "for solid 1F formulation is used, but order of solution in time is zero. This "
           "results in violation of balance of angular momentum and nonsensical solutions.\nAs a "
           "result, the formulation is changed to 3 field formulation.\n";
    // Any first option other than 1 is replaced, including 2, which would otherwise also select
    // the one-field form.
    options(0) = 1;
  }
  if (options(0) != 0 && options(0) != 2) b_oneField = false;
  if (entriesOnEntry <= 1) {
    // The blitz resize does not preserve the contents, so the first option is saved and written
    // back.
    const int first = options(0);
    options.resize(2);
    options(0) = first;
    options(1) = 1;
  } else if (options(1) == 0) {
    b_scalarField = false;
  }

  // The stress is one tensor order above the displacement. In two dimensions a scalar displacement
  // goes with a two-component stress, and a vector displacement with a symmetric 2 by 2 stress.
  // strainCompT picks the matching derivative of the displacement and is used again for initial
  // strains and load lists.
  if (b_scalarField) {
    dispOrder = 0;
    stressOrder = 1;
    stressTensorType = tenFULL;
    strainCompT = DX;
  } else {
    dispOrder = 1;
    stressOrder = 2;
    stressTensorType = tenSYM;
    strainCompT = DXY;
  }

  // The harmonic objects may make the problem complex, which the solution record must know.
  if (exactSlnMode == slExactHarmonic || initializer->hasImpedanceBCs) buildHarmonicSlns();

  // This count also sizes the source vectors that getSourceShape fills.
  numSourceFlds = 1;
  sourceFlds.assign(1, sourceKey());
  sourceFactors.assign(1, -1.0);

  EllipticBVPSln sln;
  sln.kind = complexProblem() ? 2 : 0;
  sln.femFld[0] = dispKey();
  sln.femFld[1] = velKey();
  sln.femFld[2] = sln.femFld[0];
  sln.sampleDtFlag[0] = 0;
  // In the one-field form velocity is not an unknown of its own, so the second sample is the
  // displacement with the time-derivative flag set. The three-field form samples velocity directly
  // and needs no derivative.
  if (b_oneField) {
    sln.femFld[3] = dispKey();
    sln.sampleDtFlag[1] = 1;
  } else {
    sln.femFld[3] = velKey();
    sln.sampleDtFlag[1] = 0;
  }
  slns.assign(1, sln);
  numSlns = 1;
  fldToRateFld.insert_or_assign(dispKey(), velKey());

  // A real problem carries displacement only. WaveHoltz therefore also drops the time-derivative
  // part of the residual, in the shared configuration and in this manager's own flag, which have
  // to agree. A steady state needs no configuration object here, and other modes stop.
  if (!complexProblem()) {
    if (whoPDEConf != nullptr) whoPDEConf->useOnlyU = true;
    if (pdeSlnMode == pdet_WaveHoltz) {
      if (whoPDEConf == nullptr) QB_FATAL("whoPDEConf == NULL");
      whoPDEConf->factor4Residual_DT = 0.0;
      whoPDEConf->b_factor4Residual_DT = false;
      b_factor4Residual_DT = false;
    } else if (pdeSlnMode != pdet_SteadyState) {
      QB_FATAL("Invalid pdeSlnMode");
    }
  }

  // Bar loads were made complex at the top, so the block above was skipped for them and
  // buildBarInstants makes its own checks of mode and configuration.
  if (exactSlnMode == slExactBarInstants) buildBarInstants();
}

void SLWaveElliptic_BVP_Manager::buildBarInstants() {
  if (pdeSlnMode != pdet_WaveHoltz)
    QB_FATAL("This exact solution only applies for (whoPDEConf->pdeSlnMode != pdet_WaveHoltz)");
  if (whoPDEConf == nullptr) QB_FATAL("whoPDEConf == NULL");
  if (!initializer->matPtDatabase) QB_FATAL("initializer->matDB should not be NULL");
  GPDescriptor desc;
  // The bar material is looked up under descriptor flag 1. A property missing there arrives as 0
  // with its has flag false, so BarInstantSln::set can tell it from a stored zero.
  desc.setFlag(1);
  BarMaterialData material;
  material.youngs = propertyOr(*initializer, desc, kPropYoungs, 0.0, &material.hasYoungs);
  material.density = propertyOr(*initializer, desc, kPropDensity, 0.0, &material.hasDensity);
  material.damping = propertyOr(*initializer, desc, kPropDamping, 0.0, &material.hasDamping);
  const int n = whoPDEConf->getNumInstants();
  // Assigning new objects drops the solutions of an earlier setup; the instants then share one
  // material and differ in frequency.
  barInstants.assign(static_cast<std::size_t>(n), BarInstantSln());
  for (int i = 0; i < n; ++i)
    barInstants[static_cast<std::size_t>(i)].set(material, initializer->loadParameters,
                                                 initializer->loadFlags,
                                                 whoPDEConf->getFrequency(i), desc);
}

void SLWaveElliptic_BVP_Manager::buildHarmonicSlns() {
  Elliptic_BVP_Manager_EssentialSetupData& data = *initializer;
  GPDescriptor desc;
  // A descriptor given for the impedance wins. Otherwise the candidates are the cell-level entries
  // of the material database or, without a database, the first of the two descriptor lists.
  if (data.descHarmonicImpedance.hasNonzeroFlag()) {
    desc = data.descHarmonicImpedance;
  } else {
    std::vector<GPDescriptor> list;
    if (data.matPtDatabase) {
      for (const auto& entry : data.matPtDatabase->matDatabase)
        if (entry.second.cellLevel) list.push_back(entry.first);
    } else {
      std::vector<GPDescriptor> second;
      data.getDescriptorLists(list, second);
    }
    // One wave cannot be exact in several materials, so an exact harmonic solution demands a
    // single one. When only impedance boundaries need the wave, several are accepted and the first
    // in the list is used.
    if (list.size() != 1 && exactSlnMode == slExactHarmonic)
      QB_FATAL("Only can have one homogeneous material");
    // A set-up that names no material at all cannot describe the wave.
    if (list.empty())
      QB_FATAL("the time-harmonic solid problem has no homogeneous material and no impedance "
               "descriptor (descHarmonicImpedance)");
    desc = list.front();
  }
  // The descriptor's material flag 0 (the boundary level first, then the cell level).
  const vTensor<int>* flag = data.getMatFlag(desc, 0, false);
  if (flag == nullptr || flag->isEmpty()) flag = data.getMatFlag(desc, 0, true);
  if (flag == nullptr || flag->isEmpty() || flag->numComponents() == 0)
    QB_FATAL("the material descriptor " + descriptorName(desc) +
             " of the time-harmonic solid problem has no material flag 0");
  const int materialFlag = (*flag)[0];

  // Missing properties take unit stiffness and density, so the one-dimensional wave speed sqrt(E /
  // rho) is 1, with Poisson ratio 0.3 and no damping.
  const double E = propertyOr(data, desc, kPropYoungs, 1.0);
  const double rho = propertyOr(data, desc, kPropDensity, 1.0);
  const double nu = propertyOr(data, desc, kPropPoisson, 0.3);
  const double damping = propertyOr(data, desc, kPropDamping, 0.0);

  const int dim = data.spaceDim_BVP > 0 ? data.spaceDim_BVP : spaceDim;
  // The material's flag 0 is its plane mode.
  const int planeMode = materialFlag;

  const int load = data.loadNumber;
  const int n = whoPDEConf != nullptr ? whoPDEConf->getNumInstants() : 1;
  // Without a configuration there is one wave, with frequency 0.
  harmonicSlns.assign(static_cast<std::size_t>(std::max(n, 1)), SLHarmonicInstant());
  for (int i = 0; i < static_cast<int>(harmonicSlns.size()); ++i) {
    SLHarmonicInstant& h = harmonicSlns[static_cast<std::size_t>(i)];
    h.loadNumber = load;
    h.loadParameters = data.loadParameters;
    h.loadFlags = data.loadFlags;
    h.isPlaneWaveLoad = load == slLoad::planeWave;
    h.materialFlag = materialFlag;
    h.impedance = !data.impedanceBCs.empty();
    const double w = whoPDEConf != nullptr ? whoPDEConf->getFrequency(i) : 0.0;
    // The complex parabolas always have an imaginary part; a complex problem keeps both parts.
    const bool forceComplex =
        data.complexST == cm_complex || load == slLoad::complexParabolas;
    h.wave.set(dim, E, rho, nu, damping, w, planeMode, forceComplex ? 0 : 1,
               data.useLongitudinalWave4Solid, forceComplex, data.n, 2, data.planarWaveFactor,
               data.phi);
    h.valueOrder = h.wave.isVector;
    h.scalarField = h.wave.isScalar;
    h.stressType = h.wave.isVector ? tenSYM : tenFULL;
    h.realOnly = !h.wave.isComplex;
    // One complex wave makes the whole problem complex. The later instants of this loop see the
    // new setting and are forced to keep both parts, while earlier ones may stay real, which is
    // why the queries test wave.isComplex beside complexProblem.
    if (h.wave.isComplex) data.complexST = cm_complex;
  }
}

// Instants count from 0. When setup built no waves, every index stops here. The result is mutable
// because the queries overwrite the tensors of the instant as they evaluate.
SLHarmonicInstant& SLWaveElliptic_BVP_Manager::harmonicOf(int instant) {
  if (instant < 0 || instant >= static_cast<int>(harmonicSlns.size()))
    QB_FATAL("the solid elliptic manager has no time-harmonic wave for instant " +
             std::to_string(instant));
  return harmonicSlns[static_cast<std::size_t>(instant)];
}

// ------------------------------------------------------------------ essential boundary shape

void SLWaveElliptic_BVP_Manager::setTractionPrescribed(vTensor<int>& stressFlags) const {
  // A vector traction has one entry per direction, kept in column 0 of the stress tensor: in two
  // dimensions the entries (0,0) and (1,0) are marked. harmonicBoundary stores its values in the
  // same places.
  if (b_scalarField) {
    stressFlags = 1;
    return;
  }
  for (int i = 0; i < spaceDim; ++i) stressFlags(i, 0) = 1;
}

// Works in two passes: the material flags, or full marks on an impedance facet, give the starting
// flags, and then the harmonic wave or the load supplies values and may change the flags. The maps
// may hold tensors from an earlier point, so flags and values are zeroed before anything is read.
// Each path that returns gives true, even when only zeros result.
bool SLWaveElliptic_BVP_Manager::getEssentialBCShape(
    const GPDescriptor& desc, const GPDescriptor&, const std::vector<double>& x,
    EllipticFlagMap& flags, EllipticValueMap& realValues, EllipticValueMap& imagValues,
    int crdSys, int, const std::vector<double>& normal, int instant, double w,
    bool useDisplacement) {
  const PhyFldC& essKey = useDisplacement ? dispKey() : velKey();
  const tTensorType sType = static_cast<tTensorType>(stressTensorType);
  vTensor<int>& strFlags = flags[stressKey()];
  vTensor<int>& essFlags = flags[essKey];
  if (strFlags.isEmpty()) strFlags.setOrderDimType(stressOrder, spaceDim, sType);
  if (essFlags.isEmpty()) essFlags.setOrderDimType(dispOrder, spaceDim, tenFULL);
  strFlags = 0;
  essFlags = 0;
  vTensor<double>& essRe = realValues[essKey];
  vTensor<double>& strRe = realValues[stressKey()];
  if (essRe.isEmpty()) essRe.setOrderDimType(dispOrder, spaceDim, tenFULL);
  if (strRe.isEmpty()) strRe.setOrderDimType(stressOrder, spaceDim, sType);
  essRe = 0.0;
  strRe = 0.0;
  vTensor<double>* essIm = nullptr;
  vTensor<double>* strIm = nullptr;
  const bool complex = complexProblem();
  // The imaginary maps are touched only for a complex problem; otherwise both pointers stay null,
  // and the code that stores imaginary parts tests for that.
  if (complex) {
    essIm = &imagValues[essKey];
    strIm = &imagValues[stressKey()];
    shapeZero(*essIm, dispOrder, spaceDim, tenFULL);
    shapeZero(*strIm, stressOrder, spaceDim, sType);
  }

  const int fflag = desc.getFlag();
  const bool impedance = initializer->impedanceBCs.count(fflag) != 0;
  bool dataFound = false;
  if (!impedance) {
    const vTensor<int>* f0 = initializer->getMatFlag(desc, 0, false);
    if (f0 != nullptr && !f0->isEmpty()) {
      // A single flag covers all components and a longer one goes component by component: in two
      // dimensions 1 marks both directions, and {1, 0} only the first.
      if (f0->getOrder() == 0) {
        essFlags = (*f0)[0];
      } else {
        const int count = std::min(f0->numComponents(), essFlags.numComponents());
        for (int c = 0; c < count; ++c) essFlags[c] = (*f0)[c];
      }
      dataFound = true;
    }
    const vTensor<int>* f1 = initializer->getMatFlag(desc, 1, false);
    if (f1 != nullptr && !f1->isEmpty()) {
      if (f1->getOrder() == 0) {
        // Only the value 1 marks the traction; another single value leaves the stress flags at 0
        // but still counts as data found, which keeps the defaults further down from applying.
        if ((*f1)[0] == 1) setTractionPrescribed(strFlags);
      } else if (b_scalarField) {
        strFlags = *f1;
      } else {
        const int count = std::min(f1->numComponents(), spaceDim);
        for (int i = 0; i < count; ++i) strFlags(i, 0) = (*f1)[i];
      }
      dataFound = true;
    }
  } else {
    essFlags = 1;
    setTractionPrescribed(strFlags);
    // Without an incoming wave the facet needs its marks but only zero values, and those are
    // already in place, so the wave is not consulted.
    if (initializer->impedanceWaveFactorMode == iwf_zero) return true;
    dataFound = false;
  }

  if (exactSlnMode == slExactHarmonic || impedance) {
    // This load prescribes stress in place of displacement, overriding the material flags. Setting
    // dataFound keeps harmonicBoundary from falling back to displacement; on an impedance facet
    // that method marks both again.
    if (initializer->loadNumber == slLoad::complexParabolas) {
      essFlags = 0;
      strFlags = 1;
      dataFound = true;
    }
    harmonicBoundary(harmonicOf(instant), x, essFlags, strFlags, essRe, strRe, essIm, strIm,
                     crdSys, normal, impedance, dataFound);
    return true;
  }

  SLLoadPoint point;
  point.x = x.data();
  point.numCoords = static_cast<int>(x.size());
  point.omega = w;
  point.instant = instant;
  point.descriptorFlag = fflag;
  SLLoadBoundary answer;
  // When the load has no answer, the flags read from the material stand, with zero values.
  if (!slLoadBoundary(loadProblem(), point, dataFound, answer)) return true;
  // The load can only add marks here: an essential answer does not clear stress flags that came
  // from the material, nor the other way round.
  if (answer.essential) {
    essFlags = 1;
    essRe = answer.essentialRe;
    if (essIm != nullptr) *essIm = answer.essentialIm;
  }
  if (answer.stress) {
    strFlags = 1;
    strRe = answer.stressRe;
    if (strIm != nullptr) *strIm = answer.stressIm;
  }
  return true;
}

// Evaluates the instant's wave at x and, if a stress flag is set, its traction for the facet
// normal, turns both into the facet frame when asked, and copies them out. The outputs must arrive
// shaped and zeroed, because only the parts that apply are written.
void SLWaveElliptic_BVP_Manager::harmonicBoundary(
    SLHarmonicInstant& h, const std::vector<double>& x, vTensor<int>& essFlags,
    vTensor<int>& strFlags, vTensor<double>& essRe, vTensor<double>& strRe,
    vTensor<double>* essIm, vTensor<double>* strIm, int crdSys, const std::vector<double>& normal,
    bool impedance, bool dataFound) {
  if (impedance) {
    essFlags = 1;
    setTractionPrescribed(strFlags);
  } else if (!dataFound) {
    // A facet for which neither material nor load gave flags takes the exact displacement, and no
    // traction is then computed.
    essFlags = 1;
    strFlags = 0;
  }
  const bool wantTraction = anySet(strFlags);
  const SLTimeHarmonicWave& wave = h.wave;
  // The facet's unit normal in the wave's dimension.
  unitNormal_.assign(static_cast<std::size_t>(wave.dim), 0.0);
  for (int j = 0; j < wave.dim && j < static_cast<int>(normal.size()); ++j)
    unitNormal_[static_cast<std::size_t>(j)] = normal[static_cast<std::size_t>(j)];

  // A plane wave delivers its values and traction directly. The other loads give only a shape and
  // its gradient, so the stress has to come from the wave's material law, through
  // stressFromGradient.
  if (h.isPlaneWaveLoad || impedance) {
    wave.exactValues(x, h.R, h.I, unitNormal_, false, false, false, false, wantTraction);
  } else {
    SLLoadProblem p = loadProblem();
    SLShapePart& re = shapeRe_;
    SLShapePart& im = shapeIm_;
    slLoadHarmonicShape(p, x.data(), static_cast<int>(x.size()), wave.isVector == 0, wave.isComplex,
                        wantTraction, false, re, im);
    shapeTensor(h.R.value, wave.isVector, wave.dim, tenFULL);
    shapeTensor(h.I.value, wave.isVector, wave.dim, tenFULL);
    fillFrom(h.R.value, re.value, re.numComponents);
    fillFrom(h.I.value, im.value, re.numComponents);
    if (wantTraction) {
      shapeTensor(h.R.gradient, wave.isVector + 1, wave.dim, tenFULL);
      shapeTensor(h.I.gradient, wave.isVector + 1, wave.dim, tenFULL);
      if (wave.isVector == 0) {
        // A scalar's gradient is its one row (the last component's, as the shapes have one).
        h.R.gradient = 0.0;
        h.I.gradient = 0.0;
        for (int c = 0; c < re.numComponents; ++c)
          for (int j = 0; j < wave.dim; ++j) {
            h.R.gradient[j] = re.gradient[c][j];
            h.I.gradient[j] = im.gradient[c][j];
          }
      } else {
        // Shapes may have fewer components than the wave has dimensions: one component in two
        // dimensions fills row 0, and row 1 becomes zero.
        const int rows = std::min(re.numComponents, wave.dim);
        for (int c = 0; c < wave.dim; ++c)
          for (int j = 0; j < wave.dim; ++j) {
            h.R.gradient(c, j) = c < rows ? re.gradient[c][j] : 0.0;
            h.I.gradient(c, j) = c < rows ? im.gradient[c][j] : 0.0;
          }
      }
      wave.stressFromGradient(h.R, h.I, unitNormal_, false, true);
    }
  }

  // The facet frame of a two-dimensional vector: the normal, then the tangent (-n1, n0).
  const bool rotate = crdSys == 1 && wave.isVector == 1 && wave.dim > 1;
  // In three dimensions the normal alone does not fix two tangents, so a facet frame stops there;
  // a scalar or one-dimensional wave is never rotated.
  if (rotate && wave.dim != 2)
    QB_FATAL("solid boundary values in the facet frame are available in two dimensions only");
  auto toFrame = [&](vTensor<double>& v) {
    if (!rotate || v.isEmpty() || v.numComponents() < 2) return;
    const double n0 = unitNormal_[0], n1 = unitNormal_[1];
    // Both components are copied first because v[0] is overwritten before v[1] is computed. With
    // the normal (0, 1) the value (3, 4) becomes (4, -3): normal part 4, tangential part -3.
    const double a = v[0], b = v[1];
    v[0] = n0 * a + n1 * b;
    v[1] = -n1 * a + n0 * b;
  };
  toFrame(h.R.value);
  toFrame(h.I.value);
  if (wantTraction) {
    toFrame(h.R.traction);
    toFrame(h.I.traction);
  }

  // Without an essential flag the values stay at the zeros set by the caller. The imaginary part
  // is copied only if both the problem and this instant's wave are complex.
  if (anySet(essFlags)) {
    copyComponents(h.R.value, essRe);
    if (essIm != nullptr && wave.isComplex) copyComponents(h.I.value, *essIm);
  }
  if (wantTraction) {
    // A scalar problem has one traction number, kept in entry 0; a vector traction goes into
    // column 0, where setTractionPrescribed puts the marks.
    if (b_scalarField || wave.isVector == 0) {
      strRe[0] = h.R.traction[0];
      if (strIm != nullptr && wave.isComplex) (*strIm)[0] = h.I.traction[0];
    } else {
      const int count = std::min(spaceDim, h.R.traction.numComponents());
      for (int i = 0; i < count; ++i) {
        strRe(i, 0) = h.R.traction[i];
        if (strIm != nullptr && wave.isComplex) (*strIm)(i, 0) = h.I.traction[i];
      }
    }
  }
}

// ------------------------------------------------------------------ stability boundary

void SLWaveElliptic_BVP_Manager::getStabilityAnalysisBC(const GPDescriptor&, const GPDescriptor&,
                                                        const std::vector<double>&,
                                                        EllipticFlagMap& flags, int, int,
                                                        const std::vector<double>& normal) {
  // Handles only cube faces whose condition is of one kind in all directions, since each tensor is
  // filled with one number: the first result marks velocity, the second stress. The tensors must
  // arrive shaped, as a scalar assignment fills existing components and cannot know their count.
  int dim = 0, side = 0;
  bool first = false, second = false;
  if (!classifyStabilityBoundary(normal, dim, side, first, second))
    QB_FATAL("Implement the rest of the function for non-simple cubic entirely one-kind of BC "
             "(for all directions) for one of the faces of a cube stability analysis.");
  vTensor<int>& vel = flags[velKey()];
  vTensor<int>& str = flags[stressKey()];
  QB_CHECK(!vel.isEmpty() && !str.isEmpty(),
           "the stability boundary flags of the solid must be shaped before they are set");
  vel = first ? 1 : 0;
  str = second ? 1 : 0;
}

// ------------------------------------------------------------------------------ sources

bool SLWaveElliptic_BVP_Manager::getSourceShape(const GPDescriptor& desc,
                                                const std::vector<double>& x,
                                                std::vector<vTensor<double>>& realSources,
                                                std::vector<vTensor<double>>& imagSources,
                                                int instant, double w) {
  // The outputs are shaped and zeroed before any return, so after a false result, which means no
  // source, they still hold valid zeros.
  const std::size_t count = static_cast<std::size_t>(numSourceFlds);
  if (realSources.size() != count) realSources.resize(count);
  for (vTensor<double>& t : realSources) shapeZero(t, dispOrder, spaceDim, tenFULL);
  const bool complex = complexProblem();
  if (complex) {
    if (imagSources.size() != count) imagSources.resize(count);
    for (vTensor<double>& t : imagSources) shapeZero(t, dispOrder, spaceDim, tenFULL);
  }

  if (exactSlnMode == slExactHarmonic) {
    SLHarmonicInstant& h = harmonicOf(instant);
    // A plane wave satisfies the homogeneous wave equation by itself, so it needs no source.
    if (h.isPlaneWaveLoad) return false;
    const SLTimeHarmonicWave& wave = h.wave;
    SLShapePart& re = shapeRe_;
    SLShapePart& im = shapeIm_;
    // The last two switches ask for second derivatives rather than the gradient that the boundary
    // evaluation needs.
    slLoadHarmonicShape(loadProblem(), x.data(), static_cast<int>(x.size()), wave.isVector == 0,
                        wave.isComplex, false, true, re, im);
    SLHarmonicValues* records[2] = {&h.R, &h.I};
    const SLShapePart* parts[2] = {&re, &im};
    // The prescribed shape does not solve the homogeneous equation on its own. Its value,
    // Laplacian and gradient of the divergence go into the wave operator, and the residual that
    // remains becomes the source that makes the shape a solution.
    for (int r = 0; r < 2; ++r) {
      SLHarmonicValues& rec = *records[r];
      shapeTensor(rec.value, wave.isVector, wave.dim, tenFULL);
      shapeTensor(rec.laplacian, wave.isVector, wave.dim, tenFULL);
      shapeTensor(rec.gradDiv, wave.isVector, wave.dim, tenFULL);
      const int n = parts[r]->numComponents;
      fillFrom(rec.value, parts[r]->value, n);
      fillFrom(rec.laplacian, parts[r]->laplacian, n);
      fillFrom(rec.gradDiv, parts[r]->gradDiv, n);
    }
    // Takes both records at once, so the loop above has to finish the real and the imaginary part
    // first.
    wave.residual(h.R, h.I);
    copyComponents(h.R.residual, realSources[0]);
    if (complex && wave.isComplex) copyComponents(h.I.residual, imagSources[0]);
    return true;
  }

  SLLoadPoint point;
  point.x = x.data();
  point.numCoords = static_cast<int>(x.size());
  point.omega = w;
  point.instant = instant;
  point.descriptorFlag = desc.getFlag();
  SLLoadSource answer;
  if (!slLoadSource(loadProblem(), point, answer)) return false;
  // The load functions give one number, which goes into the first component; further components
  // keep the zero set above.
  realSources[0][0] = answer.re;
  if (complex) imagSources[0][0] = answer.im;
  return true;
}

// ------------------------------------------------------------------------ exact solution

void SLWaveElliptic_BVP_Manager::getExactSolution(const std::vector<double>& x,
                                                  std::vector<vTensor<double>>& realSlns,
                                                  std::vector<vTensor<double>>& imagSlns,
                                                  int instant, double w, bool) {
  // Callers should ask hasExactSolution first: the real tensors are only shaped here and are
  // cleared once a solution is known to exist.
  const std::size_t count = static_cast<std::size_t>(numSlns);
  if (realSlns.size() != count) realSlns.resize(count);
  for (vTensor<double>& t : realSlns) shapeTensor(t, dispOrder, spaceDim, tenFULL);
  const bool complex = complexProblem();
  if (complex) {
    if (imagSlns.size() != count) imagSlns.resize(count);
    for (vTensor<double>& t : imagSlns) shapeZero(t, dispOrder, spaceDim, tenFULL);
  }

  if (exactSlnMode == slExactHarmonic) {
    SLHarmonicInstant& h = harmonicOf(instant);
    const SLTimeHarmonicWave& wave = h.wave;
    if (h.isPlaneWaveLoad) {
      wave.evaluate(x, h.R.value, h.I.value);
    } else {
      SLShapePart re, im;
      slLoadHarmonicShape(loadProblem(), x.data(), static_cast<int>(x.size()),
                          wave.isVector == 0, wave.isComplex, false, false, re, im);
      shapeZero(h.R.value, wave.isVector, wave.dim, tenFULL);
      shapeZero(h.I.value, wave.isVector, wave.dim, tenFULL);
      // The second bound guards against a shape with more components than the wave's tensor has;
      // missing components stay zero.
      for (int c = 0; c < re.numComponents && c < h.R.value.numComponents(); ++c) {
        h.R.value[c] = re.value[c];
        h.I.value[c] = im.value[c];
      }
    }
    realSlns[0] = 0.0;
    copyComponents(h.R.value, realSlns[0]);
    if (complex && wave.isComplex) copyComponents(h.I.value, imagSlns[0]);
    return;
  }

  SLLoadPoint point;
  point.x = x.data();
  point.numCoords = static_cast<int>(x.size());
  point.omega = w;
  point.instant = instant;
  SLLoadExact answer;
  if (!slLoadExact(loadProblem(), point, answer)) return;
  realSlns[0] = 0.0;
  realSlns[0][0] = answer.re;
  if (complex) imagSlns[0][0] = answer.im;
}

// The harmonic mode has a solution for every load it covers; outside it the load number decides.
bool SLWaveElliptic_BVP_Manager::hasExactSolution() const {
  return exactSlnMode == slExactHarmonic || slLoadHasExactSolution(initializer->loadNumber);
}

// ---------------------------------------------------------------- grid and bookkeeping

void SLWaveElliptic_BVP_Manager::getInitialFieldsFromGrid(const PP_PtData& gridPoint,
                                                          bool zeroFields,
                                                          const PP_FldPosMap& gridMaps,
                                                          EllipticValueMap& out) {
  vTensor<double>& disp = out[dispKey()];
  vTensor<double>& vel = out[velKey()];
  vTensor<double>& strain = out[strainKey()];
  // A zero start does not read the grid but still shapes the three fields, so code that follows
  // finds the sizes chosen in setup.
  if (zeroFields) {
    shapeZero(disp, dispOrder, spaceDim, tenFULL);
    shapeZero(vel, dispOrder, spaceDim, tenFULL);
    shapeZero(strain, stressOrder, spaceDim, static_cast<tTensorType>(stressTensorType));
    return;
  }
  auto tensorsOf = [&](const PhyFldC& key,
                       const char* message) -> const std::vector<vTensor<double>>& {
    const auto found = gridMaps.phyName2Pos.find(key);
    // A field unknown to the map gets -1 and so fails the same test as a position beyond the
    // tensors of this point. Both maps are printed before the stop, to show which fields the grid
    // does hold.
    const int pos = found == gridMaps.phyName2Pos.end() ? -1 : found->second;
    if (pos < 0 || pos >= static_cast<int>(gridPoint.rawTensorsAll.size())) {
      console() << "maps->phyName2Pos\n";
      for (const auto& entry : gridMaps.phyName2Pos)
        console() << entry.first << " -> " << entry.second << "\n";
      console() << "\nmaps->pos2phyName\n" << gridMaps.pos2phyName;
      QB_FATAL(message);
    }
    return gridPoint.rawTensorsAll[static_cast<std::size_t>(pos)];
  };
  const std::vector<vTensor<double>>& dispTensors =
      tensorsOf(dispKey(), "Field displacement is not computed in spatial grid");
  QB_CHECK(!dispTensors.empty(), "the grid point holds no displacement value");
  disp = dispTensors[Val];
  // A real problem carries displacement only, so its velocity starts from zero and the grid need
  // not contain that field. A complex one requires velocity in the grid and stops without it.
  if (!complexProblem()) {
    // A velocity not given before takes the displacement's shape.
    if (vel.isEmpty()) vel.setShapeLike(disp);
    vel = 0.0;
  } else {
    const std::vector<vTensor<double>>& velTensors =
        tensorsOf(velKey(), "Field velocity is not computed in spatial grid");
    QB_CHECK(!velTensors.empty(), "the grid point holds no velocity value");
    vel = velTensors[Val];
  }
  // The entries of dispTensors are the value and derivatives of the displacement. strainCompT
  // selects DX for a scalar and DXY for a vector, so setup must have run, and the grid must have
  // computed that derivative.
  QB_CHECK(static_cast<int>(dispTensors.size()) > strainCompT &&
               !dispTensors[static_cast<std::size_t>(strainCompT)].isEmpty(),
           "the grid point holds no strain of the displacement");
  strain = dispTensors[static_cast<std::size_t>(strainCompT)];
}

void SLWaveElliptic_BVP_Manager::getRenderFields(std::vector<PhyFldC>& fields) {
  fields.clear();
  fields.push_back(dispKey());
  // Velocity is rendered only for a complex problem, since a real one carries no velocity of its
  // own.
  if (complexProblem()) fields.push_back(velKey());
}

bool SLWaveElliptic_BVP_Manager::Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(
    SpatialPt&, std::vector<vTensor<double>>& tensors, int analysisTypeIn) {
  if (analysisTypeIn == 5) QB_FATAL("Implement this option");
  // A complex problem gets two tensors and a real one gets one. They are only shaped, which the
  // false result goes with: the values still have to be set.
  tensors.resize(complexProblem() ? 2 : 1);
  for (vTensor<double>& t : tensors) shapeTensor(t, dispOrder, spaceDim, tenFULL);
  return false;
}

bool SLWaveElliptic_BVP_Manager::getBarEndEssentialFlags(bool& leftFlag, bool& rightFlag,
                                                         double& leftNumber,
                                                         double& rightNumber) {
  const int load = initializer->loadNumber;
  // These load numbers are answered outright for both ends, without evaluating a boundary.
  if (load == 29997 || load == 29998) {
    leftFlag = rightFlag = false;
    leftNumber = rightNumber = 0.0;
    return true;
  }
  if (load == 29999) {
    leftFlag = rightFlag = true;
    leftNumber = rightNumber = 0.0;
    return true;
  }
  EllipticFlagMap flags[2];
  EllipticValueMap re[2];
  // Other loads evaluate both bar ends, left first, and read the first displacement flag of each.
  // Only the value 1 counts as essential, and the number returned is the flag itself: 1 gives true
  // and 1.0, 0 gives false and 0.0.
  barEndShapes(flags, re);
  bool* flagOut[2] = {&leftFlag, &rightFlag};
  double* numberOut[2] = {&leftNumber, &rightNumber};
  for (int e = 0; e < 2; ++e) {
    const int first = flags[e][dispKey()][0];
    *flagOut[e] = first == 1;
    *numberOut[e] = static_cast<double>(first);
  }
  return true;
}

void SLWaveElliptic_BVP_Manager::getLoadLists(std::vector<int>& slnIndices,
                                              std::vector<int>& partIndices,
                                              std::vector<int>& compTs) {
  // There is a single load entry, on solution 0 and part 0, taken with the derivative strainCompT,
  // so the list is right only after setup has chosen between scalar and vector.
  slnIndices.assign(1, 0);
  partIndices.assign(1, 0);
  compTs.assign(1, strainCompT);
}

}  // namespace qb
