/*
 * Prepares and evaluates electromagnetic boundary-value problems in the two vector fields E and H,
 * either steady or as a sum of harmonics. setup() must run first: it turns the set-up record into
 * active component lists, solution positions and, where an exact load or impedance boundary needs
 * them, one harmonic solution per frequency. The shape methods then give real and imaginary parts
 * at a point, and the value methods combine those shapes over the frequencies with the cosine and
 * sine of w t. The remaining methods move between full three-component vectors and the compact
 * grid form that holds active components. Evaluation buffers are members reused from call to call,
 * so two evaluations on one manager must not overlap.
 */
#include "elliptic/emellipticbvpmanager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phymatptdatabase.h"
#include "elliptic/slellipticbvpmanagerdescriptordata.h"
#include "functions/startupfiles.h"
#include "linalg/laindirectmatrixsolve.h"
#include "physics/em/emauxfunctions.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/simplextensorfield.h"
#include "postprocess/spatialmesh.h"

namespace qb {

namespace {

// Electromagnetic material keys: permittivity, permeability, electric and magnetic conductivity.
constexpr int kPropEps = 0;
constexpr int kPropMu = 1;
constexpr int kPropSigma = 2;
constexpr int kPropSigmaH = 3;

// The smallest positive normal double: a permittivity at most this is zero.
constexpr double kZeroPermittivity = 2.2250738585072014e-306;

// A tensor that already has three components is left alone, old contents included, so repeated
// calls do not reallocate. Callers that need a clean start use zero3 or assign the components
// themselves.
template <class T>
void shape3(vTensor<T>& t) {
  if (t.isEmpty() || t.getOrder() != 1 || t.numComponents() != 3) {
    t.clear();
    t.setOrderDimType(1, 3, tenFULL);
  }
}

template <class T>
void zero3(vTensor<T>& t) {
  shape3(t);
  t = T(0);
}

// As with shape3, a tensor of the right length keeps its old contents, so the caller has to fill
// it.
void shapeVector(vTensor<double>& t, int n) {
  if (t.isEmpty() || t.getOrder() != 1 || t.numComponents() != n) {
    t.clear();
    t.setOrderDimType(1, n, tenFULL);
  }
}

// Gives the first component of the property, or the fallback when the property is absent or empty.
// The found flag separates a stored value from a fallback that happens to equal it: setup() needs
// this because its fallback permittivity of 0 would otherwise look like a real zero.
double propertyOr(const Elliptic_BVP_Manager_EssentialSetupData& data, const GPDescriptor& desc,
                  int key, double fallback, bool* found = nullptr) {
  const vTensor<double>* p = data.getMatProperty(desc, key, true);
  const bool has = p != nullptr && !p->isEmpty() && p->numComponents() > 0;
  if (found != nullptr) *found = has;
  return has ? (*p)[0] : fallback;
}

std::string complexName(complexModeT mode) {
  switch (mode) {
    case cm_complex: return "complex";
    case cm_realAll: return "realAll";
    case cm_real1H: return "real1H";
    case cm_real2E: return "real2E";
  }
  return std::to_string(static_cast<int>(mode));
}

// v in the facet frame (normal, tangent (-n1, n0), z) of a one- or two-dimensional facet.
void toFacetFrame(vTensor<double>& v, const std::vector<double>& normal) {
  // An empty normal acts as (1, 0) and leaves v unchanged. With normal (0, 1), v = (3, 5, 7)
  // becomes (5, -3, 7). Both inputs are copied first because v[0] is overwritten before v[1] is
  // computed. The normal must have unit length for the vector to keep its length.
  const double n0 = normal.empty() ? 1.0 : normal[0];
  const double n1 = normal.size() > 1 ? normal[1] : 0.0;
  const double a = v[0], b = v[1];
  v[0] = n0 * a + n1 * b;
  v[1] = -n1 * a + n0 * b;
}

}  // namespace

// The two Val keys index the boundary flag and value maps, while the two Visual keys find and name
// the fields on the spatial grid. Mixing them up makes a lookup miss its entry.
PhyFldC EMWaveElliptic_BVP_Manager::EKey() { return PhyFldC(pf_EMEt, Val); }
PhyFldC EMWaveElliptic_BVP_Manager::HKey() { return PhyFldC(pf_EMHt, Val); }
PhyFldC EMWaveElliptic_BVP_Manager::EGridKey() { return PhyFldC(pf_EMEt, Visual); }
PhyFldC EMWaveElliptic_BVP_Manager::HGridKey() { return PhyFldC(pf_EMHt, Visual); }

EMWaveElliptic_BVP_Manager::EMWaveElliptic_BVP_Manager() {
  mustMaintainImaginaryParts4IC = false;
}

EMWaveElliptic_BVP_Manager::~EMWaveElliptic_BVP_Manager() {
  emExactSlns.clear();
  eCompIndices.clear();
  hCompIndices.clear();
}

// The mode is read from the record at each call and not cached, because buildExactSlns() can write
// a different mode back to it.
complexModeT EMWaveElliptic_BVP_Manager::complexMode() const { return initializer->complexST; }

// ------------------------------------------------------------------------------ set-up

void EMWaveElliptic_BVP_Manager::setup() {
  // The order of the steps below matters. Polarisation comes first since the exact solutions take
  // EHoptions, and the solution mode and kinds come last since building the exact solutions can
  // change complexST and pdeSlnMode.
  Elliptic_BVP_Manager_EssentialSetupData& data = *initializer;
  const blitz::Array<int, 1>& options = data.physics_options;
  // The polarisation mode is the second entry of physics_options, so a list of fewer than two
  // entries selects the default by dimension.
  const bool explicitOption = options.extent(0) >= 2;
  if (explicitOption)
    EHoption = options(1);
  else
    // Every component in three dimensions; the transverse magnetic mode otherwise.
    EHoption = spaceDim == 3 ? 0 : 1;
  EHoptions = emPolarisationCode(EHoption, spaceDim);
  std::array<std::vector<int>, 2> lists;
  std::array<int, 2> counts{{0, 0}};
  emActiveComponents(EHoptions, lists, counts);
  if (counts[0] == 0 && counts[1] == 0) {
    console() << "EHoptions\t" << EHoptions << "\n";
    QB_FATAL("the electromagnetic polarisation code " + std::to_string(EHoptions) +
             " (mode " + std::to_string(EHoption) + ", dimension " + std::to_string(spaceDim) +
             ") has no active components");
  }
  eCompIndices = lists[0];
  hCompIndices = lists[1];
  numEComps = counts[0];
  numHComps = counts[1];

  std::vector<GPDescriptor> loadFirst, loadSecond;
  // Of these lists only the emptiness of the first is used below, when b_multiDescriptors is set.
  data.getDescriptorLists(loadFirst, loadSecond);

  bool reduced = data.reduceNumICFlds2Minimum;
  // A WaveHoltz run keeps both fields even if the reduction was requested, except in a stability
  // eigenvalue analysis.
  if (pdeSlnMode == pdet_WaveHoltz) reduced = reduced && analysisType == at_StabilityEigen;
  int numLevel1 = 0;
  eFromCurlHFactor = 1.0;
  if (reduced) {
    GPDescriptor last;
    bool haveLast = false;
    if (data.matPtDatabase) {
      // The scan counts the cell-level entries and remembers the last one in the map's order; that
      // entry alone decides whether E can be dropped.
      for (const auto& entry : data.matPtDatabase->matDatabase)
        if (entry.second.cellLevel) {
          last = entry.first;
          haveLast = true;
          ++numLevel1;
        }
    }
    // The request is withdrawn until the material proves it possible. E can be computed from curl
    // H when the permittivity is negligible and a conductivity is stored, because the term with
    // the rate of E then drops out. A conductivity of 4 gives eFromCurlHFactor = 0.25.
    reduced = false;
    if (haveLast) {
      bool hasEps = false, hasSigma = false;
      const double eps = propertyOr(data, last, kPropEps, 0.0, &hasEps);
      const double sigma = propertyOr(data, last, kPropSigma, 0.0, &hasSigma);
      if (hasEps && std::fabs(eps) <= kZeroPermittivity && hasSigma) {
        reduced = true;
        eFromCurlHFactor = 1.0 / sigma;
      }
    }
  }
  // The cell-level entries are counted only when the reduction was still requested at that point;
  // otherwise this rests on the load's list alone. getInitialFieldsFromGrid() consults it before
  // it rebuilds E from the gradient of H.
  b_multiDescriptors = !loadFirst.empty() || numLevel1 > 1;

  // With E dropped, H takes position 0 and -1 marks E as having no position, so indexE must not be
  // used as an index unless b_solveE is true. Otherwise E is at 0 and H at 1.
  if (reduced) {
    indexE = -1;
    indexH = 0;
    b_solveE = false;
    numSlns = 1;
  } else {
    indexE = 0;
    indexH = 1;
    b_solveE = true;
    eFromCurlHFactor = 1.0;
    numSlns = 2;
  }

  const int load = data.loadNumber;
  // These loads take their boundary values, sources and reference solution from EMHarmonicSln. An
  // impedance boundary needs the same wave under other loads too, hence the wider condition for
  // building it.
  b_exactLoad = load == 8 || load == 20000 || load == 20001;
  emExactSlns.clear();
  if (b_exactLoad || data.hasImpedanceBCs) buildExactSlns();

  numSourceFlds = 2;
  // The order is fixed: index 0 is JE and index 1 is JH in the source lists, in sourceFactors and
  // in the factors of getSourceValues().
  sourceFlds = {PhyFldC(pf_EMJE, Val), PhyFldC(pf_EMJH, Val)};
  sourceFactors = {1.0, 1.0};

  slns.assign(static_cast<std::size_t>(numSlns), EllipticBVPSln());
  // Entries 2 and 3 name the same field as entry 0 and are told apart by sampleDtFlag, 0 for the
  // first and 1 for the second.
  auto fill = [](EllipticBVPSln& sln, int phyF) {
    sln.femFld[0] = PhyFldC(phyF, Visual);
    sln.femFld[1] = PhyFldC(phyF, DTVisual);
    sln.femFld[2] = sln.femFld[0];
    sln.sampleDtFlag[0] = 0;
    sln.femFld[3] = sln.femFld[0];
    sln.sampleDtFlag[1] = 1;
  };
  fill(slns[static_cast<std::size_t>(indexH)], pf_EMHt);
  if (b_solveE) fill(slns[static_cast<std::size_t>(indexE)], pf_EMEt);

  // Forcing the steady mode before the next test keeps a realAll problem out of the WaveHoltz
  // branch.
  if (data.complexST == cm_realAll) pdeSlnMode = pdet_SteadyState;
  // The same settings are written to the PDE configuration and to this manager, and the two copies
  // have to stay in step.
  if (pdeSlnMode == pdet_WaveHoltz) {
    if (whoPDEConf == nullptr) QB_FATAL("whoPDEConf == NULL");
    whoPDEConf->factor4Residual_DT = 0.0;
    whoPDEConf->b_factor4Residual_DT = false;
    whoPDEConf->useOnlyU = true;
    b_factor4Residual_DT = false;
    useOnlyU = true;
  }

  // The kind tells which list of getExactSolution() holds a field: 0 the real list, 1 the
  // imaginary list, 2 both. In cm_real1H, H has kind 0 and E has kind 1; cm_real2E swaps them.
  int kindH = 0, kindE = 0;
  switch (data.complexST) {
    case cm_realAll: kindH = kindE = 0; break;
    case cm_complex: kindH = kindE = 2; break;
    case cm_real1H: kindH = 0; kindE = 1; break;
    case cm_real2E: kindH = 1; kindE = 0; break;
  }
  slns[static_cast<std::size_t>(indexH)].kind = kindH;
  if (b_solveE) slns[static_cast<std::size_t>(indexE)].kind = kindE;
}

void EMWaveElliptic_BVP_Manager::buildExactSlns() {
  Elliptic_BVP_Manager_EssentialSetupData& data = *initializer;
  GPDescriptor desc;
  // A descriptor given for the impedance wins over the database. Without one, the candidates are
  // the cell-level entries, or the load's own descriptors when there is no database.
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
    // An exact load is a wave in a single homogeneous material, so any other number of candidates
    // stops the run. With impedance boundaries alone several candidates are accepted and the first
    // one describes the wave.
    if (b_exactLoad && list.size() != 1) QB_FATAL("Only can have one homogeneous material");
    // A set-up that names no material at all cannot describe the wave.
    if (list.empty())
      QB_FATAL("the time-harmonic electromagnetic problem has no homogeneous material and no "
               "impedance descriptor (descHarmonicImpedance)");
    desc = list.front();
  }
  // Properties that are not stored default to a lossless medium with unit permittivity and
  // permeability.
  const double eps = propertyOr(data, desc, kPropEps, 1.0);
  const double mu = propertyOr(data, desc, kPropMu, 1.0);
  const double sigma = propertyOr(data, desc, kPropSigma, 0.0);
  const double sigmaH = propertyOr(data, desc, kPropSigmaH, 0.0);
  const impedanceWaveFactorModeT m = data.impedanceWaveFactorMode;
  const bool giveE = m == iwf_direct || m == iwf_u || m == iwf_E;

