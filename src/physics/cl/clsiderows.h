// The derivative rows of the fluxes at one side of a point, written straight into the point's
// holder. A conservation law's fluxes are linear in the side's unknowns (a scalar field and the
// components of a vector field), so each flux component's row is a weighted sum of the unknowns'
// rows. The rows are the ones PhyElementFields::setDValueComponentCombinations writes for targets
// and sources on one side (no target among the sources), in the dependency set of the side's own
// element; here the unknowns' rows are found once per side and each target row is summed in place,
// without building combination lists per component.
#pragma once

#include "config/phyauxiliaryclasses.h"
#include "numerics/phyauxiliaryclasses.h"

namespace qb {

class dTensor;
class gVector;
struct PhyElementFields;
struct PhySideFields;
template <class T>
class PhyFldCKeyedMap;

// A source row as the sums read it, taken once per point: the row, its entries and its range.
struct CLRowView {
  const gVector* row = nullptr;  // null: a zero derivative, which adds nothing
  const double* values = nullptr;
  int start = 0;
  int end = 0;
  bool empty() const { return end == 0 || end <= start; }
};

class CLSideRows {
public:
  static constexpr int kMaxSources = 4;  // the scalar and up to three vector components

  // Binds side e_Index of f (-1 the interior, k >= 0 facet slot k) and finds there the rows of
  // the scalar field and of the dim components of the vector field. False, with nothing written,
  // when this path cannot serve the side (another side kind, a source without its derivative, an
  // index outside a source's tensor): the caller then takes the general combination, which reports
  // what is missing.
  bool bind(PhyElementFields& f, int e_Index, const PhyFldC& scalar, const PhyFldC& vector,
            int dim);

  // The rows of numTargets components of key (order 0, 1 or 2 of the bound dimension; flat
  // components, (c / dim, c % dim) for order 2): component component[t] := sum over s <
  // numSources of weights[t * numSources + s] times the row of source source[s] (0 the scalar,
  // 1 + j component j of the vector), in that order from 0; sources whose derivative is zero add
  // nothing, and a component without any such source is left untouched. False, before anything
  // of key is written, when key's value is missing (the general combination stops there).
  bool write(const PhyFldC& key, int order, int numTargets, const int* component, int numSources,
             const int* source, const double* weights);

private:
  PhySideFields* side_ = nullptr;
  PhyFldCKeyedMap<dTensor>* set_ = nullptr;
  int dim_ = 0;
  CLRowView rows_[kMaxSources] = {};
};

// The rows of the star values of a facet point, each a weighted sum of rows of both sides: the
// rows PhyElementFields::setDValueComponentCombinationsAcrossSides writes for targets on a side
// (-1 or a facet slot) and sources on any side, none of the targets a source on its side. Every
// dependency set of the frame (the interior element's, each facet element's) of the target gets
// the weighted sum of the sources' full rows in that set; a set no source has rows in is left
// untouched. The sources' rows are found once for all targets.
class CLFacetRows {
public:
  static constexpr int kMaxSources = 10;
  static constexpr int kMaxSets = 4;  // the interior element and up to three facet elements

  // Finds the rows of the sources in every dependency set of frame f. False, with nothing
  // written, when this path cannot serve them (a side the frame does not have, an index outside
  // a source's tensor, too many sources or sets): the caller then takes the general combination.
  bool bind(PhyElementFields& f, const PhyFldCComponent* sources, int numSources);
  // The rows of target := sum over the sources of weights[s] times their rows, set by set, in the
  // listed order from 0. False when the target's side or value cannot be served this way (the
  // general combination stops there); the sets written before stay as the general one writes
  // them.
  bool write(const PhyFldCComponent& target, const double* weights);

private:
  PhyElementFields* f_ = nullptr;
  int numSources_ = 0;
  int numSets_ = 0;
  CLRowView rows_[kMaxSets][kMaxSources] = {};
};

}  // namespace qb
