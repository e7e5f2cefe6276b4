/*
 * Connects the solid equations to the run: it sets up the patch, states which fields and
 * integration orders the formulations need, and supplies material values, stresses, wave speeds,
 * damping and impedances at points. Most queries begin with the solid sub-configuration, found
 * once and remembered, and read the descriptor's flags and values from the material databases.
 * Isotropic materials are evaluated from E and nu, anisotropic ones from a stored matrix chosen by
 * plane mode and space dimension. Several lookups share scratch members of the object, so a result
 * left there lasts only until the next lookup that uses the same member.
 */
#include "physics/sl/slphysics.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "common/fatalerror.h"
#include "common/console.h"
#include "common/phyauxfunctions.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/voigtrotation.h"
#include "physics/core/slinterfacestar.h"
#include "config/physubconfigmatdb.h"
#include "physics/core/diffphysics.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/error/phynorms.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slmatptdatabase.h"
#include "physics/sl/slpointlaws.h"
#include "physics/sl/slsubconfig.h"
#include "physics/sl/slpointfields.h"

namespace qb {

SLPhysics::~SLPhysics() = default;

// ---- patch, field lists and term factors ----

bool SLPhysics::initOnPatch(PhyPatch* patchIn) {
  // The base set-up runs first and its result is returned unchanged; the formulation and
  // anti-plane choices are stored whatever that result is.
  const bool result = PhyPhysics::initOnPatch(patchIn);
  const SLSubConfig& sub = subConfig();
  solid.formulation = sub.option(0);
  if (solid.formulation == 0) {
    QB_CHECK(patch != nullptr, "the solid physics needs its patch\n");
    // The flag list may be too short to hold the pre-assembly stage, so it is extended with zeros
    // before the flag is set. Only formulation 0 asks for that stage; its facet rule is the one
    // that insists on displacement as the first field.
    if (patch->elementPreStageFlags.size() <= static_cast<std::size_t>(intSPreAssembly))
      patch->elementPreStageFlags.resize(5, 0);
    patch->elementPreStageFlags[intSPreAssembly] = 1;
  }
  solid.antiPlaneShear = sub.option(1) != 0;
  return result;
}

int SLPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  fields.clear();
  fields.emplace_back(pf_Disp, Val);
  fields.emplace_back(pf_Vel, Val);
  fields.emplace_back(pf_plm, Val);
  fields.emplace_back(pf_StrnL, Val);
  fields.emplace_back(pf_StrsL, Val);
  return 5;
}

// Unlike getFieldList, this appends without clearing, so the returned 5 is the number of entries
// added and not the length of a list that already had some. It also asks for the time derivative
// of velocity and leaves out pf_plm.
int SLPhysics::callGetFieldList(std::vector<PhyFldC>& fields) {
  fields.emplace_back(pf_Disp, Val);
  fields.emplace_back(pf_Vel, Val);
  fields.emplace_back(pf_StrnL, Val);
  fields.emplace_back(pf_StrsL, Val);
  fields.emplace_back(pf_Vel, DT);
  return 5;
}

void SLPhysics::getKinematicDampingFields(std::vector<PhyFldC>& fields) {
  fields.clear();
  fields.emplace_back(pf_Vel, Val);
  fields.emplace_back(pf_plm, Val);
}

// Scales terms by the sub-configuration's largest modulus over the square of the element size:
// maxE = 200 and h = 0.5 give 800. The four term-factor hooks below return this same value and
// ignore their arguments, so a change here affects interior, inflow and boundary terms alike.
double SLPhysics::termFactor() const {
  const double h = PhyGeomInterface::getSpaceSize(element().geomPropBase);
  return subConfig().maxE / (h * h);
}

double SLPhysics::getTermFactor_Interior(int, double, int, ptCoords&, CellBasisValues&,
                                         const FacetCrdFlags&, PhyFieldVals&) {
  return termFactor();
}

double SLPhysics::getTermFactor_inflowT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                            const FacetCrdFlags&, PhyFieldVals&) {
  return termFactor();
}

double SLPhysics::getTermFactor_interiorT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return termFactor();
}

double SLPhysics::getTermFactor_boundaryT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return termFactor();
}

