/*
 * Turns the shapes a physics supplies per frequency into boundary values, sources and exact
 * solutions at a time, and decides which real and imaginary solution parts are solved for and
 * sampled on the grid. initializeBVP must run first: it fixes the mode, calls setup(), numbers the
 * parts and registers their keys for the later methods. With frequencies, a value is the sum of Re
 * cos(wt) - Im sin(wt) and a rate is its time derivative; a steady state uses one shape without
 * frequency. Scratch shapes and cached factors are members, so point evaluations change the
 * object.
 */
#include "elliptic/ellipticbvpmanager.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "elliptic/emellipticbvpmanager.h"
#include "elliptic/slellipticbvpmanager.h"
#include "functions/joinshapes.h"
#include "functions/startupfiles.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/ppgrid.h"
#include "postprocess/simplextensorfield.h"
#include "postprocess/tensorextraction.h"

namespace qb {

namespace {

// The load numbers just below the encoded ones give every dimension one code.
constexpr int kStabilityAllCode0 = START_LOAD_NUMBER_STABILITY - 1;
constexpr int kStabilityAllCode4 = START_LOAD_NUMBER_STABILITY - 2;
constexpr int kStabilityAllCode8 = START_LOAD_NUMBER_STABILITY - 3;

bool isUnset(const PhyFldC& field) { return field.phyF == pf_None; }

std::string fieldText(const PhyFldC& field) {
  std::ostringstream text;
  text << field;
  return text.str();
}

std::string complexName(complexModeT mode) {
  std::string text;
  getName(mode, text);
  return text;
}

// An empty value tensor of a flagged field takes the flag tensor's order, storage and dimensions,
// with every component 0.
void shapeLikeFlags(const vTensor<int>& flags, vTensor<double>& value) {
  // A value that already has a shape is not touched, so its unflagged components keep what the
  // caller stored there.
  if (!value.isEmpty()) return;
  value.setOrderType(flags.getOrder(), flags.tensorType);
  value.setDimensions(flags.data->getDimensions());
  value = 0.0;
}

// Flags {1, 0} on the value {5, 7} give {0, 7}: only the components that the boundary condition
// prescribes are cleared, and the others are left to the caller.
void zeroMarked(const vTensor<int>& flags, vTensor<double>& value) {
  const int n = flags.numComponents();
  for (int c = 0; c < n; ++c)
    if (flags[c] != 0) value[c] = 0.0;
}

// Zeroes every tensor of the scratch maps and lists, keeping their storage, so that a shape left
// from an earlier point never takes part.
void zeroAll(EllipticValueMap& map) {
  for (auto& entry : map)
    if (!entry.second.isEmpty()) entry.second = 0.0;
}
void zeroAll(std::vector<vTensor<double>>& list) {
  for (vTensor<double>& t : list)
    if (!t.isEmpty()) t = 0.0;
}

// target += factor * term; an empty target becomes factor * term.
void addScaledTerm(vTensor<double>& target, const vTensor<double>& term, double factor) {
  if (target.isEmpty()) {
    target.setScaled(term, factor);
    return;
  }
  if (!target.sameShape(term)) QB_FATAL("sameShape(dat1) == false for operator+=!");
  const int n = target.numComponents();
  for (int c = 0; c < n; ++c) target[c] += factor * term[c];
}

void scaleComponents(vTensor<double>& t, double factor) {
  const int n = t.numComponents();
  for (int c = 0; c < n; ++c) t[c] *= factor;
}

}  // namespace

// -------------------------------------------------------------------------- construction

Elliptic_BVP_Manager::Elliptic_BVP_Manager() {
  // A manager contributes no post-processing groups of its own.
  posInstants = -1;
  posFinalMinusV0 = -1;
  posTimeInt = -1;
  posTimeIntMinusV0 = -1;
  posTimeIntMinusFinal = -1;
  numGroups = -1;
}

Elliptic_BVP_Manager::~Elliptic_BVP_Manager() = default;

std::unique_ptr<Elliptic_BVP_Manager> createEllipticBVPManager(physicsT type) {
  if (type == pt_SL) return std::make_unique<SLWaveElliptic_BVP_Manager>();
  if (type == pt_EM) return std::make_unique<EMWaveElliptic_BVP_Manager>();
  std::string name;
  physicsTName(type, name);
  console() << "ftIn\t" << name << "\n";
  QB_FATAL("Invalid formulation type");
}

// -------------------------------------------------------------------------- initializeBVP

void Elliptic_BVP_Manager::initializeBVP(Elliptic_BVP_Manager_EssentialSetupData* setupData,
                                         int spaceDimIn, WaveHoltzOtherPDEConfig* config,
                                         bool sampleRates, PP_FldPosMap& maps,
                                         PP_CompTypes4FldPos& setting, std::vector<PhyFldC>& keys,
                                         int analysisTypeIn) {
  // Both pointers are kept without ownership, and later steps write corrected settings back
  // through them (complexST, projType, the rate factor, the load number). The two records must
  // outlive the manager's use, and the caller sees the changes.
  QB_CHECK(setupData != nullptr, "an elliptic manager needs its set-up data");
  initializer = setupData;
  analysisType = analysisTypeIn;
  whoPDEConf = config;

  // An eigenvalue analysis runs without projection. Outside WaveHoltz mode it is accepted only for
  // an all-real solution; any other complexST stops here.
  if (analysisType == at_StabilityEigen || analysisType == at_NaturalMode) {
    if (config != nullptr) {
      config->projType = proj_NoProjection;
      if (config->pdeSlnMode != pdet_WaveHoltz && initializer->complexST != cm_realAll)
        QB_FATAL("Open WaveHoltzOtherPDEConfig text config file and change pdeSlnMode to "
                 "pdet_WaveHoltz so that the stability analysis works file.");
    }
  }

  spaceDim = spaceDimIn;
  if (config != nullptr) {
    pdeSlnMode = config->pdeSlnMode;
    b_factor4Residual_DT = config->b_factor4Residual_DT;
    useOnlyU = config->useOnlyU;
    if (!useOnlyU && initializer->complexST != cm_complex) {
      startupFileStream(StartupFile::EllipticSolverWarnings)
          << "useOnlyU is false, that means both u, v (SL) and E, H (EM) should be input "
             "unknowns. Accordingly complexST must be pcst_complex\n"
          << "Current value of initializer->complexST = " << complexName(initializer->complexST)
          << " and is changed to complex.\n\n";
      initializer->complexST = cm_complex;
    }
    // These two tests see the complexST that the useOnlyU step may just have changed, so the order
    // matters. A complex solution that keeps its imaginary parts needs the rate factor, and the
    // run stops until the PDE configuration supplies it.
    if (initializer->complexST == cm_complex && mustMaintainImaginaryParts4IC &&
        !b_factor4Residual_DT) {
      console() << "For complex solution the factor of DUDTs (rate quantities must be > 0). For "
                   "this open WaveHoltzOtherPDEConfig text config file and enter a > 0 value for "
                   "factor4Residual_DT\n";
      b_factor4Residual_DT = true;
      config->b_factor4Residual_DT = true;
      config->factor4Residual_DT = 1.0;
      QB_FATAL("To ensure the right DT value is set, we exist rather than overwrite the value. "
               "Change factor4Residual_DT in PDE config.");
    }
    // The opposite case is corrected instead of refused: without kept imaginary parts the rate
    // factor has no use, so it is cleared here and in the configuration, and both agree
    // afterwards.
    if (initializer->complexST == cm_complex && !mustMaintainImaginaryParts4IC &&
        b_factor4Residual_DT) {
      startupFileStream(StartupFile::EllipticSolverWarnings)
          << "For WaveHoltz problem mustMaintainImaginaryParts4IC is false (like EM) and "
             "b_factor4Residual_DT is true, but DT quantities are not used to form residuals.\n"
             "As a result, b_factor4Residual_DT and factor4Residual_DT are set to false / 0.\n";
      b_factor4Residual_DT = false;
      config->b_factor4Residual_DT = false;
      config->factor4Residual_DT = 0.0;
    }
  }

  // The steps below read slns, the rate maps and sourceFactors, so these must be complete when
  // setup() returns; the mode flags are already set and can be read inside it.
  setup();

  // A physics may fill either map and the other is derived: A -> B in one gives B -> A in the
  // other. If both are filled, fldToRateFld wins and rateFldToFld is rebuilt from it.
  if (!fldToRateFld.empty()) {
    rateFldToFld.clear();
    for (const auto& entry : fldToRateFld) rateFldToFld.insert_or_assign(entry.second, entry.first);
  } else {
    for (const auto& entry : rateFldToFld) fldToRateFld.insert_or_assign(entry.second, entry.first);
  }

  if (numSourceFlds == 0) numSourceFlds = static_cast<int>(sourceFactors.size());
  // The lists are refilled by push_back, so initializing the same manager again would double them
  // without this.
  for (std::vector<int>& list : slnsByKind) list.clear();
  numSlns = static_cast<int>(slns.size());

  for (int si = 0; si < numSlns; ++si) {
    EllipticBVPSln& sln = slns[static_cast<std::size_t>(si)];
    const PhyFldC& real = sln.femFld[ri_real];
    if (isUnset(real)) QB_FATAL("slns[si].femFld[ri_real].phyF should have been provided");
    // Slots ri_real and ri_imag hold the fields the solver uses, slots 2 and 3 the fields sampled
    // on the grid for the same two parts. Defaults are derived from the real field, which must
    // then be a plain value (Val); a solution with every slot given skips that check.
    const bool needsDefault = isUnset(sln.femFld[2]) || isUnset(sln.femFld[3]) ||
                              isUnset(sln.femFld[ri_imag]);
    if (needsDefault && real.cT != Val) QB_FATAL("(slns[si].femFld[ri_real].cT != ctVal)");
    // By default both parts sample the real field, the first as its value (flag 0) and the second
    // as its time rate (flag 1).
    if (isUnset(sln.femFld[2])) {
      sln.femFld[2] = real;
      sln.sampleDtFlag[0] = 0;
    }
    if (isUnset(sln.femFld[3])) {
      sln.femFld[3] = real;
      sln.sampleDtFlag[1] = 1;
    }
    // The imaginary part without a field of its own is carried as the real part's rate.
    if (isUnset(sln.femFld[ri_imag])) sln.femFld[ri_imag] = PhyFldC(real.phyF, DT);
  }

  // m numbers the grid components: all real parts first, then the imaginary ones, so gridSubInd is
  // the part's index in sampledComps. femComps is a leading piece of sampledComps or equal to it,
  // and the exact-solution methods rely on that when they cut at the solved count.
  femComps.clear();
  sampledComps.clear();
  int m = 0;
  // Kind 0 has a real part, 1 an imaginary part, 2 both. Kinds {2, 0, 1} give real indices 0, 1,
  // -1; with rates sampled, the imaginary ones become 2, -1, 3. An index of -1 marks a part
  // without a grid component.
  if (pdeSlnMode == pdet_WaveHoltz) {
    for (int si = 0; si < numSlns; ++si) {
      EllipticBVPSln& sln = slns[static_cast<std::size_t>(si)];
      QB_CHECK(sln.kind >= 0 && sln.kind <= 2,
               "a solution field has kind " + std::to_string(sln.kind) + "; kinds are 0, 1, 2");
      if (sln.kind == 0 || sln.kind == 2) {
        sln.gridSubInd[0] = m++;
        femComps.emplace_back(si, ri_real);
      } else {
        sln.gridSubInd[0] = -1;
      }
      slnsByKind[sln.kind].push_back(si);
    }
    sampledComps = femComps;
    // Rates may be sampled without being solved for. With sampleRates alone, the imaginary parts
    // go into sampledComps but not into femComps.
    const bool F = sampleRates || mustMaintainImaginaryParts4IC;
    for (int si = 0; si < numSlns; ++si) {
      EllipticBVPSln& sln = slns[static_cast<std::size_t>(si)];
      if (sln.kind == 0) {
        sln.gridSubInd[1] = -1;
        continue;
      }
      if (mustMaintainImaginaryParts4IC) femComps.emplace_back(si, ri_imag);
      if (F) {
        sampledComps.emplace_back(si, ri_imag);
        sln.gridSubInd[1] = m++;
      } else {
        sln.gridSubInd[1] = -1;
      }
    }
  } else if (pdeSlnMode == pdet_SteadyState) {
    // In a steady state every solution gets the same kind, whatever it had before. C asks for
    // imaginary parts as unknowns; F also samples them when the residual or the caller needs
    // rates. Two solutions with C false and F true give 2 solved and 4 sampled components, with
    // indices 0, 1 and 2, 3.
    const bool C = mustMaintainImaginaryParts4IC && !useOnlyU;
    const bool F = C || b_factor4Residual_DT || sampleRates;
    initializer->complexST = C ? cm_complex : cm_realAll;
    for (int si = 0; si < numSlns; ++si) {
      EllipticBVPSln& sln = slns[static_cast<std::size_t>(si)];
      sln.kind = C ? 2 : 0;
      sln.gridSubInd[0] = m++;
      femComps.emplace_back(si, ri_real);
      slnsByKind[sln.kind].push_back(si);
    }
    sampledComps = femComps;
    for (int si = 0; si < numSlns; ++si) {
      EllipticBVPSln& sln = slns[static_cast<std::size_t>(si)];
      if (C) femComps.emplace_back(si, ri_imag);
      if (F) {
        sampledComps.emplace_back(si, ri_imag);
        sln.gridSubInd[1] = m++;
      } else {
        sln.gridSubInd[1] = -1;
      }
    }
  } else {
    console() << "pdeSlnMode\n" << static_cast<int>(pdeSlnMode) << "\n";
    QB_FATAL("Invalid pdeSlnMode");
  }

  numFemComps = static_cast<int>(femComps.size());
  numSampledComps = static_cast<int>(sampledComps.size());
  integrandRowSizes = {numSampledComps};
  spatialRowSizes = {numSampledComps};
  // sampledKeys runs in the order of sampledComps; fillSampled uses the same index for the key and
  // the result entry.
  sampledKeys.clear();
  for (const auto& comp : sampledComps) {
    const EllipticBVPSln& sln = slns[static_cast<std::size_t>(comp.first)];
    sampledKeys.emplace_back(sln.femFld[2 + comp.second], sln.sampleDtFlag[comp.second]);
  }

  // Registration needs the finished sampledComps. The load number is decoded once spaceDim and
  // analysisType are known, and the ready flag is set last, so a fatal stop leaves it as it was.
  registerGridComponents(true, maps, setting, keys);
  decodeStabilityLoadNumber();
  setInitialized(true);
}

bool Elliptic_BVP_Manager::needsExactSolution() const {
  if (analysisType == at_StabilityEigen || analysisType == at_NaturalMode) return false;
  return hasExactSolution();
}

// -------------------------------------------------------------------------- stability loads

bool Elliptic_BVP_Manager::decodeStabilityLoadNumber() {
  // Each space dimension has one decimal digit, dimension 0 the lowest. In 2-D a remainder of 84
  // gives the codes 4 and 8 and leaves a = 0, a valid load; 184 leaves a = 1 and is not a
  // stability load. With no initializer the load counts as 0.
  const int dim = std::max(spaceDim, 0);
  stabilityBCCodes.assign(static_cast<std::size_t>(dim), 0);
  const int load = initializer != nullptr ? initializer->loadNumber : 0;
  isStabilityLoad = false;
  if (load == kStabilityAllCode0 || load == kStabilityAllCode4 || load == kStabilityAllCode8) {
    const int code = load == kStabilityAllCode0 ? 0 : (load == kStabilityAllCode4 ? 4 : 8);
    std::fill(stabilityBCCodes.begin(), stabilityBCCodes.end(), code);
    isStabilityLoad = true;
  } else if (load >= START_LOAD_NUMBER_STABILITY) {
    int a = load % START_LOAD_NUMBER_STABILITY;
    for (int i = 0; i < dim; ++i) {
      stabilityBCCodes[static_cast<std::size_t>(i)] = a % 10;
      a /= 10;
    }
    isStabilityLoad = (a == 0);
  }
  // A stability analysis cannot go on without boundary codes, so a wrong number falls back to code
  // 0 in every dimension. The corrected number is stored too, so decoding it again gives the same
  // result. Digits already written above are overwritten.
  if (!isStabilityLoad && analysisType == at_StabilityEigen) {
    startupFileStream(StartupFile::EllipticSolverWarnings)
        << "Stability analysis is being done and incorrect load number is entered.\nCurrent load "
           "number = "
        << load << "\n"
        << "All side essential BC corresponding to loadNumber = (START_LOAD_NUMBER_STABILITY - "
           "1) = "
        << kStabilityAllCode0 << " is used.\n";
    isStabilityLoad = true;
    if (initializer != nullptr) initializer->loadNumber = kStabilityAllCode0;
    std::fill(stabilityBCCodes.begin(), stabilityBCCodes.end(), 0);
  }
  return isStabilityLoad;
}

bool Elliptic_BVP_Manager::classifyStabilityBoundary(const std::vector<double>& normal, int& dim,
                                                     int& side, bool& firstFlag,
                                                     bool& secondFlag) const {
  // When the result is false, firstFlag and secondFlag keep the caller's values, though dim and
  // side may have been reset to -1 and -2.
  if (!isStabilityLoad) return false;
  dim = -1;
  side = -2;
  const int n = std::min(spaceDim, static_cast<int>(normal.size()));
  // Only a facet nearly normal to an axis counts. A unit normal (0.6, 0.8) matches neither bound
  // and ends as false; (-1, 0) gives dim 0 and side -1.
  for (int i = 0; i < n; ++i) {
    const double c = normal[static_cast<std::size_t>(i)];
    if (c > 0.99) {
      dim = i;
      side = 1;
      break;
    }
    if (c < -0.99) {
      dim = i;
      side = -1;
      break;
    }
  }
  if (dim < 0 || dim >= static_cast<int>(stabilityBCCodes.size())) return false;
  // From here side is 1 or -1, so plus and minus are opposites. Code 2 sets both flags on the plus
  // side and only the first on the minus side; code 1 sets the first on the minus side and the
  // second on the plus side. Digit 9 has no meaning and is fatal.
  const int code = stabilityBCCodes[static_cast<std::size_t>(dim)];
  const bool plus = side == 1;
  const bool minus = side == -1;
  switch (code) {
  case 0: firstFlag = true; secondFlag = false; break;
  case 1: firstFlag = minus; secondFlag = plus; break;
  case 2: firstFlag = true; secondFlag = plus; break;
  case 3: firstFlag = plus; secondFlag = minus; break;
  case 4: firstFlag = false; secondFlag = true; break;
  case 5: firstFlag = plus; secondFlag = true; break;
  case 6: firstFlag = true; secondFlag = minus; break;
  case 7: firstFlag = minus; secondFlag = true; break;
  case 8: firstFlag = true; secondFlag = true; break;
  default:
    console() << "flg\t" << code << "\n";
    QB_FATAL("Invalid flg");
  }
  return true;
}

// -------------------------------------------------------------------------- component keys

void Elliptic_BVP_Manager::getComponentKeys(bool sampled, std::vector<PhyFldC>& keys,
                                            std::vector<int>& compTypes) const {
  // keys and compTypes run in parallel and may repeat a field: with the default sampling, a
  // solution with both parts appears once with type 0 and once with type 1.
  const auto& comps = sampled ? sampledComps : femComps;
  keys.clear();
  compTypes.clear();
  for (const auto& comp : comps) {
    const EllipticBVPSln& sln = slns[static_cast<std::size_t>(comp.first)];
    keys.push_back(sln.femFld[2 + comp.second]);
    compTypes.push_back(sln.sampleDtFlag[comp.second]);
  }
}

void Elliptic_BVP_Manager::getDistinctComponentKeys(bool sampled,
                                                    std::vector<PhyFldC>& keys) const {
  // keys is appended to, so the caller clears it. For all = A, B, A, B the result is A, B in order
  // of first appearance.
  std::vector<PhyFldC> all;
  std::vector<int> types;
  getComponentKeys(sampled, all, types);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i == 0 || std::find(keys.begin(), keys.end(), all[i]) == keys.end()) keys.push_back(all[i]);
  }
}

