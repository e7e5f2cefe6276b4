// The point data that carries results: per physics a table of tensor tables by group and
// subgroup, so that one grid point stores many tensors addressed by five indices (physics, group,
// subgroup, row, column). The time lines fill it; grid operations read and append through the
// extraction records.
#pragma once

#include <iosfwd>
#include <vector>

#include "postprocess/genptdata.h"
#include "postprocess/simplextensorfield.h"

namespace qb {

class GenPtData_PPWTens : public GenPtData, public TimeLinePointData {
public:
  int numPhys = 0;
  std::vector<GroupTensorTable> physicsTensors;
  bool b_initialized = false;

  GenPtData_PPWTens() = default;

  // Fixes the number of physics on the first call; later calls do nothing.
  void initialize(int numPhysics) override;
  // Adds factor times t into cell (phyi, gr, sgr); a group that grows gets minSize subgroups.
  void addScaledTable(int phyi, int gr, int sgr, const TensorTable& t, double factor, int minSize);
  // Cell (phyi, gr, sgr) := a copy of t.
  void setTable(int phyi, int gr, int sgr, const TensorTable& t, int minSize);
  // The time lines hand over one list of tensors: it is row 0 of the cell.
  void addScaledTable(int phyi, int gr, int sgr, const std::vector<vTensor<double>>& values,
                      double factor, int minSize) override;
  void setTable(int phyi, int gr, int sgr, const std::vector<vTensor<double>>& values,
                int minSize) override;

  // "{ b_initialized numPhys physicsTensors ... }".
  void read(std::istream& in) override;
  void print(std::ostream& out) const override;

  // Copies the tensors the instruction selects into out (expanding the instruction against the
  // map first, and initialising the map from this point when it is not yet). An entry whose
  // physics, row or column this point lacks stops, naming its five indices.
  void Retrieve(GenPtData_TensorExractionInst& instruction, TensorFieldMap& map,
                std::vector<vTensor<double>>& out) override;
  // Appends value i to the row of entry i; the first point registers the new slots in the
  // instruction and the map, later points only receive values.
  void Store(GenPtData_TensorExractionInst& instruction, TensorFieldMap& map,
             const std::vector<vTensor<double>>& values) override;

private:
  TensorTable& cell(int phyi, int gr, int sgr, int minSize);
  // The stop for an entry this point cannot serve.
  void checkEntry(int phyi, int gr, int sgr, int row, int column, bool needColumn);
};

}  // namespace qb
