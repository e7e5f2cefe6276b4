// The elliptic boundary-value-problem manager of electromagnetics (Maxwell in E/H form): which of
// E and H are unknowns and which components are active in the polarisation, how their real and
// imaginary parts are stored in each complex mode, the essential boundary flags and values, the
// currents, the initial fields from the spatial grid and the exact solutions. Besides the full
// problem it supports a reduced one in which H alone is unknown (a medium of zero permittivity)
// and E follows from curl H. The exact solutions of the manufactured loads and the plane wave come
// from one EMHarmonicSln per WaveHoltz instant.
#pragma once

#include <vector>

#include "elliptic/ellipticbvpmanager.h"
#include "elliptic/emellipticbvpmanagerdescriptordata.h"
#include "physics/error/emexact.h"

namespace qb {

class EMWaveElliptic_BVP_Manager : public Elliptic_BVP_Manager {
public:
  EMWaveElliptic_BVP_Manager();
  ~EMWaveElliptic_BVP_Manager() override;

  // Unknowns, active components, sources and exact solutions. A polarisation code without active
  // components stops naming the code.
  void setup() override;
  bool getEssentialBCShape(const GPDescriptor& desc, const GPDescriptor& desc2,
                           const std::vector<double>& x, EllipticFlagMap& flags,
                           EllipticValueMap& realValues, EllipticValueMap& imagValues, int crdSys,
                           int spare, const std::vector<double>& normal, int instant, double w,
                           bool useDisplacement) override;
  // Sums the shapes per complex mode (the sine part of a real mode carries the field that is out
  // of phase).
  void getEssentialBCValues(const GPDescriptor& desc, const GPDescriptor& desc2,
                            const std::vector<double>& x, double t, EllipticFlagMap& flags,
                            EllipticValueMap& values, int crdSys, int spare,
                            const std::vector<double>& normal, const std::vector<double>& ws,
                            bool homogeneous, bool rateHandling) override;
  void getStabilityAnalysisBC(const GPDescriptor& desc, const GPDescriptor& desc2,
                              const std::vector<double>& x, EllipticFlagMap& flags, int crdSys,
                              int spare, const std::vector<double>& normal) override;
  // Sources 0 (JE) and 1 (JH), vectors of 3.
  bool getSourceShape(const GPDescriptor& desc, const std::vector<double>& x,
                      std::vector<vTensor<double>>& realSources,
                      std::vector<vTensor<double>>& imagSources, int instant, double w) override;
  bool getSourceValues(const GPDescriptor& desc, const std::vector<double>& x, double t,
                       std::vector<vTensor<double>>& sources,
                       const std::vector<double>& ws) override;
  void getInitialFieldsFromGrid(const PP_PtData& gridPoint, bool zeroFields,
                                const PP_FldPosMap& gridMaps, EllipticValueMap& out) override;
  void getRenderFields(std::vector<PhyFldC>& fields) override;
  bool Size_tensors4EssentialIC_Values_AndInitializeThemIfPossible(
      SpatialPt& gridPoint, std::vector<vTensor<double>>& tensors, int analysisType) override;
  bool getBarEndEssentialFlags(bool& leftFlag, bool& rightFlag, double& leftNumber,
                               double& rightNumber) override;
  // compact: each tensor holds the active components only, in the order of the index lists.
  void getExactSolution(const std::vector<double>& x, std::vector<vTensor<double>>& realSlns,
                        std::vector<vTensor<double>>& imagSlns, int instant, double w,
                        bool compact) override;
  void computeExactSolutions(const std::vector<double>& x, double t,
                             std::vector<vTensor<double>>& values,
                             std::vector<vTensor<double>>& rates, const std::vector<double>& ws,
                             bool compact) override;
  void getLoadLists(std::vector<int>& slnIndices, std::vector<int>& partIndices,
                    std::vector<int>& compTs) override;
  bool hasExactSolution() const override { return b_exactLoad; }

  // The field keys: E and H in boundary and initial-field maps, on the grid, and the currents.
  static PhyFldC EKey();
  static PhyFldC HKey();
  static PhyFldC EGridKey();
  static PhyFldC HGridKey();

  int indexE = 0;
  int indexH = 1;
  bool b_solveE = true;
  bool b_multiDescriptors = false;
  double eFromCurlHFactor = 1.0;
  // Polarisation mode: 0 "EHyz", 1 "Hz", 2 "Ez".
  int EHoption = 1;
  // The polarisation code: EHoption + 10 * space dimension.
  int EHoptions = 21;
  int numEComps = 0;
  int numHComps = 0;
  std::vector<int> eCompIndices;
  std::vector<int> hCompIndices;
  std::vector<EMHarmonicSln> emExactSlns;
  bool b_exactLoad = false;

private:
  complexModeT complexMode() const;
  void buildExactSlns();
  EMHarmonicSln& exactOf(int instant);
  // Flags and values of a boundary point from the exact solution of the instant.
  void exactBoundary(EMHarmonicSln& sln, const std::vector<double>& x, vTensor<int>& eFlags,
                     vTensor<int>& hFlags, EllipticValueMap& realValues,
                     EllipticValueMap& imagValues, int crdSys, const std::vector<double>& normal,
                     bool emptyFlags, bool dataFound);

  EMEHValues re_, im_;
  // Scratch of the reduced problem's initial E, reused from grid point to grid point.
  std::vector<double> pointX_;
  std::vector<vTensor<double>> pointJRe_, pointJIm_;
};

}  // namespace qb