double SLPhysics::getScalarParameter(int) {
  // The index is ignored: any requested parameter yields the patch's interface sum.
  QB_CHECK(patch != nullptr, "the solid physics' scalar parameter needs its patch\n");
  return patch->interfaceSum;
}

// ---- order requirements ----

namespace {

// The material holder's added orders of Assembly integration (0 without a holder).
int addedMaterialOrder(int subConfigIndex, bool interior) {
  if (phyConf == nullptr) return 0;
  const PhySubConfig4MatDB* holder = phyConf->getSubConfig4MatDB(subConfigIndex);
  if (holder == nullptr) return 0;
  return interior ? holder->maxAddedIntOrderInterior4AssemblyIntegration
                  : holder->maxAddedIntOrderFacet4AssemblyIntegration;
}

// The order offset of a formulation on an element without extruded directions: the lower
// polynomial degree of the terms each formulation integrates.
int flatOffset(int formulation, int oneField, int threeField, int action) {
  switch (formulation) {
    case 0: return oneField;
    case 1: return threeField;
    case 2: return action;
    default:
      QB_FATAL("unknown solid formulation " + std::to_string(formulation) + "\n");
  }
}

// The exact-solution part of the post-solution requirement, made empty for each element: a record
// the run owns (one per thread), so that its order list keeps its storage from element to element;
// the run reset drops it.
std::unique_ptr<PhyAlphaBeta>& exactRequirementSlot() {
  thread_local std::unique_ptr<PhyAlphaBeta> record;
  return record;
}

// The record is emptied but not freed, so a caller must finish with it before the next call on the
// same thread, which hands out the same object again.
PhyAlphaBeta& emptyExactRequirement() {
  std::unique_ptr<PhyAlphaBeta>& slot = exactRequirementSlot();
  if (slot == nullptr) slot = std::make_unique<PhyAlphaBeta>();
  slot->alphaB.clear();
  slot->beta.clear();
  slot->isSet = false;
  return *slot;
}

void resetExactRequirement() { exactRequirementSlot().reset(); }

const StateResetRegistrar kExactRequirementReset("solid post-solution order record",
                                                 StateScope::PerRun, &resetExactRequirement);

}  // namespace

const PhyElementBase& SLPhysics::element() const {
  QB_CHECK(peParent != nullptr, "the solid physics has no element\n");
  return *peParent;
}

bool SLPhysics::isFlatElement() const { return element().geomPropBase.betaKeys.empty(); }

void SLPhysics::getInteriorFields_Assembly(PhyAlphaBeta& target) {
  const int extra = addedMaterialOrder(subConfigIndex, true);
  int offset = extra;
  const bool reduced = subConfig().option(3) == 0 && isFlatElement();
  // The reduction is added to the material's extra order and does not replace it: a one-field
  // element with an extra order of 1 gets 1 - 3 = -2. Elements with extruded directions, or a
  // nonzero option 3, keep the unreduced rule and return before the clamping.
  if (reduced) offset += flatOffset(solid.formulation, -3, -1, -2);
  element().mergeAlphaBeta(target, maxPhysicsOrder, 2, offset);
  if (!reduced) return;
  // The reduced rules fit the stress and momentum terms, which vanish inside a flat order-1
  // one-field element; a body force does not, and a negative order would integrate no point.
  for (int& order : target.alphaB) order = std::max(order, 0);
  for (auto& entry : target.beta) entry.second = std::max(entry.second, 0);
}

// The Assembly rules fit the form's own products (a flat order-1 one-field element integrates one
// point inside); error terms against an exact solution also need that solution's order, which the
// base post-solution rule supplies.
void SLPhysics::getInteriorFields_PostSol(PhyAlphaBeta& target) {
  getInteriorFields_Assembly(target);
  if (!subConfig().hasExactSolution()) return;
  PhyAlphaBeta& exact = emptyExactRequirement();
  // The qualified call reaches the base rule directly; an unqualified one would dispatch back to
  // this override and recurse. The base result goes into a separate record and is merged by
  // maximum, so it can raise the assembly orders but not lower them.
  PhyPhysics::getInteriorFields_PostSol(exact);
  target.mergeMax(exact);
}

