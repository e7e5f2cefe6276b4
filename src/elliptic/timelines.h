// Time lines through the points of a spatial grid. A spacetime slab solve leaves its solution as
// simplex records in a data file; at every grid point the vertical time line through it is cut
// with each simplex it meets, each time computer's integrand is integrated along the line and its
// values are sampled at its instants, and the results go into the points' data (per computer one
// physics entry, addressed by group and subgroup). A computer then combines what a point holds
// (differences between instants, time integral minus values) and integrates that over the grid.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "numerics/phyauxiliaryclasses.h"
#include "postprocess/ppauxclasses.h"
#include "postprocess/simplexbasis.h"
#include "postprocess/simplextensorfield.h"
#include "tensor/ppauxclasses.h"

namespace qb {

class PPGrid;
class SpatialMesh;
class SpatialPt;

// What every time computer is handed with a point: the field positions of the data file's blocks.
struct PPTimeLineData {
  const PP_FldPosMap* fieldMaps = nullptr;
};

// Per physics entry, per group position, the list of tables of that group.
using PointGroupTables = std::vector<std::vector<std::vector<TensorTable>>>;

// What one physics integrates in time and samples at its instants at a point, and how the stored
// results of a point are combined. A tensor list handed to the time lines is the computer's table
// with its rows one after another (row sizes integrandRowSizes and spatialRowSizes).
class PP_Time_Computer : public TimeLineComputer {
public:
  PP_Time_Computer();
  ~PP_Time_Computer() override;
  PP_Time_Computer(const PP_Time_Computer&) = delete;
  PP_Time_Computer& operator=(const PP_Time_Computer&) = delete;

  // Once per object (nothing when already initialized): two rows of one entry for both tables,
  // positions 0 to 4 for instants, final minus first instant, time integral, time integral minus
  // first instant and time integral minus final value; point tables kept.
  virtual void initialize();
  // The base integrand: 1 and the time derivative of the displacement; the base values: 1 and the
  // displacement. The displacement's position comes from the data's field maps; maps without it
  // stop, naming it.
  void computeTimeIntegrand(PP_PtData& point, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override;
  void computeSpatialValues(PP_PtData& point, std::vector<vTensor<double>>& result,
                            PPTimeLineData* data) override;
  // Group positions a subclass adds after numGroups, and their filling.
  virtual int getNumExtraGroups() { return 0; }
  virtual int computeExtraGroups(SpatialPt& point, PointGroupTables& out);

  const ValsBlock& outputTimes() const override { return vov; }

  void setInitialized(bool value) { initialized = value; }
  // The groups of one grid point from the tables the time lines left there (time integrals in
  // group d, instants in e, final values in f; 15 switches a group off, and with it the positions
  // that need it, for good). Returns computeExtraGroups' result.
  int computePointGroups(SpatialPt& point, PointGroupTables& out, int d, int e, int f);
  // The weighted sum of every point's groups over the mesh (its quadrature weights): the spatial
  // integral of each group table. Clears the stored point tables first.
  void computeSpatialIntegrals(SpatialMesh& mesh, PointGroupTables& out, int d, int e, int f);
  void clearPointTables();
  // The stored time-integral-minus-first-instant tables; returns the number of physics entries.
  int writePointwiseDifferences(std::ostream& out) const;

  std::vector<int> integrandRowSizes;
  std::vector<int> spatialRowSizes;
  ValsBlock vov;
  int posInstants = 0;
  int posFinalMinusV0 = 0;
  int posTimeInt = 0;
  int posTimeIntMinusV0 = 0;
  int posTimeIntMinusFinal = 0;
  bool storePointTables = false;
  std::vector<std::vector<std::unique_ptr<TensorTable>>> pointTables;
  int numGroups = -1;
  bool initialized = false;

protected:
  // The data's field maps; stops without them.
  static const PP_FldPosMap& fieldMapsOf(const PPTimeLineData* data);
  // The position of the field; a field the maps do not hold stops, naming it.
  static int requirePosition(const PP_FldPosMap& maps, const PhyFldC& field);

private:
  void fillBase(PP_PtData& point, std::vector<vTensor<double>>& result, PPTimeLineData* data,
                const std::vector<int>& rowSizes, int compType);
};

// Walks the simplices of a data file and integrates and samples the time lines of a grid's points
// for a list of computers (not owned), then writes the grid, the spatial integrals and the
// pointwise outputs.
class PP_TimeLines_Manager {
public:
  PP_TimeLines_Manager();
  ~PP_TimeLines_Manager();
  PP_TimeLines_Manager(const PP_TimeLines_Manager&) = delete;
  PP_TimeLines_Manager& operator=(const PP_TimeLines_Manager&) = delete;

  // Prepares the simplex tables, then setUp, integrate and writeOutputs.
  void run(const std::vector<PP_Time_Computer*>& computers, PPGrid& grid,
           const std::string& instructionFile, int meshNo, int timeIntegralGroupIn,
           int instantsGroupIn, int finalGroupIn);
  // A group argument of -1 keeps the member. Opens the data file (its header gives the largest
  // dimension when unset), sets up the bases, initializes the computers, sets the grid up from the
  // instruction file when it is empty, hands every computer the manager's instants (which must
  // ascend) and sets the time range.
  void setUp(const std::vector<PP_Time_Computer*>& computers, PPGrid& grid,
             const std::string& instructionFile, int meshNo, int timeIntegralGroupIn,
             int instantsGroupIn, int finalGroupIn);
  // Every simplex record of the data file: its time lines through the grid's points.
  void integrate();
  // The grid, each computer's spatial integrals and its pointwise differences, each to its file
  // unless its extension is "none". A file that cannot be opened stops, naming it.
  void writeOutputs();

  std::string baseName;
  std::string dataExt;
  std::string gridExt;
  std::string spatialIntExt;
  std::string pointwiseExt;
  int maxDimension = -1;
  int crdSize = 4;
  int timeIndex = 3;
  std::vector<int> basisOrders;
  PP_FldPosMap fieldMaps;
  PP_CompTypes4FldPos ptSearchHint;
  std::vector<std::unique_ptr<SimplexBasis>> simplexBases;
  std::vector<int> basisSizes;
  std::string dataFileName;
  int orderTimeIntegration = 3;
  SimplexBasis timeBasis;
  ValsBlock vov4Vals;
  PPGrid* grid = nullptr;
  std::vector<PP_Time_Computer*> computers;
  int timeIntegralGroup = 2;
  int instantsGroup = 0;
  int finalGroup = 15;
  int numComputers = 0;
  double initialTime = 0.0;
  double finalTime = -1.0;
  // The vertical line through the current grid point: its coordinates (the time coordinate runs),
  // the time axis, and the time range [initialTime, finalTime] (the end only when positive).
  AxisLine timeLine;
  // The working storage of the time lines, reused over the simplices of the data file.
  TimeLineScratch lineScratch;

  // The quadrature of the time lines on [0, 1], from timeBasis.
  std::vector<double> timeQuadPoints;
  std::vector<double> timeQuadWeights;
};

}  // namespace qb
