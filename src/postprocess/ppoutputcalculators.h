// Integrand computers: per-point integrands of solid and damage formulations from the evaluated
// fields, their weighted sums, the averages and error norms formed from those, and the value files
// they write. Also the manufactured two-dimensional elastic field of the built-in test data set and
// the filling of one located point with it.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "postprocess/ppauxclasses.h"
#include "postprocess/simplextensorfield.h"
#include "tensor/phytensor.h"

namespace qb {

// At x = (x0, x1) and scheme value t, with A = [[2, 1], [0, 3]]: u = A x, v = t u,
// eps = t sym(A), sigma the plane-strain stress of eps (E 2.0, nu 0.3), and the velocity gradient
// t A in full storage. All tensors have dimension 2.
struct FakeElasticFields {
  vTensor<double> displacement, velocity, strain, stress, velocityGradient;
};
void fakeFieldValues(const blitz::Array<double, 1>& x, double t, FakeElasticFields& out);

// Stores the coordinates, the time, for a facet point its normal, and the manufactured fields in
// the value slots of (Disp, Val), (Vel, Val), (StrnL, Val), (StrsL, Val) (at an interior point also
// the velocity gradient in the DX slot of the velocity), at the positions this call's map gives.
// The point ends with one row of 11 slots per map entry and exactly one integrand table. A key
// missing from the map, fewer than two coordinates or a facet point without a normal stop the run.
void setFakeElasticPointData(const blitz::Array<double, 1>& x, double t, PP_PtData& point,
                             const PP_FldPosMap& maps, const std::vector<double>* normal,
                             bool isFacet);

// A solid computer of the built-in test data set: references on, full name lists, the prefix
// "zpq_" with LaTeX names, physics type 0.
std::unique_ptr<class PPSimpIntegrandComputer> newFakeSLComputer(bool facet);
// Adds one synthetic point of the manufactured fields at x (scheme value t) with its weight: kind 0
// is computed and accumulated; a facet point also adds 0.5 weight (x . n) to the computer's
// interior measure from the boundary integral.
void addFakePoint(class PPSimpIntegrandComputer& computer, const PP_FldPosMap& map,
                  const std::vector<double>& x, double t, double weight,
                  const std::vector<double>* normal, bool facet);

// Turns the field values at the quadrature points of a slice into integrals (kinds 0 and 2, point
// by point) and the results formed from them (kinds 1 and 3). Copies are deep.
class PPSimpIntegrandComputer {
public:
  virtual ~PPSimpIntegrandComputer() = default;

  bool indicesSet = false;
  bool hasReference = false;
  // Kinds accumulated point by point.
  std::vector<int> intIndices = {0, 2};
  int physicsType = 0;
  int simpCntr = 0;
  int simpPIntersectedCntr = 0;
  int quadPtCntr = 0;
  double totalMeasure = 0.0;
  double interiorMeasureFromBndryIntegral = 0.0;
  // Row k: the integrals (kinds 0, 2) or results (kinds 1, 3) of kind k.
  TensorTable integrals;
  std::array<std::vector<std::string>, 4> names;
  std::array<std::vector<std::string>, 4> latexNames;
  // Per kind and column: written in the last header or row.
  std::array<std::vector<bool>, 4> writtenColumns;
  std::array<int, 4> writtenCounts = {{0, 0, 0, 0}};
  std::string namePrefix;
  bool printLatexNames = false;
  vTensor<double> eigenStrain;
  bool eigenStrainGiven = false;
  int eigenStrainDim = 0;