void SLPhysics::getFacetFields_PreAssembly(PhyAlphaBeta& target) {
  // The facet rule of this stage assumes displacement is the first field of the element, so any
  // other ordering stops here before orders are merged.
  if (tensorFld.empty() || tensorFld[0].pFld != pf_Disp)
    QB_FATAL("displacement is not the zeros term in solid formulation!\n");
  element().mergeAlphaBeta(target, maxPhysicsOrder, 1, 1);
}

void SLPhysics::getFacetFields_Assembly(PhyAlphaBeta& target) {
  const int extra = addedMaterialOrder(subConfigIndex, false);
  // A nonzero option 3 switches off every formulation-dependent adjustment, including the
  // displacement traces merged at the end of this method, and leaves just the material's extra
  // order.
  if (subConfig().option(3) != 0) {
    element().mergeAlphaBeta(target, maxPhysicsOrder, 2, extra);
    return;
  }
  // The action form's facets weigh the displacement jump by the test displacement itself, as the
  // three-field forms do: one degree more than its other facet products, and without it the
  // order-1 patch system is singular.
  const int offset = extra + (isFlatElement() ? flatOffset(solid.formulation, -2, 0, 0) : 0);
  element().mergeAlphaBeta(target, maxPhysicsOrder, 2, offset);
  if (solid.formulation != 0 || spaceDim() <= 1) return;
  // The one-field facet terms also carry the traces of the displacement itself.
  target.mergeMax(maxPhysicsOrder, 1);
}

void SLPhysics::getFacetFields_PostSol(PhyAlphaBeta& target) {
  getFacetFields_Assembly(target);
  if (!subConfig().hasExactSolution()) return;
  PhyAlphaBeta exact;
  PhyPhysics::getFacetFields_PostSol(exact);
  target.mergeMax(exact);
}

// ---- material values ----

namespace {

// The descriptor's name in messages ("f" and its flags).
std::string describe(const GPDescriptor& desc) {
  std::string name;
  desc.getName(name);
  return name;
}

// The stiffness and compliance keys of a plane mode in space dimension d.
void materialMatrixKeys(int pm, int d, int& stiffnessKey, int& complianceKey) {
  // The 3-D mode wins whatever the space dimension. In two dimensions each mode other than 3-D and
  // plane strain falls to the plane-stress keys, and in one dimension the mode no longer matters.
  // Three dimensions with a plane mode other than 3-D is fatal.
  if (pm == slpm_3D) {
    stiffnessKey = StfCrt3D;
    complianceKey = CmpCrt3D;
  } else if (d == 2 && pm == slpm_planeStrain) {
    stiffnessKey = StfCrt2Dn;
    complianceKey = CmpCrt2Dn;
  } else if (d == 2) {
    stiffnessKey = StfCrt2Ds;
    complianceKey = CmpCrt2Ds;
  } else if (d == 1) {
    stiffnessKey = StfCrt1D;
    complianceKey = CmpCrt1D;
  } else {
    QB_FATAL("invalid crdSpaceDim or plane mode\n");
  }
}

// The Voigt product of the stiffness (or compliance) stored under key.
void applyMaterialMatrix(int key, const vTensor<double>& input, vTensor<double>& output,
                         const vTensor<double>& M, bool isStiffness) {
  switch (key) {
    case StfCrt3D:
    case CmpCrt3D: applyVoigt3D(input, output, M, 1.0, 1.0, isStiffness); break;
    case StfCrt1D:
    case CmpCrt1D: applyVoigt1D(input, output, M); break;
    default: applyVoigt2D(input, output, M, isStiffness); break;
  }
}

// The material database of the solid's own sub-configuration (null without one).
PhyMatPtData* ownMaterialData(SLSubConfig& sub, const GPDescriptor& desc) {
  return sub.matPtDatabase ? sub.matPtDatabase->findData(desc) : nullptr;
}

}  // namespace