void Elliptic_BVP_Manager::registerGridComponents(bool sampled, PP_FldPosMap& maps,
                                                  PP_CompTypes4FldPos& setting,
                                                  std::vector<PhyFldC>& keys) const {
  if (setting.fldPosMap == nullptr) setting.fldPosMap = &maps;
  keys.clear();
  getDistinctComponentKeys(sampled, keys);
  // Taken once before the loop, so new positions follow the names already registered: with 3 names
  // present, two new keys get 3 and 4.
  const int base = static_cast<int>(maps.phyName2Pos.size());
  for (std::size_t j = 0; j < keys.size(); ++j) {
    const PhyFldC& key = keys[j];
    const int position = base + static_cast<int>(j);
    // A key that had a position loses it in both maps.
    auto old = maps.phyName2Pos.find(key);
    if (old != maps.phyName2Pos.end()) {
      auto back = maps.pos2phyName.find(old->second);
      if (back != maps.pos2phyName.end() && back->second == key) maps.pos2phyName.erase(back);
    }
    maps.phyName2Pos.insert_or_assign(key, position);
    maps.pos2phyName.insert_or_assign(position, key);
  }
  // Value and rate of one field share a position and differ in type, so every pair is requested
  // here, not just the distinct fields.
  std::vector<PhyFldC> all;
  std::vector<int> types;
  getComponentKeys(sampled, all, types);
  for (std::size_t i = 0; i < all.size(); ++i) setting.addRequest(all[i], types[i]);
}