  // A new deep copy of the same concrete class.
  virtual std::unique_ptr<PPSimpIntegrandComputer> clone() const = 0;
  // Resizes sizes to 4 and writes the integrands per kind.
  virtual void getGroupSizes(std::vector<int>& sizes) const = 0;
  // Every kind with an empty name list gets name and label lists as long as its row; the
  // concrete classes then write their names and labels.
  virtual void setIntegrandNames();
  // Locates the fields the computer reads in the point's slots.
  virtual void setFieldIndices(const PP_PtData& point, const PP_FldPosMap& map) = 0;
  // Kind 1 runs Compute_grp1, kind 3 Compute_grp3; another kind stops ("Invalid grp").
  virtual void Compute_grp(const std::vector<double>& schemeValues, int kind, double ownMeasure,
                           double normalisingMeasure, double regionMeasure);
  // Row 0 (kind 0) and row 2 (kind 2) of the point table.
  virtual void Compute_pr_int(const PP_PtData& point, TensorTable& pointTable,
                              const PP_FldPosMap& map) = 0;
  virtual void Compute_pr_int2(const PP_PtData& point, TensorTable& pointTable,
                               const PP_FldPosMap& map);
  // Row 1 and row 3 of the integrals.
  virtual void Compute_grp1(const std::vector<double>& schemeValues, double ownMeasure,
                            double normalisingMeasure, double regionMeasure) = 0;
  virtual void Compute_grp3(double ownMeasure, double normalisingMeasure, double regionMeasure);

  // Sizes the integrals' rows (kinds 2 and 3 empty without hasReference); withLists sizes the
  // name, label and written-column lists as well (flags false).
  void setUpGroups(bool withLists);
  void setOutputOptions(const std::string& prefix, bool latexNames);
  // Four rows of this computer's sizes; entries already there keep their tensors.
  void preparePointTable(TensorTable& pointTable) const;
  // Locates the fields at the first call, then kind 0 or 2 of the point; another kind stops.
  void computePoint(const PP_PtData& point, TensorTable& pointTable, int kind,
                    const PP_FldPosMap& map);
  // Adds weight times the point's values of the kinds of intIndices to the integrals.
  void accumulatePoint(const TensorTable& pointTable, double weight);

  // The header of the value file of kind k with N rows (written columns recomputed).
  std::ostream& writeHeader(std::ostream& out, int kind, int numRows);
  // One data row of kind k, after a header when rowIndex is 0 or mode 1; mode 0 closes the file
  // ("}") after its last row.
  void writeRow(std::ostream& out, int kind, int mode, int rowIndex, double rowValue, int numRows);

protected:
  PPSimpIntegrandComputer() = default;
  PPSimpIntegrandComputer(const PPSimpIntegrandComputer&) = default;
  PPSimpIntegrandComputer& operator=(const PPSimpIntegrandComputer&) = default;
  // The concrete classes' names and labels, written into the kinds whose lists are not empty.
  void writeNames(int kind, const std::vector<std::pair<std::string, std::string>>& entries);
};

// Solid formulations (physics type 2).
class PPSimpIntegrandComputer_SL : public PPSimpIntegrandComputer {
public:
  // Stress, strain, displacement, velocity, strain-energy, kinetic-energy and total-energy keys.
  PhyFldC stressKey{5, 0}, strainKey{3, 0}, displacementKey{1, 0}, velocityKey{2, 0},
      strainEnergyKey{11, 0}, kineticEnergyKey{12, 0}, totalEnergyKey{13, 0};
  int stressPos = -1, strainPos = -1, displacementPos = -1, velocityPos = -1,
      strainEnergyPos = -1, kineticEnergyPos = -1;
  // (position, computation-type slot) of the strain, the velocity and the velocity gradient.
  std::array<int, 2> strainSource = {{-1, -1}};
  std::array<int, 2> velocitySource = {{-1, -1}};
  std::array<int, 2> velocityGradientSource = {{-1, -1}};
  bool strainAndStressPresent = false;
  bool energiesComplete = false;
  std::string tractionSymbol = "\\textbf{T}";
  std::string stressSymbol = "\\boldmath{\\Sigma}";
  std::string strainSymbol = "\\textbf{E}";