  // At least one solution is built, even if the configuration reports no instants or is absent, so
  // that instant 0 can be evaluated. Without a configuration its frequency is 0.
  const int n = whoPDEConf != nullptr ? std::max(whoPDEConf->getNumInstants(), 1) : 1;
  emExactSlns.assign(static_cast<std::size_t>(n), EMHarmonicSln());
  for (int i = 0; i < n; ++i) {
    const double w = whoPDEConf != nullptr ? whoPDEConf->getFrequency(i) : 0.0;
    // Work is done on a copy of the mode. What the copy holds after the first solution is written
    // back at the end of this pass, so later frequencies start from that mode and the record has
    // one mode for the whole set.
    complexModeT mode = data.complexST;
    emExactSlns[static_cast<std::size_t>(i)].initialize(
        data.loadNumber, data.loadParameters, data.loadFlags, mode, EHoptions, w, eps, mu, sigma,
        sigmaH, data.planarWaveFactor, data.hasImpedanceBCs, giveE, data.n, data.phi);
    if (i != 0) continue;
    // A realAll solution has no harmonic in time, so a configuration in another mode is switched
    // to steady state. Its settings are copied to the manager after finalize() has run, so that
    // the manager takes the finalized values and not the earlier ones.
    if (mode == cm_realAll && whoPDEConf != nullptr &&
        whoPDEConf->pdeSlnMode != pdet_SteadyState) {
      const pdeSlnModeT before = whoPDEConf->pdeSlnMode;
      whoPDEConf->pdeSlnMode = pdet_SteadyState;
      whoPDEConf->finalize();
      pdeSlnMode = whoPDEConf->pdeSlnMode;
      b_factor4Residual_DT = whoPDEConf->b_factor4Residual_DT;
      useOnlyU = whoPDEConf->useOnlyU;
      startupFileStream(StartupFile::EllipticSolverWarnings)
          << "current solution mode\t" << pdeSlnModeToString(before)
          << "\n changed to pdeSlnModeNew\t" << pdeSlnModeToString(pdeSlnMode) << "\n";
    }
    data.complexST = mode;
  }
}

