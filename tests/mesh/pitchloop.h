// A short pitching loop for the mesh tests and the mesh benchmark: each step pops the earliest front
// vertex, stops at the final time with the end-marker patch, lets the vertex pitch, asks the link
// to solve the tent, and accepts or rejects it; and the spacetime volumes that check the tents.
// Not part of the program.
#pragma once

#include <cmath>
#include <memory>
#include <utility>

#include "mesh/cellpatchlocation.h"
#include "mesh/physicslink.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"

namespace meshtest {

enum class StepResult { Accepted, Rejected, Ended, Failed };

// beforeAccept(patch) runs on a solved tent just before it is accepted (the tent is still whole).
template <class BeforeAccept>
StepResult pitchStep(qb::newMesh::SDGMesh& mesh, qb::newMesh::PhysicsLink* link,
                     BeforeAccept&& beforeAccept) {
  using namespace qb::newMesh;
  if (mesh.pitchQueue.empty()) return StepResult::Ended;
  SDGVertex* v = mesh.pitchQueue.top().get();
  mesh.pitchQueue.pop();
  if (v->time() >= mesh.finalTime) {
    const std::unique_ptr<SDGPatch> endMarker(new SDGPatch(10));
    return StepResult::Ended;
  }
  const double cap = mesh.limitToFinalTime ? mesh.finalTime : kNoFinalTime;
  SDGPatch* patch = v->Pitch(link, cap);
  if (patch->flag && patch->flag->value == 9) {
    delete patch;
    return StepResult::Failed;
  }
  if (link->SolvePatch(patch)) {
    beforeAccept(patch);
    patch->AcceptQuiet(&mesh, link);
    return StepResult::Accepted;
  }
  patch->Reject(&mesh);
  return StepResult::Rejected;
}

inline StepResult pitchStep(qb::newMesh::SDGMesh& mesh, qb::newMesh::PhysicsLink* link) {
  return pitchStep(mesh, link, [](qb::newMesh::SDGPatch*) {});
}

// |det| / k! of the k edge vectors from vertex 0 of a simplex, over the coordinates listed (0 to 2
// spatial, 3 time): its measure in that space.
inline double simplexMeasure(const qb::newMesh::SDGCell* c, const int* coords, int k) {
  double M[4][4] = {};
  const std::vector<double>& p0 = c->VertexAt(0)->position;
  for (int i = 1; i <= k; ++i)
    for (int j = 0; j < k; ++j) M[i - 1][j] = c->VertexAt(i)->position[coords[j]] - p0[coords[j]];
  double det = 1.0;  // Gaussian elimination with partial pivoting
  for (int col = 0; col < k; ++col) {
    int piv = col;
    for (int r = col + 1; r < k; ++r)
      if (std::fabs(M[r][col]) > std::fabs(M[piv][col])) piv = r;
    if (M[piv][col] == 0.0) return 0.0;
    if (piv != col) {
      for (int j = 0; j < k; ++j) std::swap(M[piv][j], M[col][j]);
      det = -det;
    }
    det *= M[col][col];
    for (int r = col + 1; r < k; ++r) {
      const double f = M[r][col] / M[col][col];
      for (int j = col; j < k; ++j) M[r][j] -= f * M[col][j];
    }
  }
  double fact = 1.0;
  for (int i = 2; i <= k; ++i) fact *= i;
  return std::fabs(det) / fact;
}

// The spacetime volume of the patch's elements of dimension d + 1 (d the front's dimension).
inline double elementVolume(const qb::newMesh::SDGPatch* patch, int d) {
  int coords[4] = {0, 1, 2, 3};
  coords[d] = 3;
  double sum = 0.0;
  for (const qb::newMesh::SDGCell* e : patch->interiorCells)
    if (e->dimension == d + 1) sum += simplexMeasure(e, coords, d + 1);
  return sum;
}

// The integral of the front time over the domain: the sum over the front's top cells of their
// measure times the mean time of their vertices.
inline double frontTimeIntegral(const qb::newMesh::SDGMesh& mesh) {
  const int d = mesh.spatialDimension;
  const int coords[3] = {0, 1, 2};
  double sum = 0.0;
  for (const auto& entry : mesh.cellsById) {
    const qb::newMesh::SDGCell* f = entry.second.get();
    if (f->dimension != d) continue;
    double mean = 0.0;
    for (int i = 0; i <= d; ++i) mean += f->VertexAt(i)->time();
    sum += simplexMeasure(f, coords, d) * mean / (d + 1);
  }
  return sum;
}

}  // namespace meshtest