  void setFieldIndices(const PP_PtData& point, const PP_FldPosMap& map) override;
  // The eigenstrain file beside the data file (dataFileNameWOExt: the data file's name without
  // its extension): the eigenstrain, its dimension and whether a scale was given.
  void readEigenStrain(const std::string& dataFileNameWOExt);

protected:
  PPSimpIntegrandComputer_SL() { physicsType = 2; }
  // eigenstrain (i, j) times s0 off result(i, j), j <= i below the eigenstrain dimension.
  void subtractEigenStrain(vTensor<double>& result, double s0) const;
};

// The path of the eigenstrain file of a data file name without extension.
std::string eigenStrainFileName(const std::string& dataFileNameWOExt);

class PPSimpIntegrandComputer_SL_Interior_Slice : public PPSimpIntegrandComputer_SL {
public:
  std::unique_ptr<PPSimpIntegrandComputer> clone() const override;
  void getGroupSizes(std::vector<int>& sizes) const override;
  void setIntegrandNames() override;
  void Compute_pr_int(const PP_PtData& point, TensorTable& pointTable,
                      const PP_FldPosMap& map) override;
  void Compute_pr_int2(const PP_PtData& point, TensorTable& pointTable,
                       const PP_FldPosMap& map) override;
  void Compute_grp1(const std::vector<double>& schemeValues, double ownMeasure,
                    double normalisingMeasure, double regionMeasure) override;
  void Compute_grp3(double ownMeasure, double normalisingMeasure, double regionMeasure) override;
};

class PPSimpIntegrandComputer_SL_Facet_Slice : public PPSimpIntegrandComputer_SL {
public:
  std::unique_ptr<PPSimpIntegrandComputer> clone() const override;
  void getGroupSizes(std::vector<int>& sizes) const override;
  void setIntegrandNames() override;
  void Compute_pr_int(const PP_PtData& point, TensorTable& pointTable,
                      const PP_FldPosMap& map) override;
  void Compute_grp1(const std::vector<double>& schemeValues, double ownMeasure,
                    double normalisingMeasure, double regionMeasure) override;
};

// Damage (physics type 6) and phase-field (type 11) formulations.
class PPSimpIntegrandComputer_DM_Interior_Slice : public PPSimpIntegrandComputer {
public:
  explicit PPSimpIntegrandComputer_DM_Interior_Slice(int physicsTypeIn = 6) {
    physicsType = physicsTypeIn;
  }
  // Damage value, damage rate, damage source.
  PhyFldC damageKey{19, 0}, rateKey{19, 1}, sourceKey{19, 7};
  int damagePos = -1;
  int sourcePos = -1;
  int ratePos = -1, rateSlot = -1;
  bool complete = true;
  // Kind-0 column -> kind-1 column formed by averaging.
  std::map<int, int> averageColumns;
  std::string damageSymbol = "D";

  std::unique_ptr<PPSimpIntegrandComputer> clone() const override;
  void getGroupSizes(std::vector<int>& sizes) const override;
  void setIntegrandNames() override;
  void setFieldIndices(const PP_PtData& point, const PP_FldPosMap& map) override;
  void Compute_pr_int(const PP_PtData& point, TensorTable& pointTable,
                      const PP_FldPosMap& map) override;
  void Compute_grp1(const std::vector<double>& schemeValues, double ownMeasure,
                    double normalisingMeasure, double regionMeasure) override;
};

// A new computer: a copy of the first with the counters, measures and integrals of the others
// added; none for an empty list.
std::unique_ptr<PPSimpIntegrandComputer> sumIntegrandComputers(
    const std::vector<const PPSimpIntegrandComputer*>& computers);

// Reference number 0 is a test reference of three times the computed displacement and velocity;
// other numbers add nothing.
void addReferenceValues(PP_PtData& point, int referenceNumber, const PP_FldPosMap& map);

// The state dump: flags, counters, measures, intIndices and the integrals table.
std::ostream& operator<<(std::ostream& out, const PPSimpIntegrandComputer& computer);

}  // namespace qb
