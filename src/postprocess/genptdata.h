// Generic data carried by the points of a post-processing grid: the kinds, their factory and text
// forms, and the jagged tables of tensor tables (group by subgroup) that the result kind keeps per
// physics.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "tensor/phytensor.h"
#include "tensor/ppauxclasses.h"

namespace qb {

class GenPtData_TensorExractionInst;
class TensorFieldMap;

// The kinds of point data, by value and text name.
enum GenPtDataT {
  gpdt_null = 0,  // "null": no object
  gpdt_empty,     // "empty": a plain GenPtData
  gpdt_test,      // "test": GenPtData_Test
  gpdt_pp_time,   // "pp_time": GenPtData_PPWTens
  GenPtDataT_SIZE
};

// The name of value; a value outside the table writes it on standard output and stops ("invalid
// dat").
std::string genPtDataTName(int value);
// Reads a word, comments skipped; a word that names no kind stops ("invalid input parameter").
std::istream& operator>>(std::istream& in, GenPtDataT& value);
std::ostream& operator<<(std::ostream& out, GenPtDataT value);

// Point data with nothing in it; the base of every kind. Owned by its point (or grid template) and
// deleted through the virtual destructor.
class GenPtData {
public:
  int gpdt = gpdt_empty;

  GenPtData() = default;
  virtual ~GenPtData() = default;
  virtual void read(std::istream& in);
  virtual void print(std::ostream& out) const;
  // Copy the addressed tensors out of / append values into this point's tables; nothing here.
  virtual void Retrieve(GenPtData_TensorExractionInst& instruction, TensorFieldMap& map,
                        std::vector<vTensor<double>>& out);
  virtual void Store(GenPtData_TensorExractionInst& instruction, TensorFieldMap& map,
                     const std::vector<vTensor<double>>& values);

protected:
  GenPtData(const GenPtData&) = default;
  GenPtData& operator=(const GenPtData&) = default;
};

// A kind with one number, for trying the grid machinery out.
class GenPtData_Test : public GenPtData {
public:
  double testValue = 0.0;

  GenPtData_Test() { gpdt = gpdt_test; }
  // A word (the label), then testValue.
  void read(std::istream& in) override;
  // "a", a tab, testValue.
  void print(std::ostream& out) const override;
};

// Groups of cells, each group a list of subgroup cells; grows on access, never shrinks.
// numGroups == groups.size() == sizes.size(), and group g has sizes[g] cells.
template <class Cell>
class GroupCellTable {
public:
  std::vector<std::vector<Cell>> groups;
  std::vector<int> sizes;
  int numGroups = 0;

  // Cell (gr, sgr), growing the table to it first (new groups empty, new cells empty).
  Cell& at(int gr, int sgr) { return atWithMinSize(gr, sgr, 0); }
  // As at, but a group that grows gets at least minSize subgroups.
  Cell& atWithMinSize(int gr, int sgr, int minSize) {
    QB_CHECK(gr >= 0 && sgr >= 0, "a group table has no group " + std::to_string(gr) +
                                      ", subgroup " + std::to_string(sgr) + "\n");
    growGroups(gr + 1);
    if (sgr >= sizes[gr]) {
      sizes[gr] = std::max(sgr + 1, minSize);
      groups[gr].resize(static_cast<std::size_t>(sizes[gr]));
    }
    return groups[gr][sgr];
  }
  // The subgroup count of group gr; a group beyond the table grows it (new sizes 0) and gives 0.
  int groupSize(int gr) {
    QB_CHECK(gr >= 0, "a group table has no group " + std::to_string(gr) + "\n");
    growGroups(gr + 1);
    return sizes[gr];
  }
  void getGroupSizes(std::vector<int>& out) const { out = sizes; }
  // True when group gr has a cell sgr.
  bool hasCell(int gr, int sgr) const {
    return gr >= 0 && gr < numGroups && sgr >= 0 && sgr < sizes[gr];
  }

protected:
  void growGroups(int count) {
    if (count <= numGroups) return;
    numGroups = count;
    sizes.resize(static_cast<std::size_t>(count), 0);
    groups.resize(static_cast<std::size_t>(count));
  }
};

// The block text: "{", "numGroups", then per group "Group<g>\tsize\t<n>" and "{", per cell
// "phy_grp_Tensors[g][s]" and the cell's own text, "}", and a final "}".
template <class Cell>
void writeGroupCellTable(std::ostream& out, const GroupCellTable<Cell>& table);
// Reads that text; labels are read as words and not compared, braces are.
template <class Cell>
void readGroupCellTable(std::istream& in, GroupCellTable<Cell>& table);

// The tensor tables of one physics, by group and subgroup.
class GroupTensorTable : public GroupCellTable<TensorTable> {
public:
  // The component operation of that kind on every set tensor, in place. Kind 14 takes the square
  // root of each component's absolute value; point data offers no other kind (fatal).
  void applyToAll(int kind);
};

std::ostream& operator<<(std::ostream& out, const GroupTensorTable& table);
std::istream& operator>>(std::istream& in, GroupTensorTable& table);

// The component operation that applyToAll accepts.
constexpr int kSqrtAbsComponents = 14;

// A new object of kind t (null for "null"); a value outside the table stops ("invalid dat").
std::unique_ptr<GenPtData> createGenPtData(int t);
// A deep copy (null for null or kind "null").
std::unique_ptr<GenPtData> cloneGenPtData(const GenPtData* g);
// "Type", the kind name, then the object's own text; null for "null".
std::unique_ptr<GenPtData> readGenPtData(std::istream& in);
// "Type\t<name>\n", the object's text, "\n"; a null pointer writes "Type\tnull\n".
void writeGenPtData(std::ostream& out, const GenPtData* g);
// Calls print and returns the stream.
std::ostream& operator<<(std::ostream& out, const GenPtData& g);

}  // namespace qb
