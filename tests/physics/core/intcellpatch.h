// Elements of the shared test physics on the top cells of a hand-built complex, set up on one
// patch as the patch set-up does, and integration cells linked to them: an element interior, a
// facet of a chosen kind, or the interior facet shared by two elements. Used by the tests and the
// benchmark of integration cells.
#pragma once

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phycell.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "support/physics/physicsfixture.h"

namespace qbtest {

class CellPatch {
public:
  // One element per top cell of mesh, each with a scalar tensor field of basis order p and the
  // physics field order p.
  CellPatch(int spaceDim, PhysicsComplex meshIn, int p)
      : run(spaceDim, true), mesh(std::move(meshIn)) {
    qb::initPhysicsDispatchTables();
    qb::registerPhysicsCore();
    qb::PhyBasisOrderDesc basis;
    basis.dim = -1;
    basis.order = p;
    run.sub(0).setScalarTensorField(basis, qb::pf_T);
    const std::vector<qb::newMesh::CellH> tops = mesh.tops();
    const int n = static_cast<int>(tops.size());
    for (int i = 0; i < n; ++i) {
      auto element = std::make_unique<qb::PhyElementBase>();
      element->initFromCells({tops[static_cast<std::size_t>(i)]}, i, qb::naturalM);
      element->setPatch(&patch);
      patch.phyElementsBase.push_back(std::move(element));
    }
    patch.num_elementsBase = n;
    for (auto& e : patch.phyElementsBase) e->setupGeometry(&patch);
    for (auto& e : patch.phyElementsBase) ok = e->setupPhysics() && ok;
    for (auto& e : patch.phyElementsBase) e->computeInflowLevel();
    qb::DofLayout patchLayout;
    patchLayout.pos.resize(1);
    patchLayout.pIndices.resize(1);
    patchLayout.pos = 0;
    patchLayout.pIndices = 0;
    for (int i = 0; i < n; ++i) {
      qb::PhyElementBase& e = element(i);
      if (i == 0)
        e.peDof.initChildLevel(patchLayout, 0);
      else
        e.peDof.initNextAtLevel(element(i - 1).peDof, 1);
      e.chainDofLayouts();
    }
    for (int i = 0; i < n; ++i) {
      ok = element(i).setMaxElementOrder() && ok;
      linkElementCells(element(i), i);
      setFieldOrder(i, p);
      // The physics ask for values and first derivatives over both coordinate parts.
      element(i).descProp.interiorCompL.set(2, 1, 1, 1, 0);
      element(i).descProp.facetCompL.set(2, 1, 1, 1, 0);
    }
  }

  qb::PhyElementBase& element(int i) { return *patch.phyElementsBase[static_cast<std::size_t>(i)]; }

  void setFieldOrder(int i, int p) {
    qb::PhyElementBase& e = element(i);
    for (qb::PhyPhysics* physics : e.physics) {
      physics->maxPhysicsOrder.alphaB = {p};
      physics->maxPhysicsOrder.beta.clear();
    }
    e.maxElementOrder.alphaB = {p};
    e.maxElementOrder.beta.clear();
  }

  // The position of element e's facet cell of kind ct (-1 when there is none).
  int facetOfKind(int e, qb::phyCell_t ct) {
    qb::PhyElementBase& el = element(e);
    for (int k = 0; k < el.numFacetCellsBase; ++k) {
      const qb::PhyElementBaseFacet* facet = el.facetCellsBase[static_cast<std::size_t>(k)];
      if (facet != nullptr && facet->facetCellType.ct == ct) return k;
    }
    return -1;
  }

  // The interior cell of element e, at position 0 of its interior cell's handles.
  std::unique_ptr<qb::PhyIntCellBASE> interiorCell(int e) {
    auto cell = std::make_unique<qb::PhyIntCellBASE>();
    qb::PhyElementBaseInterior& interior = *element(e).interiorCellsBase[0];
    cell->geomCellBase = interior.geomCell;
    cell->cellT = qb::PhyCellType(qb::interiorT);
    cell->InteriorInt = true;
    cell->interiorIntBase.eh.set(e, 0, true, &element(e));
    cell->interiorIntBase.pos = 0;
    if (interior.interiorIntCellsBase.empty()) interior.interiorIntCellsBase.resize(1);
    return finish(std::move(cell));
  }

  // The facet cell on element e's facet of kind ct, as facet link 0.
  std::unique_ptr<qb::PhyIntCellBASE> facetCell(int e, qb::phyCell_t ct) {
    return facetCellAt(e, facetOfKind(e, ct));
  }

  // The facet cell on element e's facet cell k (an empty cell when k is negative), as facet
  // link 0.
  std::unique_ptr<qb::PhyIntCellBASE> facetCellAt(int e, int k) {
    auto cell = std::make_unique<qb::PhyIntCellBASE>();
    if (k < 0) return cell;
    qb::PhyElementBaseFacet& facet = *element(e).facetCellsBase[static_cast<std::size_t>(k)];
    cell->geomCellBase = facet.geomCell;
    cell->cellT = facet.facetCellType;
    addFacetLink(*cell, e, k);
    cell->numFacetInActivePatch = 1;
    return finish(std::move(cell));
  }

  // The interior facet shared by elements 0 and 1, one link each.
  std::unique_ptr<qb::PhyIntCellBASE> sharedFacetCell() {
    const int k0 = facetOfKind(0, qb::interiorT);
    const int k1 = facetOfKind(1, qb::interiorT);
    auto cell = std::make_unique<qb::PhyIntCellBASE>();
    cell->geomCellBase = element(0).facetCellsBase[static_cast<std::size_t>(k0)]->geomCell;
    cell->cellT = qb::PhyCellType(qb::interiorT);
    addFacetLink(*cell, 0, k0);
    addFacetLink(*cell, 1, k1);
    cell->numFacetInActivePatch = 2;
    return finish(std::move(cell));
  }

  ElementRun run;
  PhysicsComplex mesh;
  qb::PhyPatch patch;
  bool ok = true;

private:
  void addFacetLink(qb::PhyIntCellBASE& cell, int e, int k) {
    qb::PhyElementBaseFacet& facet = *element(e).facetCellsBase[static_cast<std::size_t>(k)];
    if (facet.facetIntCellsBase.empty()) facet.facetIntCellsBase.resize(1);
    cell.facetsBase.emplace_back();
    cell.facetsBase.back().eh.set(e, k, false, &element(e));
    cell.facetsBase.back().pos = 0;
    cell.numFacetIntBase = static_cast<int>(cell.facetsBase.size());
  }

  // Every point shares the cell's geometry interface; the cell is attached to the patch.
  std::unique_ptr<qb::PhyIntCellBASE> finish(std::unique_ptr<qb::PhyIntCellBASE> cell) {
    cell->cellCrds->gpi.own(std::make_unique<qb::PhyGeomInterface>());
    cell->attachToPatch(patch);
    return cell;
  }
};

}  // namespace qbtest
