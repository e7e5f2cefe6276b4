// Records that address the tensors of grid point data: selections with wildcards, the extraction
// instruction they expand to, and the field map that mirrors the table shape shared by all points
// of a grid with, per tensor slot, its shape and its position in the grid's extracted fields.
#pragma once

#include <iosfwd>
#include <vector>

#include "postprocess/genptdata.h"
#include "tensor/ppauxclasses.h"

namespace qb {

class GenPtData_PPWTens;

// Index lists of the five levels. A list that is exactly {-1} stands for every index of its level,
// exactly {-2} for the last one; any other list is taken as it is (empty selects nothing).
struct TensorSelection {
  std::vector<int> phyi;
  std::vector<int> gr;
  std::vector<int> sgr;
  std::vector<int> tenind0;
  std::vector<int> tenind1;
};

// The wildcard that stands for every index of a level, and the one for the last index.
constexpr int kSelectAll = -1;
constexpr int kSelectLast = -2;

// The position-table cells of one physics of a field map.
class PositionGroupTable : public GroupCellTable<TensorPositionTable> {
public:
  // The shape of T: its group sizes and row sizes, and for every set tensor of T whose shape slot
  // is empty a shape of the tensor's order, storage and dimensions with every component -1.
  void initFrom(const GroupTensorTable& T);
};

std::ostream& operator<<(std::ostream& out, const PositionGroupTable& table);
std::istream& operator>>(std::istream& in, PositionGroupTable& table);

class TensorFieldMap {
public:
  int numPhys = 0;
  std::vector<PositionGroupTable> physicsTensorsPos;
  bool b_initialized = false;
  // The slots that Store appends are registered.
  bool b_gradsAlreadyAdded = false;
  int szTenComp = 0;

  // One position table per physics of data, from its tables.
  void initFrom(const GenPtData_PPWTens& data);
  // "FieldsAndPositions { sizeTensorFields PositionsShort ... PositionsLong ... }": every placed
  // slot by increasing position.
  void writeMeta(std::ostream& out) const;
};

std::ostream& operator<<(std::ostream& out, const TensorFieldMap& map);
// Reading sets numPhys to the number of position tables read.
std::istream& operator>>(std::istream& in, TensorFieldMap& map);

class GenPtData_TensorExractionInst {
public:
  std::vector<TensorSelection> selections;
  int numSelections = 0;
  // One entry per tensor, in parallel.
  std::vector<int> phyi, gr, sgr, tenind0, tenind1;
  // Position in the grid's field list; -1 while not placed.
  std::vector<int> pos;
  std::vector<bool> toExtract;
  int numToExtract = 0;
  // The leading entries that Retrieve and Store handle.
  int numIndividualTensors = 0;
  bool b_expanded = false;
  bool b_entriesFinal = false;

  void clear();
  // Appends one entry by its indices; the instruction counts as expanded and final.
  void DirectAdd_Phy_Grp_Subgrp_ten0_ten1(int phyi, int gr, int sgr, int tenind0, int tenind1);
  // Turns the selections into entries against the map; nothing once expanded.
  void expand(TensorFieldMap& map);
  // Positions and extraction bits from the map; returns the number of bits set.
  int resolve(TensorFieldMap& map);
  int numEntries() const { return static_cast<int>(pos.size()); }

  // Appends one entry with position -1.
  void appendEntry(int p, int g, int s, int r, int c, bool extract);
};

}  // namespace qb