SLSubConfig& SLPhysics::subConfig() const {
  // Asked many times at every point: the one found last serves while the run, the index and the
  // run's record at that index are those it was found for.
  if (subConfigFound_ != nullptr && subConfigRun_ == phyConf && subConfigAt_ == subConfigIndex &&
      static_cast<std::size_t>(subConfigIndex) < phyConf->subConf.size() &&
      phyConf->subConf[static_cast<std::size_t>(subConfigIndex)].get() == subConfigRecord_)
    return *subConfigFound_;
  PhySubConfig& base = subConfigOfPhysics(subConfigIndex);
  // The exact type is told by one comparison, any other by the full cast.
  SLSubConfig* sub = typeid(base) == typeid(SLSubConfig) ? static_cast<SLSubConfig*>(&base)
                                                         : dynamic_cast<SLSubConfig*>(&base);
  QB_CHECK(sub != nullptr, "the solid physics needs a solid sub-configuration\n");
  // The cache is filled only after the cast has been checked, so a hit cannot return null. The
  // run, the index and the record address are stored along with the pointer because a change in
  // any one of them must force a new search.
  subConfigFound_ = sub;
  subConfigRun_ = phyConf;
  subConfigRecord_ = &base;
  subConfigAt_ = subConfigIndex;
  return *sub;
}

int SLPhysics::spaceDim() const { return subConfig().crdSpaceDim(); }

bool SLPhysics::getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords&, int, int key,
                                      vTensor<double>& target, int, int) {
  const PhyMatPtData* data = ownMaterialData(subConfig(), desc);
  // A missing record or an empty value returns false and leaves target untouched. The flag lookup
  // that follows stops the run in the same situation, so the two must not be treated alike by a
  // caller.
  if (data == nullptr) return false;
  const auto it = data->properties.find(key);
  if (it == data->properties.end() || it->second.isEmpty()) return false;
  target = it->second;
  return true;
}

bool SLPhysics::getMatFlagsPhysics(const GPDescriptor& desc, int, int, const flagData<double>*,
                                   int flagKey, vTensor<int>& target) {
  const PhyMatPtData* data = ownMaterialData(subConfig(), desc);
  const auto it = data == nullptr ? std::map<int, vTensor<int>>::const_iterator()
                                  : data->flags.find(flagKey);
  // The null test must stay first: without a record the iterator is default-constructed and may
  // not be compared with anything.
  if (data == nullptr || it == data->flags.end() || it->second.isEmpty())
    QB_FATAL("the solid material of descriptor " + describe(desc) + " has no flag " +
             std::to_string(flagKey) + "\n");
  target = it->second;
  return true;
}

namespace {

// target := the scalar v, reshaped only when it is not a scalar yet.
template <class T> void setScalar(vTensor<T>& target, T v) {
  if (target.isEmpty() || target.getOrder() != 0 || target.numComponents() != 1)
    target.setOrderType(0, tenFULL);
  target() = v;
}

template <class T> bool isScalar(const vTensor<T>& t) {
  return !t.isEmpty() && t.getOrder() == 0 && t.numComponents() == 1;
}

// The descriptor's record in the material database the run holds for the sub-configuration (the
// one the base look-ups read), or null.
const PhyMatPtData* runMaterialData(int subConfigIndex, const GPDescriptor& desc) {
  // The index is checked against the list before use, so an absent run, an index out of range, an
  // empty slot or a holder without a database all give null, and the callers then fall back to the
  // base lookup.
  if (phyConf == nullptr || subConfigIndex < 0 ||
      subConfigIndex >= static_cast<int>(phyConf->subConfig4MatDB.size()))
    return nullptr;
  const PhySubConfig4MatDB* holder =
      phyConf->subConfig4MatDB[static_cast<std::size_t>(subConfigIndex)];
  if (holder == nullptr || !holder->matPtDatabase) return nullptr;
  return holder->matPtDatabase->findData(desc);
}

}  // namespace