EMHarmonicSln& EMWaveElliptic_BVP_Manager::exactOf(int instant) {
  // The list is empty unless setup() found an exact load or impedance boundaries, so a request in
  // any other case stops here instead of reading past the end.
  if (instant < 0 || instant >= static_cast<int>(emExactSlns.size()))
    QB_FATAL("the electromagnetic elliptic manager has no exact solution for instant " +
             std::to_string(instant));
  return emExactSlns[static_cast<std::size_t>(instant)];
}

// ------------------------------------------------------------------ essential boundary shape

bool EMWaveElliptic_BVP_Manager::getEssentialBCShape(
    const GPDescriptor& desc, const GPDescriptor&, const std::vector<double>& x,
    EllipticFlagMap& flags, EllipticValueMap& realValues, EllipticValueMap& imagValues,
    int crdSys, int, const std::vector<double>& normal, int instant, double, bool) {
  // A nonzero flag marks a component whose value is prescribed. The flag number of the first
  // descriptor decides the route: an impedance boundary takes the wave, another boundary takes its
  // flags from the material record, and an exact load supplies values on either.
  const PhyFldC E = EKey(), H = HKey();
  const bool complex = complexMode() == cm_complex;
  zero3(realValues[E]);
  if (complex) zero3(imagValues[E]);
  vTensor<int>& eFlags = flags[E];
  vTensor<int>& hFlags = flags[H];
  // The first frequency of a call meets flags that hold nothing of this call, whatever entries the
  // caller reuses from an earlier point: it counts as unflagged.
  const bool emptyFlags = instant == 0 || eFlags.isEmpty() || hFlags.isEmpty();
  // emptyFlags has to be determined before this, because shaping makes both tensors non-empty.
  shape3(eFlags);
  shape3(hFlags);

  const bool impedance = initializer->impedanceBCs.count(desc.getFlag()) != 0;
  bool dataFound = false;
  if (!impedance) {
    eFlags = 0;
    hFlags = 0;
    // Material flag 0 describes E and flag 1 describes H. A scalar flag spreads to the three
    // components; a vector flag is copied up to three components and the rest stay 0, so (1, 0)
    // becomes (1, 0, 0).
    const vTensor<int>* f0 = initializer->getMatFlag(desc, 0, false);
    if (f0 != nullptr && !f0->isEmpty()) {
      if (f0->getOrder() == 0) {
        eFlags = (*f0)[0];
      } else {
        for (int c = 0; c < std::min(3, f0->numComponents()); ++c) eFlags[c] = (*f0)[c];
      }
      dataFound = true;
    }
    const vTensor<int>* f1 = initializer->getMatFlag(desc, 1, false);
    if (f1 != nullptr && !f1->isEmpty()) {
      if (f1->getOrder() == 0) {
        hFlags = (*f1)[0];
      } else {
        for (int c = 0; c < std::min(3, f1->numComponents()); ++c) hFlags[c] = (*f1)[c];
      }
      dataFound = true;
    }
  } else {
    eFlags = 1;
    hFlags = 1;
    // Mode zero has to return before exactOf(): hasImpedanceBCs is false in that mode, so setup()
    // may have built no wave. E keeps the zeros assigned above.
    if (initializer->impedanceWaveFactorMode == iwf_zero) return true;
  }

  if (b_exactLoad || impedance) {
    exactBoundary(exactOf(instant), x, eFlags, hFlags, realValues, imagValues, crdSys, normal,
                  emptyFlags, dataFound || impedance);
    // Component 0, the normal one in the facet frame, is left unflagged even though a value may
    // have been written for it. getEssentialBCValues() skips components with flag 0.
    eFlags[0] = 0;
    hFlags[0] = 0;
    return true;
  }
  // Without a wave the prescribed values are zero, and the flags alone carry the condition.
  zero3(realValues[H]);
  if (complex) zero3(imagValues[H]);
  return true;
}