void Elliptic_BVP_Manager::bindGridPositions(TensorFieldMap& gridMap, PP_FldPosMap& maps,
                                             PP_CompTypes4FldPos& setting, int group, int phyi) {
  // Unlike registerGridComponents, which hands out new positions, this ties the solver's fields to
  // tensors the grid already holds. It uses slots ri_real and ri_imag, not the sampled slots 2 and
  // 3.
  setting.fldPosMap = &maps;
  std::vector<int> loadSlns, loadParts, loadTypes;
  getLoadLists(loadSlns, loadParts, loadTypes);
  QB_CHECK(loadSlns.size() == loadParts.size() && loadSlns.size() == loadTypes.size(),
           "the load lists of an elliptic manager differ in length");

  // Gives -1 when any level of the table is missing, so that bind can print the whole lookup
  // before it stops.
  auto positionOf = [&](int s) {
    if (phyi < 0 || phyi >= static_cast<int>(gridMap.physicsTensorsPos.size())) return -1;
    const PositionGroupTable& table = gridMap.physicsTensorsPos[static_cast<std::size_t>(phyi)];
    if (!table.hasCell(group, 0)) return -1;
    const TensorPositionTable& cell =
        table.groups[static_cast<std::size_t>(group)][0];
    if (cell.positions.empty() || s >= static_cast<int>(cell.positions[0].size())) return -1;
    return cell.positions[0][static_cast<std::size_t>(s)];
  };
  // A part needs a grid index from initializeBVP and an existing tensor in the grid; lacking
  // either is fatal. A load part that is also a solved part just writes the same pair again.
  auto bind = [&](int si, int ri) {
    QB_CHECK(si >= 0 && si < numSlns && (ri == ri_real || ri == ri_imag),
             "an elliptic manager has no solution part (" + std::to_string(si) + ", " +
                 std::to_string(ri) + ")");
    const EllipticBVPSln& sln = slns[static_cast<std::size_t>(si)];
    const int s = sln.gridSubInd[ri];
    if (s < 0) QB_FATAL("(subind1 < 0), must be >= 0");
    const int p = positionOf(s);
    if (p < 0) {
      std::string groupName;
      getName(static_cast<LAOutputFieldType>(group), groupName);
      console() << "phyi\t" << phyi << "\n"
                << "grp\t" << groupName << "\n"
                << "phyi\t" << phyi << "\n"
                << "subGroupIndex\t" << 0 << "\n"
                << "tenind0\t" << 0 << "\n"
                << "tenind1\t" << s << "\n"
                << "pos\t" << p << "\n";
      QB_FATAL("Tensor field is not computed in the grid ahead of time");
    }
    const PhyFldC& field = sln.femFld[ri];
    maps.pos2phyName.insert_or_assign(p, field);
    maps.phyName2Pos.insert_or_assign(field, p);
  };
  for (const auto& comp : femComps) bind(comp.first, comp.second);
  for (std::size_t i = 0; i < loadSlns.size(); ++i) bind(loadSlns[i], loadParts[i]);
  for (const auto& comp : femComps)
    setting.addRequest(slns[static_cast<std::size_t>(comp.first)].femFld[comp.second], Val);
  for (std::size_t i = 0; i < loadSlns.size(); ++i)
    setting.addRequest(slns[static_cast<std::size_t>(loadSlns[i])].femFld[loadParts[i]],
                       loadTypes[i]);
}