bool SLPhysics::getMatDBScalar(const GPDescriptor& desc, ptCoords& crds, int kind, int key,
                               vTensor<double>& target, int frame, int extra) {
  // A scalar of the database's descriptor data is the same at every point of the descriptor: it
  // is read in place, without the copy of the general path.
  const bool perDescriptor = frame == 0 && crds.materialValues.get() == nullptr &&
                             subConfig().matPtDatabase != nullptr;
  // The shortcut is allowed only for frame 0 and a point that carries no material values of its
  // own, since such values could differ from the descriptor's. A tensor-valued property does not
  // pass isScalar and still takes the general path, which also handles the frame.
  if (perDescriptor) {
    if (const PhyMatPtData* data = runMaterialData(subConfigIndex, desc)) {
      const auto value = data->properties.find(key);
      if (value != data->properties.end() && isScalar(value->second)) {
        setScalar(target, value->second());
        return true;
      }
    }
  }
  return PhyPhysics::getMatDBScalar(desc, crds, kind, key, target, frame, extra);
}

bool SLPhysics::getMatFlags(const GPDescriptor& desc, int outputFlag, int flagKey,
                            vTensor<int>& target) {
  // Flags take the same shortcut as scalars but without the frame and point conditions. The output
  // flag matters only to the base lookup used when no scalar flag is found here.
  if (subConfig().matPtDatabase != nullptr) {
    if (const PhyMatPtData* data = runMaterialData(subConfigIndex, desc)) {
      const auto value = data->flags.find(flagKey);
      if (value != data->flags.end() && isScalar(value->second)) {
        setScalar(target, value->second());
        return true;
      }
    }
  }
  return PhyPhysics::getMatFlags(desc, outputFlag, flagKey, target);
}

int SLPhysics::getMaterialFlag(const GPDescriptor& desc, int flagKey) {
  // The scratch tensor is overwritten by each call, but the result is returned as a plain int, so
  // flags read one after another do not disturb each other.
  if (!getMatFlags(desc, 0, flagKey, flagScratch) || flagScratch.isEmpty() ||
      flagScratch.numComponents() < 1)
    QB_FATAL("the solid material of descriptor " + describe(desc) + " has no flag " +
             std::to_string(flagKey) + "\n");
  return flagScratch[0];
}

double SLPhysics::getMaterialScalar(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                                    int key) {
  // This overwrites materialScratch. A method that keeps a stiffness or compliance there must read
  // its scalars first, which is why the stress and strain methods fetch their matrix as the last
  // step before applying it.
  getMaterialTensor(desc, crds, e_Index, key, materialScratch);
  return materialScratch[0];
}

void SLPhysics::getMaterialTensor(const GPDescriptor& desc, ptCoords& crds, int e_Index, int key,
                                  vTensor<double>& target) {
  if (!getMatDBScalar(desc, crds, e_Index, key, target, 0, 0) || target.isEmpty() ||
      target.numComponents() < 1)
    QB_FATAL("the solid material of descriptor " + describe(desc) + " has no value " +
             std::to_string(key) + "\n");
}

int SLPhysics::getStiffness(int e_Index, const GPDescriptor& desc, ptCoords& crds, int& sym,
                            int& pm, vTensor<double>& stiffness, vTensor<double>& compliance,
                            double& rho, double& E, double& nu, bool wantStiffness1DIsotropic,
                            bool wantCompliance) {
  // The helpers used throughout differ by suffix: computePhysicsScalarValue0 gives the density,
  // the one without a suffix E, and computePhysicsScalarValue3 nu.
  sym = getMaterialFlag(desc, SLLocAxes);
  pm = getMaterialFlag(desc, SLPlaneM);
  rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
  E = computePhysicsScalarValue(*this, desc, crds, e_Index);
  nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
  const int d = spaceDim();
  // An isotropic 1-D material is fully described by E, so unless the caller insists the method
  // returns here with stiffness and compliance unwritten. On the remaining path the return value
  // is the space dimension.
  if (sym == 0 && d == 1 && !wantStiffness1DIsotropic) return 1;
  if (sym != 0 && pm == slpm_antiPlane)
    QB_FATAL("Add capability to read anisotropic stiffness for anti-plane shear\n");
  int stiffnessKey = 0, complianceKey = 0;
  materialMatrixKeys(pm, d, stiffnessKey, complianceKey);
  getMaterialTensor(desc, crds, e_Index, stiffnessKey, stiffness);
  if (wantCompliance) getMaterialTensor(desc, crds, e_Index, complianceKey, compliance);
  return d;
}