void EMWaveElliptic_BVP_Manager::exactBoundary(EMHarmonicSln& sln, const std::vector<double>& x,
                                               vTensor<int>& eFlags, vTensor<int>& hFlags,
                                               EllipticValueMap& realValues,
                                               EllipticValueMap& imagValues, int crdSys,
                                               const std::vector<double>& normal,
                                               bool emptyFlags, bool dataFound) {
  const PhyFldC E = EKey(), H = HKey();
  // When nothing marked the components beforehand, the wave is imposed on each of them. Otherwise
  // only the components already marked receive values and the others stay zero.
  if (emptyFlags || !dataFound) {
    eFlags = 1;
    hFlags = 1;
  }
  const bool complex = complexMode() == cm_complex;
  vTensor<double>& eRe = realValues[E];
  vTensor<double>& hRe = realValues[H];
  zero3(eRe);
  zero3(hRe);
  // The pointers stay null outside the complex mode, so the imaginary map gains no entries there.
  // In the two split modes both fields are read from re_.
  vTensor<double>* eIm = nullptr;
  vTensor<double>* hIm = nullptr;
  if (complex) {
    eIm = &imagValues[E];
    hIm = &imagValues[H];
    zero3(*eIm);
    zero3(*hIm);
  }
  sln.evaluate(x, re_, im_, false);
  if (crdSys == 1) {
    // toFacetFrame() builds a single in-plane tangent from two normal components, which does not
    // describe a facet in three dimensions.
    if (spaceDim > 2)
      QB_FATAL("electromagnetic boundary values in the facet frame are available in one and two "
               "dimensions only");
    for (int f = 0; f < 2; ++f) {
      toFacetFrame(re_.values[static_cast<std::size_t>(f)], normal);
      toFacetFrame(im_.values[static_cast<std::size_t>(f)], normal);
    }
  }
  for (int c = 0; c < 3; ++c) {
    if (eFlags[c] != 0) {
      eRe[c] = re_.values[0][c];
      if (eIm != nullptr) (*eIm)[c] = im_.values[0][c];
    }
    if (hFlags[c] != 0) {
      hRe[c] = re_.values[1][c];
      if (hIm != nullptr) (*hIm)[c] = im_.values[1][c];
    }
  }
}