// -------------------------------------------------------------------------- boundary values

void Elliptic_BVP_Manager::getEssentialBCValues(const GPDescriptor& desc,
                                                const GPDescriptor& desc2,
                                                const std::vector<double>& x, double t,
                                                EllipticFlagMap& flags, EllipticValueMap& values,
                                                int crdSys, int spare,
                                                const std::vector<double>& normal,
                                                const std::vector<double>& ws, bool homogeneous,
                                                bool rateHandling) {
  // With frequencies, the values are summed over ws and the method returns inside this branch.
  // Otherwise one shape without frequency is scaled in time, or a stability analysis sets only
  // flags, and the last step may overwrite values with zeros. A homogeneous request takes the
  // second way even when ws is not empty.
  const int n = static_cast<int>(ws.size());
  const bool complexParts = initializer->complexST != cm_realAll;
  if (n > 0 && !homogeneous) {
    if (static_cast<int>(bcRealShapes_.size()) < n) {
      bcRealShapes_.resize(static_cast<std::size_t>(n));
      bcImagShapes_.resize(static_cast<std::size_t>(n));
    }
    formTimeFactors(ws, t);
    for (int k = 0; k < n; ++k) {
      EllipticValueMap& re = bcRealShapes_[static_cast<std::size_t>(k)];
      EllipticValueMap& im = bcImagShapes_[static_cast<std::size_t>(k)];
      zeroAll(re);
      zeroAll(im);
      const double w = ws[static_cast<std::size_t>(k)];
      getEssentialBCShape(desc, desc2, x, flags, re, im, crdSys, spare, normal, k, w,
                          !rateHandling);
    }
    for (auto& entry : flags) {
      const PhyFldC& K = entry.first;
      const vTensor<int>& mark = entry.second;
      if (mark.isEmpty()) continue;
      const bool rate = rateHandling && rateFldToFld.find(K) != rateFldToFld.end();
      vTensor<double>& value = values[K];
      // The sum below only adds, so flagged components must start at 0; unflagged ones keep the
      // caller's value.
      shapeLikeFlags(mark, value);
      zeroMarked(mark, value);
      const int nc = mark.numComponents();
      // Frequency 0 decides whether the field has a real shape. If it does, each other frequency
      // must supply one too; if not, the real sum is left out.
      if (bcRealShapes_[0].find(K) != bcRealShapes_[0].end()) {
        for (int k = 0; k < n; ++k) {
          const auto it = bcRealShapes_[static_cast<std::size_t>(k)].find(K);
          if (it == bcRealShapes_[static_cast<std::size_t>(k)].end() || it->second.isEmpty())
            QB_FATAL("the real boundary shape of frequency " + std::to_string(k) +
                     " has no tensor for " + fieldText(K));
          const vTensor<double>& S = it->second;
          const double w = ws[static_cast<std::size_t>(k)];
          // The time derivative of cos(wt) is -w sin(wt). For w = 2 and t = 0 the real shape gives
          // S to a value and 0 to a rate.
          const double f = rate ? -sin_[static_cast<std::size_t>(k)] * w
                                : cos_[static_cast<std::size_t>(k)];
          for (int c = 0; c < nc; ++c)
            if (mark[c] != 0) value[c] += f * S[c];
        }
      }
      // A complex solution must supply an imaginary shape for every flagged field; there is no
      // skipping as in the real part.
      if (complexParts) {
        for (int k = 0; k < n; ++k) {
          const auto it = bcImagShapes_[static_cast<std::size_t>(k)].find(K);
          if (it == bcImagShapes_[static_cast<std::size_t>(k)].end() || it->second.isEmpty())
            QB_FATAL("the imaginary boundary shape of frequency " + std::to_string(k) +
                     " has no tensor for " + fieldText(K));
          const vTensor<double>& S = it->second;
          const double w = ws[static_cast<std::size_t>(k)];
          // From -sin(wt) follows the rate factor -w cos(wt): for w = 2 and t = 0 the shape adds 0
          // to a value and -2 S to a rate.
          const double f = rate ? -cos_[static_cast<std::size_t>(k)] * w
                                : -sin_[static_cast<std::size_t>(k)];
          for (int c = 0; c < nc; ++c)
            if (mark[c] != 0) value[c] += f * S[c];
        }
      }
    }
    return;
  }

  // This path sets flags and no values; the homogeneous and rate steps at the end are what can
  // write the zeros.
  if (analysisType == at_StabilityEigen) {
    getStabilityAnalysisBC(desc, desc2, x, flags, crdSys, spare, normal);
  } else {
    if (bcRealShapes_.empty()) {
      bcRealShapes_.resize(1);
      bcImagShapes_.resize(1);
    }
    EllipticValueMap& re = bcRealShapes_[0];
    EllipticValueMap& im = bcImagShapes_[0];
    zeroAll(re);
    zeroAll(im);
    getEssentialBCShape(desc, desc2, x, flags, re, im, crdSys, spare, normal, 0, 0.0,
                        !rateHandling);
    QB_CHECK(whoPDEConf != nullptr, "a steady-state boundary value needs the WaveHoltz settings");
    const double T = whoPDEConf->T4RampBumpFunctionsSteadyState;
    // A time scale of exactly 0 puts every time after the start past the ramp.
    const double s = T != 0.0 ? t / T : (t > 0.0 ? 2.0 : 0.0);
    // The ramp scales ordinary fields and the bump scales rate fields, both at s = t / T: T = 4
    // and t = 1 give s = 0.25.
    const double rampFactor =
        regularizationJoin(whoPDEConf->rampOption4NeumannSteadyState, s, nullptr, false);
    const double bumpFactor =
        symmetricBump(whoPDEConf->bumpOption4DirichletSteadyState, s, nullptr, true, false);
    for (auto& entry : flags) {
      const PhyFldC& K = entry.first;
      const vTensor<int>& mark = entry.second;
      if (mark.isEmpty()) continue;
      const double factor = rateFldToFld.find(K) != rateFldToFld.end() ? bumpFactor : rampFactor;
      vTensor<double>& value = values[K];
      const auto it = re.find(K);
      if (it == re.end() || it->second.isEmpty()) {
        // No shape for the field: its prescribed components are 0.
        shapeLikeFlags(mark, value);
        zeroMarked(mark, value);
        continue;
      }
      const vTensor<double>& S = it->second;
      // An empty value takes the whole scaled shape, unflagged components included; an existing
      // one changes only where flagged.
      if (value.isEmpty()) {
        value.setScaled(S, factor);
      } else {
        const int nc = mark.numComponents();
        for (int c = 0; c < nc; ++c)
          if (mark[c] != 0) value[c] = S[c] * factor;
      }
    }
  }

  // The calls above were still needed, since they set the flags; any values are now replaced by 0
  // on the flagged components.
  if (homogeneous) {
    for (auto& entry : flags) {
      if (entry.second.isEmpty()) continue;
      vTensor<double>& value = values[entry.first];
      shapeLikeFlags(entry.second, value);
      zeroMarked(entry.second, value);
    }
  } else if (rateHandling) {
    // In a steady state the prescribed rates are 0, so the bump-scaled values of the rate fields
    // are overwritten; in another mode a request that gets here is fatal.
    if (pdeSlnMode != pdet_SteadyState) {
      console() << "whoPDEConf->pdeSlnMode\t" << pdeSlnModeToString(pdeSlnMode) << "\n";
      QB_FATAL("Here we are zeroing DY of essential BCs from elliptic BCs. This may not be a bug, "
               "but right now it assumes only be the case for stead state solution.");
    }
    for (auto& entry : flags) {
      if (entry.second.isEmpty() || rateFldToFld.find(entry.first) == rateFldToFld.end()) continue;
      vTensor<double>& value = values[entry.first];
      shapeLikeFlags(entry.second, value);
      zeroMarked(entry.second, value);
    }
  }
}