void SLPhysics::getStiffness(const GPDescriptor& desc, ptCoords& crds, vTensor<double>& stiffness) {
  int sym = 0, pm = 0;
  double rho = 0.0, E = 0.0, nu = 0.0;
  vTensor<double> compliance;
  // Asks for the 1-D isotropic matrix explicitly; without that argument a 1-D isotropic material
  // would leave the caller's stiffness untouched.
  getStiffness(-1, desc, crds, sym, pm, stiffness, compliance, rho, E, nu, true, false);
}

void SLPhysics::setInterfaceSideData(int, const GPDescriptor& desc, ptCoords& crds,
                                     SLInterfaceSideData& sideData) {
  // The side owns its stiffness tensor and keeps it between calls, so it is allocated only on
  // first use and overwritten afterwards.
  if (!sideData.stiffness) sideData.stiffness = std::make_unique<vTensor<double>>();
  const int sym = getMaterialFlag(desc, SLLocAxes);
  const int pm = getMaterialFlag(desc, SLPlaneM);
  sideData.materialDescriptor = desc;
  sideData.rho = computePhysicsScalarValue0(*this, desc, crds, -1);
  sideData.planeMode = pm;
  sideData.anisotropic = sym;
  if (sym == 0) {
    int symRead = 0, pmRead = 0;
    double rho = 0.0, E = 0.0, nu = 0.0;
    getStiffness(-1, desc, crds, symRead, pmRead, *sideData.stiffness, interfaceScratch, rho, E,
                 nu, true, false);
    sideData.E = E;
    sideData.nu = nu;
  } else {
    // An anisotropic material is given by its stiffness alone (E and nu are not among its
    // values); the law reads only the stiffness of such a side.
    int stiffnessKey = 0, complianceKey = 0;
    materialMatrixKeys(pm, spaceDim(), stiffnessKey, complianceKey);
    getMaterialTensor(desc, crds, -1, stiffnessKey, *sideData.stiffness);
    // The stiffness comes in the Cartesian frame; the law reads it in the facet's frame.
    const SLInterfaceStarData* owner = sideData.owner;
    // The component count tells the sizes apart: a symmetric 6 x 6 matrix stores 6 * 7 / 2 = 21
    // values and a symmetric 3 x 3 one 6. Even a fully stored 3 x 3 has just 9, well below the
    // limit.
    const int n = sideData.stiffness->numComponents() >= 21 ? 3 : 2; // a 6 x 6 or a 3 x 3 matrix
    QB_CHECK(owner != nullptr && static_cast<int>(owner->rotation.size()) >= n &&
                 static_cast<int>(owner->rotation[0].size()) >= n,
             "an anisotropic interface side needs the facet's local frame\n");
    vTensorArray2<double> R(n);
    for (int i = 0; i < n; ++i) {
      R(i).resize(n);
      for (int j = 0; j < n; ++j)
        R(i)(j) = owner->rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    }
    // The Cartesian matrix is copied aside so that the rotation does not read the tensor it is
    // writing. The rows of R are the facet's local axes taken from the owner, so the owner's
    // rotation must be filled before this side is set.
    interfaceScratch = *sideData.stiffness;
    computeVoigtStiffness(interfaceScratch, *sideData.stiffness, R, mtt_stiffness);
  }
  // Set last, so the mark appears only once the descriptor, density and stiffness are in place.
  sideData.materialSet = true;
}

void SLPhysics::stressFromStrain(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                                 const vTensor<double>& strain, vTensor<double>& stress) {
  const int sym = getMaterialFlag(desc, SLLocAxes);
  const int pm = getMaterialFlag(desc, SLPlaneM);
  const int d = spaceDim();
  // The isotropic branch works from E, nu, plane mode and dimension alone, so it needs no stored
  // stiffness matrix and leaves materialScratch to the anisotropic branch.
  if (sym == 0) {
    const double nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
    stressFromStrainIsotropic(strain, stress, nu, E, pm, d);
    return;
  }
  // A first-order strain is the anti-plane case, a vector of shear strains, which has no
  // counterpart in the Voigt products below.
  if (strain.getOrder() == 1) QB_FATAL("Anisotropic formulation not implemented for anti-shear\n");
  int stiffnessKey = 0, complianceKey = 0;
  materialMatrixKeys(pm, d, stiffnessKey, complianceKey);
  getMaterialTensor(desc, crds, e_Index, stiffnessKey, materialScratch);
  applyMaterialMatrix(stiffnessKey, strain, stress, materialScratch, true);
}