// ------------------------------------------------------------------ boundary values in time

void EMWaveElliptic_BVP_Manager::getEssentialBCValues(
    const GPDescriptor& desc, const GPDescriptor& desc2, const std::vector<double>& x, double t,
    EllipticFlagMap& flags, EllipticValueMap& values, int crdSys, int spare,
    const std::vector<double>& normal, const std::vector<double>& ws, bool homogeneous,
    bool rateHandling) {
  const int n = static_cast<int>(ws.size());
  // With no frequencies there is nothing to sum here, and a homogeneous request needs no harmonic
  // values, so the base class answers both.
  if (n == 0 || homogeneous) {
    Elliptic_BVP_Manager::getEssentialBCValues(desc, desc2, x, t, flags, values, crdSys, spare,
                                               normal, ws, homogeneous, rateHandling);
    return;
  }
  const complexModeT mode = complexMode();
  // The realAll mode belongs to a steady problem and has no harmonic factors, so asking for values
  // at frequencies is an error.
  if (mode == cm_realAll) {
    console() << "complexST\t" << complexName(mode) << "\n";
    QB_FATAL("Invalid optoin");
  }
  const PhyFldC E = EKey(), H = HKey();
  vTensor<double>& eOut = values[E];
  vTensor<double>& hOut = values[H];
  // The loop below adds to these tensors, so they have to start from zero.
  zero3(eOut);
  zero3(hOut);
  // The buffers grow to the largest number of frequencies seen and do not shrink, which lets later
  // points reuse their storage.
  if (static_cast<int>(bcRealShapes_.size()) < n) {
    bcRealShapes_.resize(static_cast<std::size_t>(n));
    bcImagShapes_.resize(static_cast<std::size_t>(n));
  }
  const int first = crdSys == 1 ? 1 : 0;
  for (int k = 0; k < n; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    const double w = ws[kk];
    EllipticValueMap& re = bcRealShapes_[kk];
    EllipticValueMap& im = bcImagShapes_[kk];
    // The position k selects the exact solution, which carries the frequency given to it at
    // set-up. The entries of ws must therefore follow the order of getFrequency(), or the shape
    // and its time factor would belong to different frequencies.
    getEssentialBCShape(desc, desc2, x, flags, re, im, crdSys, spare, normal, k, w, true);
    const double c = std::cos(w * t);
    // The field is the real part of (re + i im) e^(i w t), that is re cos(w t) - im sin(w t). At w
    // t = pi/2 the cosine is 0 and the sine 1, so a complex solution contributes -im.
    const double s = std::sin(w * t);
    // Per field: factor of the real shape and of the imaginary shape.
    double eRe = c, eIm = -s, hRe = c, hIm = -s;
    // In the split modes one field is purely real and the other purely imaginary, and both are
    // stored as real shapes. In cm_real1H, E is the imaginary one, so its shape is multiplied by
    // -sin, and no imaginary shape is read for either field.
    if (mode == cm_real1H) {
      eRe = -s;
      eIm = 0.0;
      hRe = c;
      hIm = 0.0;
    } else if (mode == cm_real2E) {
      eRe = c;
      eIm = 0.0;
      hRe = -s;
      hIm = 0.0;
    }
    const std::array<const PhyFldC*, 2> keys{{&E, &H}};
    const std::array<vTensor<double>*, 2> outs{{&eOut, &hOut}};
    const double fRe[2] = {eRe, hRe};
    const double fIm[2] = {eIm, hIm};
    for (int f = 0; f < 2; ++f) {
      // The shape call rewrites the flags for each frequency, so the marks used here are those of
      // the current one, and on return the caller sees those of the last.
      const vTensor<int>& mark = flags[*keys[static_cast<std::size_t>(f)]];
      vTensor<double>& out = *outs[static_cast<std::size_t>(f)];
      const auto r = re.find(*keys[static_cast<std::size_t>(f)]);
      const auto i = im.find(*keys[static_cast<std::size_t>(f)]);
      for (int comp = first; comp < 3; ++comp) {
        if (mark.isEmpty() || mark[comp] == 0) continue;
        if (r != re.end() && !r->second.isEmpty()) out[comp] += fRe[f] * r->second[comp];
        if (fIm[f] != 0.0 && i != im.end() && !i->second.isEmpty())
          out[comp] += fIm[f] * i->second[comp];
      }
    }
  }
}

// ------------------------------------------------------------------ stability boundary

void EMWaveElliptic_BVP_Manager::getStabilityAnalysisBC(const GPDescriptor&, const GPDescriptor&,
                                                        const std::vector<double>&,
                                                        EllipticFlagMap& flags, int crdSys, int,
                                                        const std::vector<double>& normal) {
  // Sets flags and no values. The classification of the normal decides whether H, E or both are
  // prescribed on the face, and a normal it cannot classify stops the run.
  vTensor<int>& hFlags = flags[HKey()];
  vTensor<int>& eFlags = flags[EKey()];
  zero3(hFlags);
  zero3(eFlags);
  int dim = 0, side = 0;
  bool first = false, second = false;
  if (!classifyStabilityBoundary(normal, dim, side, first, second))
    QB_FATAL("Implement the rest of the function for non-simple cubic entirely one-kind of BC "
             "(for all directions) for one of the faces of a cube stability analysis.");
  if (crdSys != 0 && crdSys != 1) {
    console() << "crdSys\t" << crdSys << "\n";
    QB_FATAL("Invalid crdSys");
  }
  // The three components of a field get the same flag, so the result is the same in the global and
  // the facet frame and crdSys needs only a validity check.
  hFlags = first ? 1 : 0;
  eFlags = second ? 1 : 0;
}