void Elliptic_BVP_Manager::formTimeFactors(const std::vector<double>& ws, double t) {
  // The factors are reused while t and ws are exactly equal to the stored ones. Boundary values
  // and sources share this cache, and either may refill it.
  if (timeFactorsValid_ && t == timeFactorsT_ && ws == timeFactorsWs_) return;
  const std::size_t n = ws.size();
  cos_.resize(n);
  sin_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    cos_[k] = std::cos(ws[k] * t);
    sin_[k] = std::sin(ws[k] * t);
  }
  timeFactorsWs_.assign(ws.begin(), ws.end());
  timeFactorsT_ = t;
  timeFactorsValid_ = true;
}

// -------------------------------------------------------------------------- sources

bool Elliptic_BVP_Manager::getSourceValues(const GPDescriptor& desc, const std::vector<double>& x,
                                           double t, std::vector<vTensor<double>>& sources,
                                           const std::vector<double>& ws) {
  const int n = static_cast<int>(ws.size());
  bool result = false;
  // Without frequencies the shape writes straight into sources, the imaginary part is discarded,
  // and the shape's own answer is returned.
  if (n == 0) {
    if (srcImagShapes_.empty()) srcImagShapes_.resize(1);
    zeroAll(srcImagShapes_[0]);
    result = getSourceShape(desc, x, sources, srcImagShapes_[0], 0, 0.0);
  } else {
    const bool complexParts = initializer->complexST != cm_realAll;
    // Both lists are sized by the real one, because the branch above may have given the imaginary
    // list one entry while the real list is empty.
    if (static_cast<int>(srcRealShapes_.size()) < n) {
      srcRealShapes_.resize(static_cast<std::size_t>(n));
      srcImagShapes_.resize(static_cast<std::size_t>(n));
    }
    srcGiven_.resize(static_cast<std::size_t>(n));
    formTimeFactors(ws, t);
    int first = -1;
    for (int k = 0; k < n; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      zeroAll(srcRealShapes_[kk]);
      zeroAll(srcImagShapes_[kk]);
      const double w = ws[kk];
      // A frequency that reports no source is left out of the sums, and first marks the earliest
      // one that has it. If there is none, the method leaves sources untouched.
      srcGiven_[kk] = getSourceShape(desc, x, srcRealShapes_[kk], srcImagShapes_[kk], k, w) ? 1 : 0;
      if (!srcGiven_[kk]) continue;
      if (first < 0) first = k;
    }
    // No frequency gave a source: the sums would be zero.
    if (first < 0) return false;
    if (static_cast<int>(sources.size()) != numSourceFlds)
      sources.resize(static_cast<std::size_t>(numSourceFlds));
    for (int i = 0; i < numSourceFlds; ++i) {
      const std::size_t ii = static_cast<std::size_t>(i);
      vTensor<double>& out = sources[ii];
      // The first contributing frequency assigns and the others add, so old contents of sources
      // need no clearing. Real shapes 3 and 4 with cosines 1 and 0.5 give 3 + 2 = 5.
      for (int k = 0; k < n; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        if (!srcGiven_[kk]) continue;
        if (srcRealShapes_[kk].size() <= ii || srcRealShapes_[kk][ii].isEmpty())
          QB_FATAL("the real source shape of frequency " + std::to_string(k) +
                   " has no tensor for source " + std::to_string(i));
        const vTensor<double>& re = srcRealShapes_[kk][ii];
        if (k == first) {
          // Takes the shape (in place when it has it already) and the first term.
          out.assignValues(re);
          scaleComponents(out, cos_[kk]);
        } else {
          QB_CHECK(out.numComponents() == re.numComponents(),
                   "the source shapes of two frequencies differ in size");
          const int nc = out.numComponents();
          for (int j = 0; j < nc; ++j) out[j] += cos_[kk] * re[j];
        }
        if (complexParts) {
          if (srcImagShapes_[kk].size() <= ii || srcImagShapes_[kk][ii].isEmpty())
            QB_FATAL("the imaginary source shape of frequency " + std::to_string(k) +
                     " has no tensor for source " + std::to_string(i));
          const vTensor<double>& im = srcImagShapes_[kk][ii];
          QB_CHECK(out.numComponents() == im.numComponents(),
                   "the real and imaginary source shapes differ in size");
          const int nc = out.numComponents();
          for (int j = 0; j < nc; ++j) out[j] -= sin_[kk] * im[j];
        }
      }
    }
    result = true;
  }
  if (!sourceFactors.empty()) {
    // Factors apply after the sum and on the steady path too. The minimum keeps the index inside
    // all three ranges; a source without a factor stays unscaled.
    const int m = std::min({numSourceFlds, static_cast<int>(sourceFactors.size()),
                            static_cast<int>(sources.size())});
    for (int i = 0; i < m; ++i) {
      vTensor<double>& s = sources[static_cast<std::size_t>(i)];
      if (!s.isEmpty()) scaleComponents(s, sourceFactors[static_cast<std::size_t>(i)]);
    }
  }
  return result;
}

