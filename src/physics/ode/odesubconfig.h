// The sub-configuration of the ODE physics: fields that obey pointwise ordinary differential
// equations in time, dF/dt = r, where the rate r of the first field follows the regularized rate
// law of its settings, driven by the first dependent field of another physics.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/phyauxfunctions.h"
#include "config/physubconfig.h"
#include "functions/vdotsettings.h"

namespace qb {

class ODESubConfig : public PhySubConfig {
public:
  explicit ODESubConfig(physicsT type = pt_ODE);
  ~ODESubConfig() override;

  // The ODE carries no material data: nothing to look up, always true.
  bool getMaterialData(std::vector<double>& values, const GPDescriptor& desc, PhyMatPtData& data,
                       int flag) override;
  // "{ specialODET <sode_none|sode_th> sc_hp { rate settings } depFlds n f1 .. fn }". A first
  // word other than "{" is handed back in formName (the weak-form name) and gives false. A rate
  // law (sode_th) without a dependent field stops at the closing word.
  bool readSpecific(std::istream& in, std::string& formName) override;
  // The base set-up; the pointwise equation then asks for the interior's time derivatives.
  void setupFormulation() override;
  // One interior term dF/dt - r and one time-facet star term per tensor field; formulation 0
  // stops (only the pointwise equation exists).
  void setFEMTermsBase(int formulationType) override;
  // Spatial terms exist unless the fields are point fields only.
  bool needsSpatialTerms() const override;
  // The base flags; point fields on elements that lie on facets of the run take their interior
  // values in the facet's rotated frame. The interior of an element that spans the run's space
  // has no such frame: its point fields stay Cartesian, as the other physics of the element are.
  void setIntFacetFlags(std::vector<fCrdSys>& facetCrdSys, fCrdSys& interiorCrdSys) override;
  // The rate-law settings, which the run rescales in a diffusion coupling.
  VdotSettings* odeRateSettings() override { return &scHPParams; }

  // True when the first tensor field is the interface damage ID (point terms only).
  virtual bool hasOnlyPointTerms() const;
  // True when the first field basis spans the run's space and time (the elements are not facets
  // of the run).
  bool spansRunSpace() const;

  sodeT specialODET = sode_none;
  VdotSettings scHPParams;
  std::vector<phyF> depFlds;
};

// Start-up: registers the ODE sub-configuration (physics type ODE).
void registerODESubConfig();

}  // namespace qb
