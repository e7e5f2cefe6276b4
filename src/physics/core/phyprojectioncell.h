// The per-cell record of the projection step that the solid and diffusion physics run at the
// start of PreAssembly: the field whose values are projected, its coefficient count, order and
// first position, the list of cells it is evaluated on and two settings of the sub-configuration's
// integration data.
#pragma once

#include <vector>

namespace qb {

class PhyTensorField;

class ProjectionCellData {
public:
  const PhyTensorField* cell = nullptr; // borrowed
  int count = 0;            // the field's coefficient count
  int order = 0;            // the larger of its largest alphaB order and its largest beta order
  int firstCoefficient = 0; // where its coefficients start in its owner's block
  std::vector<int> indices;
  int numIndices = 0;
  int first = 0;
  int second = 0;

  // Keeps the field and takes its count, order and first position; takes over the index list
  // (its entries copied, the caller's list emptied and its storage released); keeps the two ints.
  // A field whose layout has no level stops.
  void init(const PhyTensorField& field, std::vector<int>& indexList, int firstIn, int secondIn);
  // The same over the cells 0, 1, ..., numCells - 1, the list written in place (no list of the
  // caller's to take over); a negative count stops.
  void initOverCells(const PhyTensorField& field, int numCells, int firstIn, int secondIn);

private:
  // The field's part of init: the field, its count, order and first position, and the two ints.
  void takeField(const PhyTensorField& field, int firstIn, int secondIn);
};

}  // namespace qb