// -------------------------------------------------------------------------- exact solutions

void Elliptic_BVP_Manager::getExactSolution(const std::vector<double>&,
                                            std::vector<vTensor<double>>&,
                                            std::vector<vTensor<double>>&, int, double, bool) {}

void Elliptic_BVP_Manager::getLoadLists(std::vector<int>&, std::vector<int>&, std::vector<int>&) {}

void Elliptic_BVP_Manager::computeExactSolutions(const std::vector<double>& x, double t,
                                                 std::vector<vTensor<double>>& values,
                                                 std::vector<vTensor<double>>& rates,
                                                 const std::vector<double>& ws, bool compact) {
  // A steady solution needs exactly one entry per solution field, though an entry may be empty.
  // The rates copy the shapes of the values and are set to 0.
  if (pdeSlnMode == pdet_SteadyState) {
    values.clear();
    exactIm_.clear();
    getExactSolution(x, values, exactIm_, 0, 0.0, compact);
    if (static_cast<int>(values.size()) != numSlns)
      QB_FATAL("(hypExactSlns.size() != numSlns)");
    rates = values;
    for (vTensor<double>& r : rates)
      if (!r.isEmpty()) r = 0.0;
    return;
  }
  if (pdeSlnMode != pdet_WaveHoltz) {
    console() << "pdeSlnMode\t" << static_cast<int>(pdeSlnMode) << "\n";
    QB_FATAL("Invalid pdeSlnMode");
  }
  // Starting from empty tensors lets the first term set the shape in addScaledTerm; a field for
  // which no frequency gives a term stays empty.
  values.clear();
  rates.clear();
  values.resize(static_cast<std::size_t>(numSlns));
  rates.resize(static_cast<std::size_t>(numSlns));
  const int n = static_cast<int>(ws.size());
  for (int k = 0; k < n; ++k) {
    const double w = ws[static_cast<std::size_t>(k)];
    exactRe_.clear();
    exactIm_.clear();
    getExactSolution(x, exactRe_, exactIm_, k, w, compact);
    // For w = 2, t = 0, real 3 and imaginary 1, the value is 3 and the rate is -2.
    const double c = std::cos(w * t);
    const double s = std::sin(w * t);
    const int nr = std::min(numSlns, static_cast<int>(exactRe_.size()));
    for (int i = 0; i < nr; ++i) {
      const vTensor<double>& re = exactRe_[static_cast<std::size_t>(i)];
      if (re.isEmpty()) continue;
      addScaledTerm(values[static_cast<std::size_t>(i)], re, c);
      addScaledTerm(rates[static_cast<std::size_t>(i)], re, -s * w);
    }
    const int ni = std::min(numSlns, static_cast<int>(exactIm_.size()));
    for (int i = 0; i < ni; ++i) {
      const vTensor<double>& im = exactIm_[static_cast<std::size_t>(i)];
      if (im.isEmpty()) continue;
      addScaledTerm(values[static_cast<std::size_t>(i)], im, -s);
      addScaledTerm(rates[static_cast<std::size_t>(i)], im, -c * w);
    }
  }
}