// ------------------------------------------------------------------------------ sources

bool EMWaveElliptic_BVP_Manager::getSourceShape(const GPDescriptor&, const std::vector<double>& x,
                                                std::vector<vTensor<double>>& realSources,
                                                std::vector<vTensor<double>>& imagSources,
                                                int instant, double w) {
  const bool complex = complexMode() == cm_complex;
  if (realSources.size() != 2) realSources.resize(2);
  if (complex && imagSources.size() != 2) imagSources.resize(2);
  // For an exact load the wave supplies its own sources. If it has none, false is returned without
  // writing values, so the caller must not read the lists after a false result.
  if (b_exactLoad) {
    EMHarmonicSln& sln = exactOf(instant);
    if (sln.noSource) return false;
    sln.computeSources(x, re_, im_);
    for (std::size_t f = 0; f < 2; ++f) {
      shape3(realSources[f]);
      realSources[f].assignValues(re_.sources[f]);
      if (complex) {
        shape3(imagSources[f]);
        imagSources[f].assignValues(im_.sources[f]);
      }
    }
    return true;
  }
  for (std::size_t f = 0; f < 2; ++f) {
    zero3(realSources[f]);
    if (complex) zero3(imagSources[f]);
  }
  // Apart from the exact loads, load 10431 is the one with a source here: a real z component of
  // JH. The others return false with the lists set to zero.
  if (initializer->loadNumber != 10431) return false;
  SLLoadProblem problem;
  problem.loadNumber = 10431;
  // The problem and point structures borrow pointers to the record's lists and to x, which stay
  // valid for the duration of the call below.
  problem.loadParameters = &initializer->loadParameters;
  problem.loadFlags = &initializer->loadFlags;
  problem.spaceDim = spaceDim;
  SLLoadPoint point;
  point.x = x.data();
  point.numCoords = static_cast<int>(x.size());
  point.omega = w;
  point.instant = instant;
  SLLoadSource answer;
  slLoadSource(problem, point, answer);
  realSources[1][2] = answer.re;
  return true;
}

bool EMWaveElliptic_BVP_Manager::getSourceValues(const GPDescriptor& desc,
                                                 const std::vector<double>& x, double t,
                                                 std::vector<vTensor<double>>& sources,
                                                 const std::vector<double>& ws) {
  const int n = static_cast<int>(ws.size());
  if (n == 0) return Elliptic_BVP_Manager::getSourceValues(desc, x, t, sources, ws);
  const complexModeT mode = complexMode();
  if (mode == cm_realAll) {
    console() << "initializer->complexST\t" << complexName(mode) << "\n";
    QB_FATAL("Invalid option");
  }
  if (static_cast<int>(srcRealShapes_.size()) < n) {
    srcRealShapes_.resize(static_cast<std::size_t>(n));
    srcImagShapes_.resize(static_cast<std::size_t>(n));
  }
  // The output is sized and cleared at the first frequency that has a source. If none has one, the
  // caller's sources stay untouched and the result is false.
  bool any = false;
  for (int k = 0; k < n; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    const double w = ws[kk];
    std::vector<vTensor<double>>& re = srcRealShapes_[kk];
    std::vector<vTensor<double>>& im = srcImagShapes_[kk];
    if (!getSourceShape(desc, x, re, im, k, w)) continue;
    if (!any) {
      if (sources.size() != 2) sources.resize(2);
      zero3(sources[0]);
      zero3(sources[1]);
      any = true;
    }
    const double c = std::cos(w * t);
    const double s = std::sin(w * t);
    // Factors of the real and imaginary shapes of JE and JH.
    double fRe[2] = {c, c}, fIm[2] = {-s, -s};
    // The pairing is crossed compared with the boundary values: JE takes the factor of H and JH
    // that of E. In Maxwell's equations JE stands beside curl H and JH beside curl E, so each
    // source must be in phase with that curl.
    if (mode == cm_real1H) {
      fRe[0] = c;
      fRe[1] = -s;
      fIm[0] = fIm[1] = 0.0;
    } else if (mode == cm_real2E) {
      fRe[0] = -s;
      fRe[1] = c;
      fIm[0] = fIm[1] = 0.0;
    }
    for (std::size_t f = 0; f < 2; ++f)
      for (int comp = 0; comp < 3; ++comp) {
        sources[f][comp] += fRe[f] * re[f][comp];
        if (fIm[f] != 0.0) sources[f][comp] += fIm[f] * im[f][comp];
      }
  }
  if (!any) return false;
  // The factors are applied once to the finished sum; setup() sets both to 1.
  for (std::size_t f = 0; f < 2; ++f)
    for (int comp = 0; comp < 3; ++comp) sources[f][comp] *= sourceFactors[f];
  return true;
}

// ------------------------------------------------------------------------ exact solution

