/*
 * Keeps the result tensors of one grid point and lets them be accumulated, read out, appended to
 * and written as text. After initialize has fixed the number of physics, the add and set methods
 * reach their target through cell, which grows groups and subgroups but not physics. Retrieve
 * expands an instruction against the field map and copies tensors out; Store needs that expanded
 * instruction and appends one value per entry. Flags in the instruction and the map let the first
 * Store register the new columns once.
 */
#include "postprocess/genptdata_ppwtens.h"

#include <istream>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "postprocess/tensorextraction.h"

namespace qb {

// The flag can also come from read; the count read from the text then stays, whatever is passed
// here.
void GenPtData_PPWTens::initialize(int numPhysics) {
  if (b_initialized) return;
  QB_CHECK(numPhysics >= 0, "point data cannot hold " + std::to_string(numPhysics) + " physics\n");
  numPhys = numPhysics;
  physicsTensors.assign(static_cast<std::size_t>(numPhysics), GroupTensorTable());
  b_initialized = true;
}

// minSize matters only when the group has to grow: in an empty group, subgroup 1 with minSize 4
// gives 4 cells, and subgroup 5 later gives 6. The reference is valid until that group grows
// again.
TensorTable& GenPtData_PPWTens::cell(int phyi, int gr, int sgr, int minSize) {
  QB_CHECK(phyi >= 0 && phyi < static_cast<int>(physicsTensors.size()),
           "point data of " + std::to_string(physicsTensors.size()) + " physics has no physics " +
               std::to_string(phyi) + "\n");
  return physicsTensors[phyi].atWithMinSize(gr, sgr, minSize);
}

void GenPtData_PPWTens::addScaledTable(int phyi, int gr, int sgr, const TensorTable& t,
                                       double factor, int minSize) {
  cell(phyi, gr, sgr, minSize).addScaled(t, factor);
}

void GenPtData_PPWTens::setTable(int phyi, int gr, int sgr, const TensorTable& t, int minSize) {
  TensorTable& target = cell(phyi, gr, sgr, minSize);
  if (&target == &t) return;
  target = t;
}

namespace {

// Row 0 of a table with the values as its columns.
void setRowZero(TensorTable& table, const std::vector<vTensor<double>>& values) {
  // Earlier rows are dropped. rows, sizes and numRows have to change together, because checkEntry
  // tests indices against the counts before rows is accessed with them.
  table.rows.assign(1, values);
  table.sizes.assign(1, static_cast<int>(values.size()));
  table.numRows = 1;
}

}  // namespace

void GenPtData_PPWTens::addScaledTable(int phyi, int gr, int sgr,
                                       const std::vector<vTensor<double>>& values, double factor,
                                       int minSize) {
  TensorTable& target = cell(phyi, gr, sgr, minSize);
  // The first values to arrive are copied and then scaled. With factor 0.5 a value of 4 is stored
  // as 2, and a second call with 6 brings it to 5.
  if (target.numRows == 0) {
    setRowZero(target, values);
    for (vTensor<double>& entry : target.rows[0]) {
      if (entry.isEmpty()) continue;
      const int n = entry.numComponents();
      for (int k = 0; k < n; ++k) entry[k] *= factor;
    }
    return;
  }
  // The time lines add at every quadrature node into a cell of one row: added in place, without a
  // table made for the values. Any other shape takes the table's own addition and its checks.
  bool inPlace = target.numRows == 1 && target.rows.size() == 1 &&
                 values.size() >= target.rows[0].size();
  // The columns are compared before one is changed, so a mismatch further on cannot leave the row
  // half added when addScaled takes over.
  for (std::size_t c = 0; inPlace && c < target.rows[0].size(); ++c) {
    const vTensor<double>& mine = target.rows[0][c];
    const vTensor<double>& theirs = values[c];
    inPlace = mine.isEmpty() || theirs.isEmpty() || mine.numComponents() == theirs.numComponents();
  }
  if (!inPlace) {
    TensorTable row;
    setRowZero(row, values);
    target.addScaled(row, factor);
    return;
  }
  for (std::size_t c = 0; c < target.rows[0].size(); ++c) {
    vTensor<double>& mine = target.rows[0][c];
    const vTensor<double>& theirs = values[c];
    if (theirs.isEmpty()) continue;
    if (mine.isEmpty()) {
      mine.setScaled(theirs, factor);
      continue;
    }
    const int n = mine.numComponents();
    for (int k = 0; k < n; ++k) mine[k] += factor * theirs[k];
  }
}

void GenPtData_PPWTens::setTable(int phyi, int gr, int sgr,
                                 const std::vector<vTensor<double>>& values, int minSize) {
  setRowZero(cell(phyi, gr, sgr, minSize), values);
}

// ---- text ----

void GenPtData_PPWTens::read(std::istream& in) {
  KeywordBlock block("grid point data");
  block.opening(BlockOpen::Read, "istream should start with {\n")
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("b_initialized", [this](std::istream& s) { readYesNoWord(s, b_initialized); })
      .key("numPhys", numPhys)
      .key("physicsTensors", [this](std::istream& s) {
        // numPhys sizes the tables at this moment, so its key has to come before physicsTensors,
        // as print writes them. In a new object the reverse order would find 0 and read no table.
        if (numPhys < 0) QB_FATAL("point data gives " + std::to_string(numPhys) + " physics\n");
        checkInputCount(numPhys, "point data", "physics");
        physicsTensors.resize(static_cast<std::size_t>(numPhys));
        for (GroupTensorTable& table : physicsTensors) {
          readCommentedToken(s);  // the physics label
          s >> table;
        }
      });
  block.read(in);
}

void GenPtData_PPWTens::print(std::ostream& out) const {
  out << "{\n"
      << "b_initialized\t" << (b_initialized ? 1 : 0) << "\n"
      << "numPhys\t" << numPhys << "\n"
      << "physicsTensors\n";
  // read takes exactly numPhys tables, so numPhys must equal the size of this vector.
  for (std::size_t i = 0; i < physicsTensors.size(); ++i)
    out << "phys" << i << "\n" << physicsTensors[i];
  out << "}\n";
}

// ---- extraction ----

void GenPtData_PPWTens::checkEntry(int phyi, int gr, int sgr, int row, int column,
                                   bool needColumn) {
  bool ok = phyi >= 0 && phyi < static_cast<int>(physicsTensors.size()) &&
            (!b_initialized || phyi < numPhys) && gr >= 0 && sgr >= 0 && row >= 0;
  if (ok) {
    // at adds a missing group or subgroup, so it may be called only once the indices are known not
    // to be negative, and this check cannot be const.
    const TensorTable& table = physicsTensors[phyi].at(gr, sgr);
    ok = row < table.numRows && (!needColumn || (column >= 0 && column < table.sizes[row]));
  }
  if (ok) return;
  QB_FATAL("point data has no tensor at physics " + std::to_string(phyi) + ", group " +
           std::to_string(gr) + ", subgroup " + std::to_string(sgr) + ", row " +
           std::to_string(row) + ", column " + std::to_string(column) + "\n");
}

void GenPtData_PPWTens::Retrieve(GenPtData_TensorExractionInst& instruction, TensorFieldMap& map,
                                 std::vector<vTensor<double>>& out) {
  if (!instruction.b_expanded) {
    // The map takes its layout from the point that comes first, and the expanded instruction is
    // then reused. A later point that lacks a selected row or column is stopped by checkEntry.
    if (!map.b_initialized) map.initFrom(*this);
    instruction.expand(map);
  }
  const int n = instruction.numIndividualTensors;
  out.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // An entry that is not selected keeps its place in out, so index i means the same entry there
    // and in the instruction.
    if (i >= static_cast<int>(instruction.toExtract.size()) || !instruction.toExtract[i]) continue;
    const int p = instruction.phyi[i], g = instruction.gr[i], s = instruction.sgr[i];
    const int r = instruction.tenind0[i], c = instruction.tenind1[i];
    checkEntry(p, g, s, r, c, true);
    out[i] = physicsTensors[p].at(g, s).rows[r][c];
  }
}