void Elliptic_BVP_Manager::computeExactSolutionsPerFrequency(
    const std::vector<double>& x, std::vector<std::vector<vTensor<double>>>& out, bool sampled,
    bool compact) {
  QB_CHECK(whoPDEConf != nullptr, "exact solutions per frequency need the WaveHoltz settings");
  // out is indexed by grid component, then instant. The solved count is enough as a cut because
  // solved components come first in the numbering.
  const int count = sampled ? numSampledComps : numFemComps;
  const int instants = whoPDEConf->getNumInstants();
  out.resize(static_cast<std::size_t>(count));
  for (auto& list : out) list.resize(static_cast<std::size_t>(instants));
  for (int k = 0; k < instants; ++k) {
    const double w = pdeSlnMode == pdet_WaveHoltz ? whoPDEConf->getFrequency(k) : 0.0;
    exactRe_.clear();
    exactIm_.clear();
    getExactSolution(x, exactRe_, exactIm_, k, w, compact);
    for (int i = 0; i < numSlns; ++i) {
      const EllipticBVPSln& sln = slns[static_cast<std::size_t>(i)];
      for (int ri = 0; ri < 2; ++ri) {
        const int g = sln.gridSubInd[ri];
        if (g < 0 || g >= count) continue;
        vTensor<double>& entry = out[static_cast<std::size_t>(g)][static_cast<std::size_t>(k)];
        // out may be reused between points, so an old tensor is zeroed before the tests that can
        // skip the copy.
        if (!entry.isEmpty()) entry = 0.0;
        // A steady solution of kind 0 can still have a second grid component for its sampled rate;
        // it has no imaginary part, so that entry stays 0 or empty.
        const bool applies = ri == ri_real ? sln.kind != 1 : sln.kind != 0;
        if (!applies) continue;
        const std::vector<vTensor<double>>& part = ri == ri_real ? exactRe_ : exactIm_;
        if (i >= static_cast<int>(part.size()) || part[static_cast<std::size_t>(i)].isEmpty())
          continue;
        entry = part[static_cast<std::size_t>(i)];
      }
    }
  }
}

