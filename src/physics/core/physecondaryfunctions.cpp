/*
 * Writes text dumps of mesh cells and flat geometry records for rendering. The cell dump doubles
 * as a consistency check: while printing, it compares what the mesh reports about vertices, facets
 * and neighbours from different directions, and raises a fatal error on the first disagreement. It
 * goes through the vertex printer, which reads coordinates in the layout set by the run's
 * coordinate facts. The geometry writer works separately from coordinate lists its caller
 * supplies, and also widens the run-wide bounds with the values it writes.
 */
#include "physics/core/physecondaryfunctions.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/sdgcell.h"
#include "physics/core/phycell.h"

namespace qb {

using newMesh::CellH;

namespace {

// The position of a cell in a list of handles, -1 when absent.
int positionIn(const std::vector<CellH>& cells, const CellH& cell) {
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (cells[i] == cell) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The result has maxCellGeomDim entries: the leading position components, then component 3 last.
// For a dimension of 3 that is position[0], position[1], position[3]; for 1 it is position[3]
// alone. A dimension outside 1 to 4 leaves out empty, which callers must check before reading it.
void getVertexCoordinates(const CellH& vertex, std::vector<double>& out) {
  out.clear();
  const int count = currentCoordinateFacts().maxCellGeomDim;
  if (count < 1 || count > 4) return;
  std::vector<double> position;
  newMesh::VertexH(vertex).GetPosition(position);
  out.assign(position.begin(), position.begin() + (count - 1));
  out.push_back(position[3]);
}

// Returns whether the last coordinate is strictly positive, so a vertex at exactly 0 gives false.
// The size check comes first because back() needs a non-empty list.
bool printMeshVertex(const CellH& vertex, std::ostream& out) {
  std::vector<double> crd;
  getVertexCoordinates(vertex, crd);
  if (static_cast<int>(crd.size()) != currentCoordinateFacts().maxCellGeomDim || crd.empty())
    QB_FATAL("(sz != phyConf->coordMng.maxCellGeomDim)!\n");
  out << "v " << vertex.GetID() << " :";
  for (double x : crd) out << '\t' << x;
  return crd.back() > 0.0;
}

// Returns true when every vertex of this cell has a positive last coordinate; the results of
// nested calls are dropped. Nested calls pass false for both facets and neighbours, so the
// recursion ends one level down instead of walking the mesh. Their indent is a fixed 1 or 2, not
// relative to this call's indent.
bool printMeshCell(const CellH& cell, std::ostream& out, bool printFacets, bool printNeighbours,
                   bool printLocation, int indent) {
  // Clamped before the cast, since a negative indent would turn into a huge string length.
  const std::string I(static_cast<std::size_t>(std::max(indent, 0)), '\t');
  out << I << "CID" << cell.GetID() << "\td: " << cell.GetDimension() << '\t';
  if (printLocation) {
    if (const newMesh::CellPatchLocation* loc = cell.GetCurrentPatchLocation()) {
      if (loc->GetFlag2()) out << 'I';
      if (loc->GetFlag3()) out << 'o';
      if (loc->GetFlag1()) out << 'i';
      if (loc->GetFlag0()) out << 'p';
    }
  }
  // The cast gives null for a cell with no auxiliary data or data of another type, and the
  // description is then left out.
  if (const auto* phyCell = dynamic_cast<const PhyCell*>(cell.GetAuxiliaryData()))
    out << "\tdesc\t" << phyCell->desc;
  out << '\n';

  std::vector<CellH> verts;
  cell.GetVertices(verts);
  const int numVert = cell.GetNumVertices();
  if (static_cast<int>(verts.size()) != numVert) QB_FATAL("(verts.size() != numVert)!\t");
  out << I << "Verts\t" << numVert << '\n';
  bool allPositive = true;
  for (int i = 0; i < numVert; ++i) {
    // Round trip from index to vertex and back; a vertex listed twice or a stale index would fail
    // here.
    if (cell.GetVertexIndex(cell.GetVertex(i)) != i) QB_FATAL("(index != i)!\n");
    out << I << '\t';
    if (!printMeshVertex(cell.GetVertex(i), out)) allPositive = false;
    out << '\n';
  }

  const bool hAdaptive = currentCoordinateFacts().hAdaptive;
  if (printFacets) {
    std::vector<CellH> facets;
    cell.GetFacets(facets);
    const int numFacets = cell.GetNumFacets();
    if (numFacets != static_cast<int>(facets.size()))
      QB_FATAL("(numFacetCellsBase != facets.size())!\n");
    out << I << "Facets\t" << numFacets << '\n';
    for (int t = 0; t < numFacets; ++t) {
      const CellH facet = cell.GetFacet(t);
      if (cell.GetFacetIndex(facet) != t) QB_FATAL("index != i for facet!\n");
      // Opposite means facet t leaves vertex t out; the mesh's own opposite-facet query answers by
      // position and so could not see a misnumbered cell.
      if (!facet.IsNull() && facet.GetVertexIndex(cell.GetVertex(t)) >= 0)
        QB_FATAL("facet and vertices are not numbered accordinding to the convention!\n");
      std::vector<CellH> cofacets;
      facet.GetCofacets(cofacets);
      if (positionIn(cofacets, cell) < 0)
        QB_FATAL("cell could not be found as a cofacet of it's own facet!\n");
      std::vector<CellH> facetVerts;
      facet.GetVertices(facetVerts);
      std::vector<int> positions;
      // positions receives where the facet's vertices sit in this cell's own numbering, and those
      // are the numbers printed on the facet line.
      if (!cell.GetVertexIndices(facetVerts, positions)) QB_FATAL("(match == false)!\n");
      out << I << "Facet" << t;
      for (int p : positions) out << '\t' << p;
      out << '\n';
      if (!facet.IsNull()) printMeshCell(facet, out, false, false, true, 1);
      if (!printNeighbours) continue;

      // The neighbours across facet t are asked for twice, from the facet and from the cell. Each
      // one the cell reports must also be known to the facet, with the same facet index; the lists
      // may differ in order, hence the lookup by position.
      std::vector<CellH> higher, through;
      std::vector<int> higherPos, throughPos;
      facet.GetNeighboursWithFacetIndices(higher, higherPos);
      cell.GetFacetNeighboursWithIndices(t, through, throughPos);
      out << I << '\t' << "F Nbrs: " << through.size() << '\n';
      for (std::size_t j = 0; j < through.size(); ++j) {
        const int ind = positionIn(higher, through[j]);
        if (ind < 0) QB_FATAL("(ind < 0)!\n");
        if (higherPos[ind] != throughPos[j])
          QB_FATAL("(higherDimNbrFacetIndices[ind] != eqDimNbrThruFacetIndices[k])!\n");
        const CellH g = through[j].GetFacet(throughPos[j]);
        out << I << '\t' << 'F' << t << "HDNbr" << j << " ID " << through[j].GetID() << " fo "
            << throughPos[j] << " fid " << g.GetID();
        std::vector<CellH> gVerts;
        g.GetVertices(gVerts);
        std::vector<int> gPositions;
        // On an h-adaptive mesh the neighbour's facet may have vertices this cell lacks, so a
        // failed match is an error only without adaptivity.
        if (!cell.GetVertexIndices(gVerts, gPositions) && !hAdaptive)
          QB_FATAL("((match == false) && (phyConfig->h_adaptive == false))!\n");
        out << "\tfoInds\t";
        for (int p : gPositions) out << '\t' << p;
        out << '\n';
        printMeshCell(through[j], out, false, false, true, 2);
      }

      std::vector<CellH> lower;
      cell.GetFacetNeighbours(t, lower);
      if (lower.empty()) QB_FATAL("lowerDimNbrsSize == 0");
      // Without h-adaptivity exactly one cell may lie on the facet. A single entry must be the
      // facet itself in either case; several are listed one by one.
      if (lower.size() > 1 && !hAdaptive)
        QB_FATAL("((lowerDimNbrsSize > 1) && (phyConfig->h_adaptive == false))!\n");
      if (lower.size() == 1 && !(lower[0] == facet))
        QB_FATAL("((loweDimNbrsSize == 1) && (lowerDimNbrs[0] != facets[i]))!\n");
      if (lower.size() > 1) {
        out << I << "lowerDimNbr2Cell on Facet" << t << '\n';
        for (std::size_t j = 0; j < lower.size(); ++j) {
          out << I << '\t' << 'F' << t << "LowerNbr" << j << '\n';
          if (!lower[j].IsNull()) printMeshCell(lower[j], out, false, false, true, 2);
        }
      }
    }
  }

  if (printNeighbours) {
    std::vector<CellH> preds;
    std::vector<int> predPos;
    cell.GetPredecessors(preds, predPos);
    out << I << "predecessors#\t" << preds.size() << '\n';
    for (std::size_t i = 0; i < preds.size(); ++i) {
      // Prints -1 when the mesh returned fewer facet indices than predecessors.
      out << I << '\t' << "pred" << i << "\tID" << preds[i].GetID() << "\tf_indx\t"
          << (i < predPos.size() ? predPos[i] : -1) << '\n';
      if (!preds[i].IsNull()) printMeshCell(preds[i], out, false, false, true, 2);
    }

    out << I << "higherDim Neighbors# \t";
    std::vector<CellH> cofacets, higher;
    std::vector<int> higherPos;
    cell.GetCofacets(cofacets);
    cell.GetNeighboursWithFacetIndices(higher, higherPos);
    // Cofacets must be a subset of the higher neighbours; the reverse is not required.
    for (const CellH& c : cofacets)
      if (positionIn(higher, c) < 0) QB_FATAL("index < 0 to find cofacet!\n");
    out << higher.size() << '\n';
    for (std::size_t i = 0; i < higher.size(); ++i) {
      out << I << '\t' << "higher#" << i << "\tID" << higher[i].GetID() << "\tf_indx\t"
          << higherPos[i] << '\n';
      if (!higher[i].IsNull()) printMeshCell(higher[i], out, false, false, true, 2);
    }
  }
  return allPositive;
}

// Writes a header (lead, nv - 1, cellCode) and then nv rows of three space columns, one time
// column and the facet code. A triangle with nv = 3 gets 2 in its header; nv = 0 writes the header
// alone, with -1.
void writeCellGeometry(std::ostream& out, const std::vector<std::vector<double>>& X, int cellCode,
                       const std::vector<int>& facetCodes, int nv, int lead, bool noTime) {
  // Refused up front, before anything is written, so no half record reaches a render file.
  if (X.empty()) QB_FATAL("cell geometry without vertex coordinates\n");
  if (nv < 0 || static_cast<std::size_t>(nv) > X.size())
    QB_FATAL("cell geometry: more vertices than coordinate lists\n");
  if (static_cast<std::size_t>(nv) > facetCodes.size())
    QB_FATAL("cell geometry: fewer facet codes than vertices\n");
  const std::size_t c = X[0].size();
  if (c == 0) QB_FATAL("cell geometry: a vertex without coordinates\n");
  // s counts the space entries, at most 3, and is also the index of the time entry. With c = 3,
  // entries 0 and 1 are space, entry 2 is time and the third column is padded with 0; with c = 1,
  // entry 0 is time. The first vertex sets c for all of them.
  const std::size_t s = c < 4 ? c - 1 : 3;
  // Every vertex needs the entries the record reads from it.
  const std::size_t need = noTime ? s : s + 1;
  for (int j = 0; j < nv; ++j)
    if (X[j].empty() || X[j].size() < need)
      QB_FATAL("cell geometry: a vertex without coordinates\n");

  out << lead << '\t' << nv - 1 << '\t' << cellCode << '\n';
  for (int j = 0; j < nv; ++j) {
    if (c >= 2)
      for (std::size_t k = 0; k < s; ++k) {
        out << X[j][k] << '\t';
        widenRunBounds(static_cast<int>(k), X[j][k]);
      }
    // The padding zeros widen the bounds too, so an unused axis still gets a range containing 0.
    for (std::size_t k = s; k < 3; ++k) {
      out << 0 << '\t';
      widenRunBounds(static_cast<int>(k), 0.0);
    }
    // With noTime the vertex may lack entry s, so it is not read; the 0 written instead still
    // enters bound 3.
    const double tau = noTime ? 0.0 : X[j][s];
    widenRunBounds(3, tau);
    out << tau << '\t' << facetCodes[j] << '\n';
  }
}

}  // namespace qb