void GenPtData_PPWTens::Store(GenPtData_TensorExractionInst& instruction, TensorFieldMap& map,
                              const std::vector<vTensor<double>>& values) {
  if (!instruction.b_expanded)
    QB_FATAL("This part should have already been set up through Retrieve function above\n");
  const int n = instruction.numIndividualTensors;
  if (n != static_cast<int>(values.size())) QB_FATAL("The number of terms do not match\n");
  // Both flags are read before the loop and set after it, so that all values of the first point
  // are registered and not just the first one.
  const bool registerSlots = !map.b_gradsAlreadyAdded;
  const bool extendInstruction = !instruction.b_entriesFinal;
  for (int i = 0; i < n; ++i) {
    const int p = instruction.phyi[i], g = instruction.gr[i], s = instruction.sgr[i];
    const int r = instruction.tenind0[i];
    checkEntry(p, g, s, r, -1, false);
    TensorTable& table = physicsTensors[p].at(g, s);
    // The new column is the old length: a row of 3 gets its value at column 3 and then has size 4.
    // A second entry naming the same row gets column 4.
    const int c = table.sizes[r];
    table.rows[r].push_back(values[i]);
    ++table.sizes[r];
    if (extendInstruction) instruction.appendEntry(p, g, s, r, c, true);
    if (registerSlots) {
      QB_CHECK(p < static_cast<int>(map.physicsTensorsPos.size()),
               "the field map has no physics " + std::to_string(p) + "\n");
      TensorPositionTable& slots = map.physicsTensorsPos[p].at(g, s);
      const int column = r < slots.numRows ? slots.sizes[r] : 0;
      vTensor<int>& shape = slots.at(r, column);
      slots.positionAt(r, column) = -1;
      // An empty value still takes up a column and a slot, but has no shape to pass on.
      const vTensor<double>& v = values[i];
      if (!v.isEmpty()) {
        shape.setOrderType(v.getOrder(), v.tensorType);
        shape.setDimensions(v.data->getDimensions());
        shape.setValue(-1);
      }
    }
  }
  map.b_gradsAlreadyAdded = true;
  if (extendInstruction) instruction.b_entriesFinal = true;
}

}  // namespace qb