void SLPhysics::strainFromStress(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                                 const vTensor<double>& stress, vTensor<double>& strain) {
  // The inverse law here uses the undamaged compliance, so a model with damage stops instead of
  // returning a strain that ignores it.
  if (isDamagePhysicsPresent())
    QB_FATAL("Need to update the function to compute strain from stress for a model with "
             "damage.\n");
  const int sym = getMaterialFlag(desc, SLLocAxes);
  const int pm = getMaterialFlag(desc, SLPlaneM);
  const int d = spaceDim();
  if (sym == 0) {
    const double nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
    strainFromStressIsotropic(stress, strain, nu, E, pm, d);
    return;
  }
  int stiffnessKey = 0, complianceKey = 0;
  materialMatrixKeys(pm, d, stiffnessKey, complianceKey);
  getMaterialTensor(desc, crds, e_Index, complianceKey, materialScratch);
  applyMaterialMatrix(complianceKey, stress, strain, materialScratch, false);
}

void SLPhysics::stressDivergenceAt(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                                   const vTensor<double>& grad2U, vTensor<double>& divergence) {
  // With damage present the undamaged divergence is accepted only when the sub-configuration has
  // an exact solution; any other damaged model stops.
  if (isDamagePhysicsPresent() && !subConfig().hasExactSolution())
    QB_FATAL("Function must be updated\n");
  const int sym = getMaterialFlag(desc, SLLocAxes);
  const int pm = getMaterialFlag(desc, SLPlaneM);
  const int d = spaceDim();
  if (sym == 0) {
    const double nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
    computeIsotropicStressDivergence(grad2U, divergence, nu, E, pm, d);
    return;
  }
  if (solid.antiPlaneShear || pm == slpm_antiPlane)
    QB_FATAL("Need to implement Stress Div from Grad2 U for anisotropic anti-plane shear\n");
  int stiffnessKey = 0, complianceKey = 0;
  materialMatrixKeys(pm, d, stiffnessKey, complianceKey);
  getMaterialTensor(desc, crds, e_Index, stiffnessKey, materialScratch);
  // The product is chosen by the selected key and not by the space dimension, because the 3-D
  // plane mode selects the 3-D stiffness in any dimension. What remains after the 3-D and 1-D keys
  // is one of the two 2-D stiffnesses.
  if (stiffnessKey == StfCrt3D)
    computeStressDivergence3D(grad2U, divergence, materialScratch, 1.0, 1.0);
  else if (stiffnessKey == StfCrt1D)
    computeStressDivergence1D(grad2U, divergence, materialScratch);
  else
    computeStressDivergence2D(grad2U, divergence, materialScratch);
}

double SLPhysics::computeDilatationalSpeedAt(const GPDescriptor& desc, ptCoords& crds,
                                             int e_Index) {
  if (solid.antiPlaneShear)
    QB_FATAL("This function should not be called for anti-plane shear\n");
  // A point whose material varies in space cannot use the speed stored for its descriptor, so the
  // speed is recomputed from the density, E and nu at the point. Otherwise the stored SL_CdMax is
  // read, and a material without it stops the run.
  if (isInhomogeneousMaterialPoint(desc)) {
    const double rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
    const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
    const double nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    return computeDilatationalWaveSpeed(rho, nu, E, getPlaneModeAt(desc, crds, e_Index),
                                        spaceDim());
  }
  return getMaterialScalar(desc, crds, e_Index, SL_CdMax);
}

double SLPhysics::computeShearSpeedAt(const GPDescriptor& desc, ptCoords& crds, int e_Index) {
  // Follows the same split as the dilatational speed, with SL_Cs as the stored value, but has no
  // anti-plane guard because shear waves are the ones that case carries.
  if (isInhomogeneousMaterialPoint(desc)) {
    const double rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
    const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
    const double nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    return computeShearWaveSpeed(rho, nu, E, getPlaneModeAt(desc, crds, e_Index), spaceDim());
  }
  return getMaterialScalar(desc, crds, e_Index, SL_Cs);
}

