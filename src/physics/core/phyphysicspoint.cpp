// Point operations of a physics: shock capturing on its element, the point record of its field
// values and the pseudo-time scale of its reaction record.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/binaryio.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

bool PhyPhysics::computeShockViscosity(double& viscosity) {
  viscosity = 0.0;
  double total = 0.0, lower = 0.0;
  const phyField* first = nullptr;
  for (const PhyTensorField& field : tensorFld) {
    if (field.fieldTensor.isEmpty())
      continue;
    const int n = field.fieldTensor.numComponents();
    for (int k = 0; k < n; ++k) {
      const phyField& component = field.fieldTensor[k];
      if (component.pCoef.size() == 0)
        continue;
      double componentTotal = 0.0, componentLower = 0.0;
      component.pBasis.computeModalEnergies(component.pCoef, componentTotal, componentLower);
      total += componentTotal;
      lower += componentLower;
      if (first == nullptr)
        first = &component;
    }
  }
  if (total < 1e-6)
    return true;
  const int p = first->pBasis.getMaxOrder();
  // A constant has no lower modes to compare with (and eps0 would divide by 0).
  if (p < 1)
    return true;

  QB_CHECK(phyConf != nullptr, "shock capturing without a run configuration\n");
  QB_CHECK(peParent != nullptr, "shock capturing of a physics without an element\n");
  const double S = std::log(1.0 - lower / total);
  const double S0 = std::log(phyConf->shockCapturingC0 * (p + 1) * (p + 1));
  const double kappa = phyConf->shockCapturingKappa;
  if (S0 - kappa > S)
    return true;
  const double h = PhyGeomInterface::getSpaceSize(peParent->geomPropBase);
  const double eps0 = phyConf->shockCapturingC1 * phyConf->shockCapturingC2 * h / p;
  if (S > S0 + kappa)
    viscosity = eps0;
  else if (kappa == 0.0)
    viscosity = eps0 / 2.0;
  else
    viscosity = eps0 / 2.0 * ((S - S0) / kappa + 1.0);
  return false;
}

void PhyPhysics::writePointFieldValues(ptCoords& crds, int e_Index, PhyIntCellBASE*,
                                       CellBasisValues& basisShapes, PhyFieldVals& fldVals,
                                       std::ostream& out, bool binary, bool labelled) {
  QB_CHECK(peParent != nullptr, "point values of a physics without an element\n");
  crds.update();
  VECTOR space;
  const double time = crds.XC.getSpaceAndTime(space);
  const int d = static_cast<int>(space.size());

  std::vector<PhyFldC> fields;
  callGetFieldList(fields);
  const ValDValReq valuesOnly{true, false};
  std::vector<const vTensor<double>*> values(fields.size(), nullptr);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const PhyFldC& key = fields[i];
    if (!fldVals.cVal.hasValue(key, e_Index))
      peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, key.cT, key.phyF,
                                  valuesOnly, 0);
    const PhyFldCValueMap& side = fldVals.cVal.valueMapAt(e_Index);
    const auto it = side.find(key);
    if (it == side.end() || it->second.isEmpty()) {
      std::string name;
      getPhyFName(key.phyF, name, 0);
      QB_FATAL("the value of field " + name + " was not computed for the point output\n");
    }
    values[i] = &it->second;
  }

  if (binary) {
    writeBinary(out, static_cast<std::int32_t>(d));
    for (int j = 0; j < d; ++j)
      writeBinary(out, space(j));
    writeBinary(out, time);
    for (const vTensor<double>* value : values) {
      const int n = value->numComponents();
      for (int k = 0; k < n; ++k)
        writeBinary(out, (*value)[k]);
    }
    return;
  }
  const std::streamsize precision = out.precision(20);
  if (labelled)
    out << "d\t";
  out << d << "\t";
  if (labelled)
    out << "\ts";
  for (int j = 0; j < d; ++j)
    out << space(j) << "\t";
  if (labelled)
    out << "t\t";
  out << time << "\t";
  if (labelled)
    out << "f\t";
  for (const vTensor<double>* value : values) {
    const int n = value->numComponents();
    for (int k = 0; k < n; ++k)
      out << (*value)[k] << "\t";
  }
  out << "\n";
  out.precision(precision);
}

void PhyPhysics::updatePseudoTimeScale() {
  if (adrData.active == 0)
    return;
  QB_CHECK(phyConf != nullptr, "the pseudo-time scale was asked without a run configuration\n");
  adrData.coefficient = phyConf->pdePseudoTimeMngr.computeTimeScale();
}

} // namespace qb
