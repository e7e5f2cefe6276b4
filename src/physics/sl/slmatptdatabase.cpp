/*
 * Finishes solid materials at cell level and answers how their values rotate and whether they are
 * isotropic. Completion takes one of two paths: the phase-field option turns the entry into the
 * damage material, while any other entry is set up and its finished constants are then passed on
 * to the fracture constants. The later queries read the flags kept with the material and stop if
 * one they need is absent. The database comes into use through the maker installed by the
 * registration function.
 */
#include "physics/sl/slmatptdatabase.h"

#include <memory>
#include <string>

#include "common/fatalerror.h"
#include "config/physubconfigmatdb.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slmaterialsetup.h"

namespace qb {

namespace {

// The fracture-constant options that select the phase-field material and its crack shape.
constexpr int kPhaseFieldOption = 11;
constexpr int kAlphaDOption = 26;

// The descriptor's name in messages ("f" and its flags).
std::string describe(const GPDescriptor& desc) {
  std::string name;
  desc.getName(name);
  return name;
}

// Component 0 of a stored flag; a material without the flag stops, naming it.
int storedFlag(const GPDescriptor& desc, const PhyMatPtData& data, int key) {
  const auto it = data.flags.find(key);
  if (it == data.flags.end() || it->second.isEmpty() || it->second.numComponents() < 1)
    QB_FATAL("the solid material of descriptor " + describe(desc) + " has no flag " +
             std::to_string(key) + "\n");
  return it->second[0];
}

// Component 0 of a stored value, 0 when the material has none.
double storedValue(const PhyMatPtData& data, int key) {
  const auto it = data.properties.find(key);
  if (it == data.properties.end() || it->second.isEmpty() || it->second.numComponents() < 1)
    return 0.0;
  return it->second[0];
}

int storedFlagOrZero(const PhyMatPtData& data, int key) {
  const auto it = data.flags.find(key);
  if (it == data.flags.end() || it->second.isEmpty() || it->second.numComponents() < 1) return 0;
  return it->second[0];
}

std::unique_ptr<PhyMatPtDatabase> makeSLMatPtDatabase() {
  return std::make_unique<SLMatPtDatabase>();
}

}  // namespace

SLMatPtDatabase::~SLMatPtDatabase() = default;

void SLMatPtDatabase::completeMaterialData(const GPDescriptor& desc, PhyMatPtData& data) {
  if (!data.cellLevel) return;
  PhyMatPtDataScalar* options = data.scalarData;
  // The null test and the count come before the indexed read, so an entry without scalar data or
  // without this option takes the ordinary path.
  const bool phaseField = options != nullptr && options->ScalarFlags.count(kPhaseFieldOption) > 0 &&
                          options->ScalarFlags[kPhaseFieldOption] == 1;
  if (phaseField) {
    const double alphaD = static_cast<double>(options->ScalarFlags[kAlphaDOption]);
    setupSolidMaterial(data.flags, data.properties, true, true, spaceDim, 1, -1, options, alphaD);
    return;
  }
  setupSolidMaterial(data.flags, data.properties, true, true, spaceDim, 1, -1, nullptr, 0.0);
  // This must follow setupSolidMaterial, which may derive the E and nu read here. A value the
  // material still lacks is passed as 0 instead of stopping the run.
  SLFracConstants::AddBulkProperties(desc, storedValue(data, SL_rho0), storedValue(data, SL_E),
                                     storedValue(data, SL_nu), storedFlagOrZero(data, SLPlaneM),
                                     storedFlagOrZero(data, SLLocAxes));
}

mTensorT SLMatPtDatabase::getMaterialTensor_Type4Rotation(const GPDescriptor& desc, int key,
                                                          PhyMatPtData& data) {
  if (key == SL_rho0) return mtt_general;
  // These key ranges are settled before the plane mode is read, so asking about them does not
  // require a stored plane-mode flag.
  if ((key >= 1 && key <= 3) || (key >= 5 && key <= 9)) return mtt_unrotated;
  if (key == 4 || (key >= 10 && key <= 13)) return mtt_notCarried;
  // The stiffness and compliance of the material's own setting: Cartesian in one and three
  // dimensions, principal compliance in two.
  static const int stiffnessKey[4] = {StfCrt1D, StfCrt2Dn, StfCrt2Ds, StfCrt3D};
  static const int complianceKey[4] = {CmpCrt1D, CmpPrinc2Dn, CmpPrinc2Ds, CmpCrt3D};
  const int pm = storedFlag(desc, data, SLPlaneM);
  // The plane mode indexes both tables, so it must be 0 to 3. With mode 1, StfCrt2Dn is a
  // stiffness and CmpPrinc2Dn a compliance, while the plane-stress key StfCrt2Ds is not carried.
  if (pm < 0 || pm > 3) return mtt_notCarried;
  if (key == stiffnessKey[pm]) return mtt_stiffness;
  if (key == complianceKey[pm]) return mtt_compliance;
  return mtt_notCarried;
}

int SLMatPtDatabase::getIsotropy(const GPDescriptor& desc, PhyMatPtData& data) {
  // A material without the flag stops in storedFlag and is not silently taken as isotropic.
  return storedFlag(desc, data, SLLocAxes) == 0 ? 1 : 0;
}

void registerSLMatPtDatabase() { setSolidMatPtDatabaseMaker(&makeSLMatPtDatabase); }

}  // namespace qb