void EMWaveElliptic_BVP_Manager::getExactSolution(const std::vector<double>& x,
                                                  std::vector<vTensor<double>>& realSlns,
                                                  std::vector<vTensor<double>>& imagSlns,
                                                  int instant, double, bool compact) {
  // A wave built only for impedance boundaries does not solve the whole problem, so it is not
  // offered as an exact solution.
  if (!b_exactLoad) QB_FATAL("Exact solution is not implemented");
  const complexModeT mode = complexMode();
  const std::size_t count = static_cast<std::size_t>(numSlns);
  if (realSlns.size() != count) realSlns.resize(count);
  if (mode != cm_realAll && imagSlns.size() != count) imagSlns.resize(count);
  exactOf(instant).evaluate(x, re_, im_, false);

  // Field f (0 E, 1 H) of the evaluation into the list at the field's position.
  auto put = [&](const vTensor<double>& from, int f, std::vector<vTensor<double>>& list) {
    // A field without a position is dropped, which covers E when it is computed from H. In the
    // compact form the active components are packed in order: with active list {2}, (0, 0, 7)
    // becomes (7).
    const int pos = f == 0 ? indexE : indexH;
    if (pos < 0) return;
    vTensor<double>& to = list[static_cast<std::size_t>(pos)];
    if (!compact) {
      shapeVector(to, 3);
      to.assignValues(from);
      return;
    }
    const std::vector<int>& active = f == 0 ? eCompIndices : hCompIndices;
    shapeVector(to, static_cast<int>(active.size()));
    for (std::size_t i = 0; i < active.size(); ++i)
      to[static_cast<int>(i)] = from[active[i]];
  };
  switch (mode) {
    case cm_complex:
      put(re_.values[1], 1, realSlns);
      put(im_.values[1], 1, imagSlns);
      if (b_solveE) {
        put(re_.values[0], 0, realSlns);
        put(im_.values[0], 0, imagSlns);
      }
      break;
    case cm_realAll:
      put(re_.values[1], 1, realSlns);
      if (b_solveE) put(re_.values[0], 0, realSlns);
      break;
    // E comes from re_ but goes to the imaginary list, in agreement with its kind of 1 from
    // setup(). The next case does the same for H.
    case cm_real1H:
      put(re_.values[1], 1, realSlns);
      if (b_solveE) put(re_.values[0], 0, imagSlns);
      break;
    case cm_real2E:
      if (b_solveE) put(re_.values[0], 0, realSlns);
      put(re_.values[1], 1, imagSlns);
      break;
  }
}

void EMWaveElliptic_BVP_Manager::computeExactSolutions(const std::vector<double>& x, double t,
                                                       std::vector<vTensor<double>>& values,
                                                       std::vector<vTensor<double>>& rates,
                                                       const std::vector<double>& ws,
                                                       bool compact) {
  // WaveHoltz works with harmonics, which a realAll solution does not have.
  if (pdeSlnMode == pdet_WaveHoltz && complexMode() == cm_realAll)
    QB_FATAL("Invalid complexST");
  // The exact solution places each part so that Re cos - Im sin is the field in every mode.
  Elliptic_BVP_Manager::computeExactSolutions(x, t, values, rates, ws, compact);
}

bool EMWaveElliptic_BVP_Manager::getBarEndEssentialFlags(bool& leftFlag, bool& rightFlag,
                                                         double& leftNumber,
                                                         double& rightNumber) {
  // Both ends of a bar are reduced to the z component of H: whether it is prescribed and with what
  // number. An end without a value for H reports 0.
  EllipticFlagMap flags[2];
  EllipticValueMap re[2];
  barEndShapes(flags, re);
  bool* flagOut[2] = {&leftFlag, &rightFlag};
  double* numberOut[2] = {&leftNumber, &rightNumber};
  for (int e = 0; e < 2; ++e) {
    *flagOut[e] = flags[e][HKey()][2] == 1;
    const vTensor<double>& h = re[e][HKey()];
    *numberOut[e] = h.isEmpty() ? 0.0 : h[2];
  }
  return true;
}

// ---------------------------------------------------------------- grid and bookkeeping

