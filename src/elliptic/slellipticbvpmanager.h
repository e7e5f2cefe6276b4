// The elliptic boundary-value-problem manager of the solid (linear elastodynamics): which fields
// are unknowns and how their real and imaginary parts are stored, the essential and traction
// boundary flags and per-frequency values at a boundary point, the per-frequency body force, the
// initial fields taken from the spatial grid, the fields to render and the exact solution. The
// formulas of the loads are the solid load catalogue (slellipticbvpmanagerdescriptordata); the
// plane wave, the impedance boundaries and the loads with a shape go through one time-harmonic
// wave object per WaveHoltz instant.
#pragma once

#include <vector>

#include "elliptic/ellipticbvpmanager.h"
#include "elliptic/slellipticbvpmanagerdescriptordata.h"
#include "physics/error/phyreferencesolutionswaves.h"

namespace qb {

// The time-harmonic wave of one instant with what the manager keeps beside it.
struct SLHarmonicInstant {
  SLTimeHarmonicWave wave;
  int loadNumber = 0;
  std::vector<double> loadParameters;
  std::vector<int> loadFlags;
  bool isPlaneWaveLoad = false; // load 8: values from the plane wave itself
  int materialFlag = 0;         // first component of the descriptor's material flag 0
  bool impedance = false;       // impedance boundaries exist
  int valueOrder = 0;           // 0 scalar, 1 vector
  int stressType = 0;           // tTensorType of strain and stress
  bool scalarField = true;
  bool realOnly = true;
  // Value records of the real and imaginary parts, reused from point to point.
  SLHarmonicValues R, I;
};

class SLWaveElliptic_BVP_Manager : public Elliptic_BVP_Manager {
public:
  SLWaveElliptic_BVP_Manager();
  ~SLWaveElliptic_BVP_Manager() override;

  void setup() override;
  bool getEssentialBCShape(const GPDescriptor& desc, const GPDescriptor& desc2,
                           const std::vector<double>& x, EllipticFlagMap& flags,
                           EllipticValueMap& realValues, EllipticValueMap& imagValues, int crdSys,
                           int spare, const std::vector<double>& normal, int instant, double w,
                           bool useDisplacement) override;
  void getStabilityAnalysisBC(const GPDescriptor& desc, const GPDescriptor& desc2,
                              const std::vector<double>& x, EllipticFlagMap& flags, int crdSys,
                              int spare, const std::vector<double>& normal) override;
  bool getSourceShape(const GPDescriptor& desc, const std::vector<double>& x,
                      std::vector<vTensor<double>>& realSources,
                      std::vector<vTensor<double>>& imagSources, int instant, double w) override;
  void getInitialFieldsFromGrid(const PP_PtData& gridPoint, bool zeroFields,
                                const PP_FldPosMap& gridMaps, EllipticValueMap& out) override;
  void getRenderFields(std::vector<PhyFldC>& fields) override;
  bool Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(
      SpatialPt& gridPoint, std::vector<vTensor<double>>& tensors, int analysisType) override;
  bool getBarEndEssentialFlags(bool& leftFlag, bool& rightFlag, double& leftNumber,
                               double& rightNumber) override;
  void getExactSolution(const std::vector<double>& x, std::vector<vTensor<double>>& realSlns,
                        std::vector<vTensor<double>>& imagSlns, int instant, double w,
                        bool compact) override;
  void getLoadLists(std::vector<int>& slnIndices, std::vector<int>& partIndices,
                    std::vector<int>& compTs) override;
  bool hasExactSolution() const override;

  bool b_oneField = true;
  bool b_scalarField = true;
  int dispOrder = 0;
  int stressOrder = 1;
  int stressTensorType = 0;
  int strainCompT = DX;
  SLExactSlnMode exactSlnMode = slExactCatalogue;
  std::vector<BarInstantSln> barInstants;
  std::vector<SLHarmonicInstant> harmonicSlns;

private:
  bool complexProblem() const;
  SLLoadProblem loadProblem() const;
  void buildBarInstants();
  void buildHarmonicSlns();
  // Marks the traction on a face as prescribed (every stress flag of a scalar solid, else the
  // first column).
  void setTractionPrescribed(vTensor<int>& stressFlags) const;
  // Flags and values of a harmonic-object boundary.
  void harmonicBoundary(SLHarmonicInstant& h, const std::vector<double>& x,
                        vTensor<int>& essFlags, vTensor<int>& strFlags, vTensor<double>& essRe,
                        vTensor<double>& strRe, vTensor<double>* essIm, vTensor<double>* strIm,
                        int crdSys, const std::vector<double>& normal, bool impedance,
                        bool dataFound);
  SLHarmonicInstant& harmonicOf(int instant);

  std::vector<double> unitNormal_;
  // Scratch shapes, kept so that a point does not construct them anew.
  SLShapePart shapeRe_, shapeIm_;
};

}  // namespace qb