double SLPhysics::getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) {
  // Anti-plane motion has no dilatational wave, and asking for that speed would stop the run, so
  // the choice is made before either call. The option is handed on as the element index.
  if (solid.antiPlaneShear) return computeShearSpeedAt(desc, crds, option);
  return computeDilatationalSpeedAt(desc, crds, option);
}

double SLPhysics::getViscousDampingAt(const GPDescriptor& desc, ptCoords& crds, int e_Index) {
  QB_CHECK(phyConf != nullptr, "the viscous damping needs a run configuration\n");
  const int option = static_cast<int>(phyConf->pdePseudoTimeMngr.visDmpT);
  // The material's own damping applies when the run leaves the choice open, switches its damping
  // off, or has a slab instant. The last test comes before the constant option, so a run constant
  // is ignored while a slab instant is set. Option 2 of the sub-configuration then decides between
  // the stored coefficient and 0.
  if (option == vdmp_unspecified || option == vdmp_off || phyConf->slabInstant != nullptr) {
    if (subConfig().option(2) == 0) return 0.0;
    return getMaterialScalar(desc, crds, e_Index, SL_dampingCoef);
  }
  if (option == vdmp_const) return phyConf->pdePseudoTimeMngr.visousDampingPara0;
  console() << "viscous damping option phyConf->pdePseudoTimeMngr.visDmpT\t" << option
            << "\t not implemented\n";
  QB_FATAL("Invalid option\n");
}

void SLPhysics::getImpedanceData(const GPDescriptor& desc, ptCoords& crds, int e_Index,
                                 PhyImpedanceData& data) {
  // The sub-configuration's primary fields: velocity, then stress (the traction-like field).
  std::vector<PhyFldC> keys;
  subConfig().getPrimaryFieldKeys(keys);
  QB_CHECK(keys.size() >= 2, "the solid sub-configuration names no impedance fields\n");
  // The primary fields come as velocity then stress, and are swapped here so that side A is the
  // stress and side B the velocity. Fewer than two keys would make these reads run past the list,
  // hence the check above.
  data.keyA = keys[1];
  data.keyB = keys[0];
  data.componentsA.clear();
  data.componentsB.clear();
  data.impedances.clear();
  const double rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
  if (solid.antiPlaneShear) {
    data.componentsA.push_back({0, 0, 0});
    data.componentsB.push_back({0, 0, 0});
    data.impedances.push_back(rho * computeShearSpeedAt(desc, crds, e_Index));
    return;
  }
  const int d = spaceDim();
  // Pairs stress component (0, i) with velocity component i, so direction 0 is the normal one and
  // the rest are tangential.
  for (int i = 0; i < d; ++i) {
    data.componentsA.push_back({0, i, 0});
    data.componentsB.push_back({i, 0, 0});
  }
  // The impedances follow the order of the component pairs: density 2, dilatational speed 3 and
  // shear speed 1.5 in three dimensions give 6, 3 and 3. In one dimension the shear speed is not
  // asked for at all.
  data.impedances.push_back(rho * computeDilatationalSpeedAt(desc, crds, e_Index));
  if (d > 1) {
    const double tangential = rho * computeShearSpeedAt(desc, crds, e_Index);
    for (int i = 1; i < d; ++i) data.impedances.push_back(tangential);
  }
}

namespace {

std::unique_ptr<PhyPhysics> makeSLPhysics(int) { return std::unique_ptr<PhyPhysics>(new SLPhysics()); }

}  // namespace

// Installs the physics maker, the material database maker and the two point-field functions
// together. It must run before a solid physics or its database is created, since those are made
// through the installed functions.
void registerSLPhysics() {
  registerPhysicsMaker(pt_SL, &makeSLPhysics);
  registerSLMatPtDatabase();
  setSolidPointFields(&slPointFields);
  setSolidPointFieldsAt(&slPointFieldsAt);
}

}  // namespace qb