void Elliptic_BVP_Manager::computeExactSolutionAtTime(const std::vector<double>& x, double t,
                                                      std::vector<vTensor<double>>& out,
                                                      bool sampled, bool compact) {
  QB_CHECK(whoPDEConf != nullptr, "exact solutions in time need the WaveHoltz settings");
  const int count = sampled ? numSampledComps : numFemComps;
  // The second part is carried as the time rate, so imaginary components receive rates here, where
  // the per-frequency method gives them the imaginary amplitude.
  computeExactSolutions(x, t, exactVals_, exactRates_, whoPDEConf->ws, compact);
  out.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < numSlns; ++i) {
    const EllipticBVPSln& sln = slns[static_cast<std::size_t>(i)];
    for (int ri = 0; ri < 2; ++ri) {
      const int g = sln.gridSubInd[ri];
      if (g < 0 || g >= count) continue;
      const std::vector<vTensor<double>>& src = ri == ri_real ? exactVals_ : exactRates_;
      if (i < static_cast<int>(src.size()))
        out[static_cast<std::size_t>(g)] = src[static_cast<std::size_t>(i)];
    }
  }
}

// -------------------------------------------------------------------------- time computer

void Elliptic_BVP_Manager::fillSampled(PP_PtData& point, std::vector<vTensor<double>>& result,
                                       const PPTimeLineData* data, double weight) const {
  const PP_FldPosMap& maps = fieldMapsOf(data);
  const std::size_t n = static_cast<std::size_t>(numSampledComps);
  if (result.size() != n) result.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int position = requirePosition(maps, sampledKeys[i].first);
    const int type = sampledKeys[i].second;
    vTensor<double>& entry = result[i];
    // The point must hold a tensor at this position and type. Otherwise the entry is cleared, so
    // nothing from an earlier point remains in a reused result.
    const bool held = position < static_cast<int>(point.rawTensorsAll.size()) &&
                      type < static_cast<int>(point.rawTensorsAll[static_cast<std::size_t>(position)].size()) &&
                      !point.rawTensorsAll[static_cast<std::size_t>(position)][static_cast<std::size_t>(type)].isEmpty();
    if (!held) {
      if (!entry.isEmpty()) entry.clear();
      continue;
    }
    entry.assignValues(
        point.rawTensorsAll[static_cast<std::size_t>(position)][static_cast<std::size_t>(type)]);
    if (weight != 1.0) scaleComponents(entry, weight);
  }
}

void Elliptic_BVP_Manager::computeTimeIntegrand(PP_PtData& point,
                                                std::vector<vTensor<double>>& result,
                                                PPTimeLineData* data) {
  QB_CHECK(whoPDEConf != nullptr, "the time integrand needs the WaveHoltz settings");
  integrandRowSizes.assign(1, numSampledComps);
  // Weighting with the filter at the point's own time makes the sum over time a filtered integral;
  // computeSpatialValues uses the same fields with weight 1.
  fillSampled(point, result, data, whoPDEConf->timeFilter(point.t));
}

void Elliptic_BVP_Manager::computeSpatialValues(PP_PtData& point,
                                                std::vector<vTensor<double>>& result,
                                                PPTimeLineData* data) {
  spatialRowSizes.assign(1, numSampledComps);
  fillSampled(point, result, data, 1.0);
}

void Elliptic_BVP_Manager::timeToFrequencyOnGrid(PPGrid& grid, int phyi, int groupOut,
                                                 int groupIn) const {
  QB_CHECK(whoPDEConf != nullptr, "the grid conversion needs the WaveHoltz settings");
  // A single instant takes the steady conversion for every kind; with more instants the parts
  // present choose the complex, real or imaginary conversion.
  const bool single = whoPDEConf->getNumInstants() == 1;
  for (const EllipticBVPSln& sln : slns) {
    // A part that the grid does not sample (position -1) is absent.
    const bool hasReal = (sln.kind == 0 || sln.kind == 2) && sln.gridSubInd[0] >= 0;
    const bool hasImag = (sln.kind == 1 || sln.kind == 2) && sln.gridSubInd[1] >= 0;
    if (!hasReal && !hasImag) continue;
    // An absent part is passed as -1 for both entry and row. Kind 2 with indices 0 and 3 passes
    // entries 0 and 3 and rows 0 and 0.
    const int valueEntry = hasReal ? sln.gridSubInd[0] : -1;
    const int valueRow = hasReal ? 0 : -1;
    const int rateEntry = hasImag ? sln.gridSubInd[1] : -1;
    const int rateRow = hasImag ? 0 : -1;
    if (single) {
      gridSteadyStateToFrequency(grid, *whoPDEConf, phyi, valueEntry, rateEntry, valueRow,
                                 rateRow, groupOut, groupIn);
    } else if (hasReal && hasImag) {
      gridTimeToFrequencyComplex(grid, *whoPDEConf, phyi, valueEntry, rateEntry, valueRow,
                                 rateRow, groupOut, groupIn);
    } else if (hasReal) {
      gridTimeToFrequencyReal(grid, *whoPDEConf, phyi, valueEntry, valueRow, groupOut, groupIn);
    } else {
      gridTimeToFrequencyImaginary(grid, *whoPDEConf, phyi, rateEntry, rateRow, groupOut,
                                   groupIn);
    }
  }
}

// Evaluates the boundary shape at both ends of the bar from 0 to 1, with outward normals -1 and 1,
// at frequency 0. The imaginary shape is discarded.
void Elliptic_BVP_Manager::barEndShapes(EllipticFlagMap (&flags)[2], EllipticValueMap (&re)[2]) {
  GPDescriptor placeholder;
  placeholder.setFlag(1);
  EllipticValueMap im;
  const double ends[2] = {0.0, 1.0};
  const int endFlags[2] = {2, 3};
  const double normals[2] = {-1.0, 1.0};
  for (int e = 0; e < 2; ++e) {
    GPDescriptor desc;
    desc.setFlag(endFlags[e]);
    std::vector<double> x(static_cast<std::size_t>(std::max(spaceDim, 1)), 0.0);
    x[0] = ends[e];
    const std::vector<double> normal(1, normals[e]);
    flags[e].clear();
    re[e].clear();
    im.clear();
    getEssentialBCShape(desc, placeholder, x, flags[e], re[e], im, 0, 0, normal, 0, 0.0, true);
  }
}

}  // namespace qb