void EMWaveElliptic_BVP_Manager::getInitialFieldsFromGrid(const PP_PtData& gridPoint,
                                                          bool zeroFields,
                                                          const PP_FldPosMap& gridMaps,
                                                          EllipticValueMap& out) {
  vTensor<double>& E = out[EKey()];
  vTensor<double>& H = out[HKey()];
  // Both fields start at zero, so inactive components, and a field that is not read from the grid,
  // end up as zero.
  zero3(E);
  zero3(H);
  if (zeroFields) return;
  // A missing field gives -1 and is reported by tensorsOf() only if its data is really needed, so
  // a grid without E is accepted when E is not solved.
  auto positionOf = [&](const PhyFldC& key) {
    const auto found = gridMaps.phyName2Pos.find(key);
    return found == gridMaps.phyName2Pos.end() ? -1 : found->second;
  };
  auto tensorsOf = [&](int pos, const char* what) -> const std::vector<vTensor<double>>& {
    if (pos < 0 || pos >= static_cast<int>(gridPoint.rawTensorsAll.size()))
      QB_FATAL(std::string("the spatial grid does not hold the ") + what);
    return gridPoint.rawTensorsAll[static_cast<std::size_t>(pos)];
  };
  auto valueOf = [&](int pos, const char* what) -> const vTensor<double>& {
    const std::vector<vTensor<double>>& list = tensorsOf(pos, what);
    if (list.empty() || list[Val].isEmpty())
      QB_FATAL(std::string("the spatial grid point holds no value of the ") + what);
    return list[Val];
  };
  const int posE = positionOf(EGridKey());
  const int posH = positionOf(HGridKey());
  // This is the reverse of the compact form: entry i of the grid value goes to component
  // active[i]. With active list {2}, (7) becomes (0, 0, 7).
  auto copyActive = [](const vTensor<double>& from, const std::vector<int>& active,
                       vTensor<double>& to) {
    const int n = std::min(static_cast<int>(active.size()), from.numComponents());
    for (int i = 0; i < n; ++i) to[active[static_cast<std::size_t>(i)]] = from[i];
  };
  const complexModeT mode = complexMode();
  // The grid holds a single field in the split modes. Leaving the other at zero agrees with its
  // factor -sin(w t), which is 0 at t = 0.
  if (mode == cm_real1H) {
    copyActive(valueOf(posH, "electromagnetic H"), hCompIndices, H);
    return;
  }
  if (mode == cm_real2E) {
    copyActive(valueOf(posE, "electromagnetic E"), eCompIndices, E);
    return;
  }
  if (b_solveE) {
    copyActive(valueOf(posE, "electromagnetic E"), eCompIndices, E);
  } else if (!b_multiDescriptors) {
    // The rebuild of E relies on H having a z component alone, for which curl H = (dHz/dy,
    // -dHz/dx, 0). A gradient (2, 3) thus gives (3, -2, 0) before the source and the factor are
    // applied.
    if (EHoption != 1) QB_FATAL("(EHoptionsBrief != Hz)");
    const std::vector<vTensor<double>>& hList = tensorsOf(posH, "electromagnetic H");
    if (static_cast<int>(hList.size()) <= DX || hList[DX].isEmpty())
      QB_FATAL("the spatial grid point holds no gradient of the electromagnetic H");
    const vTensor<double>& g = hList[DX];
    if (g.getOrder() == 2) {
      // In one dimension there is no y derivative, so E[0] gets no curl contribution.
      if (spaceDim > 1) E[0] = g(0, 1);
      E[1] = -g(0, 0);
    } else {
      if (spaceDim > 1) E[0] = g[1];
      E[1] = -g[0];
    }
    if (analysisType != at_StabilityEigen) {
      // The source is added as its real shape at instant 0 without a time factor, which is right
      // for a steady solution alone.
      if (pdeSlnMode != pdet_SteadyState)
        QB_FATAL("Only valid mode with steady state solution (pdeSlnMode != pdet_SteadyState)");
      pointX_.resize(static_cast<std::size_t>(gridPoint.X.extent(0)));
      for (std::size_t i = 0; i < pointX_.size(); ++i) pointX_[i] = gridPoint.X(static_cast<int>(i));
      GPDescriptor desc;
      desc.setFlag(1);
      if (getSourceShape(desc, pointX_, pointJRe_, pointJIm_, 0, 0.0))
        for (int c = 0; c < 3; ++c) E[c] += pointJRe_[0][c];
    }
    // The factor multiplies the sum of curl H and the source, so it has to come last. With a
    // conductivity of 4 and no source, (3, -2, 0) becomes (0.75, -0.5, 0).
    for (int c = 0; c < 3; ++c) E[c] *= eFromCurlHFactor;
  }
  copyActive(valueOf(posH, "electromagnetic H"), hCompIndices, H);
}

void EMWaveElliptic_BVP_Manager::getRenderFields(std::vector<PhyFldC>& fields) {
  const complexModeT mode = complexMode();
  fields.clear();
  if (mode == cm_real1H) {
    fields.push_back(HGridKey());
    return;
  }
  if (mode == cm_real2E) {
    fields.push_back(EGridKey());
    return;
  }
  // The list follows the solution positions: filling it with H and then overwriting the entry of E
  // gives E, H when both are solved and H alone otherwise.
  fields.assign(static_cast<std::size_t>(numSlns), HGridKey());
  if (b_solveE) fields[static_cast<std::size_t>(indexE)] = EGridKey();
}

bool EMWaveElliptic_BVP_Manager::Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(
    SpatialPt&, std::vector<vTensor<double>>& tensors, int analysisTypeIn) {
  if (analysisTypeIn == 5) QB_FATAL("Implement this option");
  const complexModeT mode = complexMode();
  // The tensors are sized for the compact form, with one entry per active component, and a split
  // mode has just the field that getRenderFields() lists. This method assigns no values itself and
  // returns false.
  if (mode == cm_real1H || mode == cm_real2E) {
    tensors.resize(1);
    shapeVector(tensors[0], mode == cm_real1H ? numHComps : numEComps);
    return false;
  }
  tensors.resize(static_cast<std::size_t>(numSlns));
  shapeVector(tensors[static_cast<std::size_t>(indexH)], numHComps);
  if (b_solveE) shapeVector(tensors[static_cast<std::size_t>(indexE)], numEComps);
  return false;
}

void EMWaveElliptic_BVP_Manager::getLoadLists(std::vector<int>& slnIndices,
                                              std::vector<int>& partIndices,
                                              std::vector<int>& compTs) {
  // The three lists run in parallel, one position describing one request. They stay empty when E
  // is solved; otherwise they ask for the DX entry of H, without which getInitialFieldsFromGrid()
  // stops when it rebuilds E.
  slnIndices.clear();
  partIndices.clear();
  compTs.clear();
  if (b_solveE) return;
  // The grid keeps the gradient of H, from which E is computed.
  slnIndices.push_back(indexH);
  partIndices.push_back(0);
  compTs.push_back(DX);
}

}  // namespace qb
