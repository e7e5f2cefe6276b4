/*
 * Builds a structured triangle mesh of a rectangle in memory and writes it as three text files
 * that share one numbering: nodes first, then edges, then triangles. writeStructuredTriMesh turns
 * the cell by its rotation, adds the strip columns and places the origin, then generates the
 * flagged edges, and last writes the files. The edge loop and the triangle loop each choose the
 * diagonal of a square, and triangles find their edges by node pair, so both loops must make the
 * same choice or the run stops.
 */
#include "numerics/commongeom.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "common/fatalerror.h"

namespace qb {

namespace {

// The values are added to the base flags 1001, 3001 and 4001, so their order decides what is
// written: a bottom edge gets 3001 in the back strip, 3002 inside and 3003 in the front strip.
enum ColumnClass { kBack = 0, kInside = 1, kFront = 2 };

struct Edge {
  int a = 0;     // node identifiers
  int b = 0;
  int flag = 0;  // 0: none
};

// Truncates at once, so an existing mesh of the same name is lost even when a later step stops the
// run.
void openForWriting(std::ofstream& out, const std::string& name) {
  out.open(name, std::ios::out | std::ios::trunc);
  if (!out.is_open()) QB_FATAL("cannot open the mesh file " + name + " for writing\n");
}

} // namespace

bool writeStructuredTriMesh(const std::string& baseName, int nx, int ny, double Lx, double Ly,
                            int triangulationType, int factor, int interiorFlag,
                            double backRatio, double frontRatio, int rotation, int corner) {
  // All three are divisors and factor is also a modulus, so zero has to be stopped here, before
  // the files are truncated.
  QB_CHECK(nx > 0 && ny > 0 && factor > 0,
           "a structured triangle mesh needs positive nx, ny and factor\n");
  std::ofstream mesho;
  std::ofstream meshn;
  std::ofstream phy;
  openForWriting(mesho, baseName + ".mesho");
  openForWriting(meshn, baseName + ".meshn");
  openForWriting(phy, baseName + ".phy");

  // The cell in the mesh frame, turned by the rotation.
  const bool crosswise = rotation == 1 || rotation == 3;
  const double W = crosswise ? Ly : Lx;
  const double H = crosswise ? Lx : Ly;
  const int mx = crosswise ? ny : nx;
  const int my = crosswise ? nx : ny;
  // A quarter turn makes rising diagonals (1) falling (-1) and the reverse, while the mirrored
  // pattern 2 stays as it is.
  const int D = crosswise ? (triangulationType == 2 ? 2 : -triangulationType) : triangulationType;
  // Corners are numbered counter-clockwise, so each quarter turn moves the origin on by one:
  // corner 4 with rotation 1 gives (3 + 1) % 4 + 1 = 1. The centre, 0, does not move.
  const int K = corner <= 0 ? corner : ((corner - 1 + rotation) % 4) + 1;

  const double dx = W / mx / factor;
  const double dy = H / my / factor;
  const int cellsX = mx * factor;
  int nBack = 0;
  int nFront = 0;
  if (W > 0.0) {
    // The strip is rounded up to whole columns, at least one: mx = 4 with factor 2 and ratio 0.3
    // asks for 2.4 columns and gets 3. A ratio of 0 still gives one column.
    nBack = std::max(1, static_cast<int>(std::ceil(W * backRatio / dx)));
    nFront = std::max(1, static_cast<int>(std::ceil(W * frontRatio / dx)));
  }
  const int firstFront = nBack + cellsX;
  const int NX = firstFront + nFront;
  const int NY = my * factor;

  // x0 and y0 are the coordinates of node (0, 0), at the outer end of the back strip. Starting
  // from -nBack * dx puts x = 0 on the left side of the material, which K == 1 keeps; the cases
  // below shift from there.
  double x0 = -nBack * dx;
  double y0 = 0.0;
  if (K == 0) {
    x0 -= W / 2.0;
    y0 = -H / 2.0;
  } else if (K == 2) {
    x0 -= W;
  } else if (K == 3) {
    x0 -= W;
    y0 = -H;
  } else if (K == 4) {
    y0 = -H;
  }

  const int Nn = (NX + 1) * (NY + 1);
  const int Nt = 2 * NX * NY;
  // Identifiers start at 1 and run along x first: with NX = 4, node(2, 1) is 1 + 2 + 5 = 8. Edges
  // continue at Nn + 1 and triangles at Nn + Ne + 1.
  const auto node = [NX](int c, int r) { return 1 + c + r * (NX + 1); };
  const auto columnClass = [nBack, firstFront](int c) {
    return c < nBack ? kBack : (c < firstFront ? kInside : kFront);
  };
  const bool interior = interiorFlag > 0;

  // Edges in the order of generation; each pair of nodes is registered in both orientations.
  std::vector<Edge> edges;
  // The sum of NX * (NY + 1) horizontal, (NX + 1) * NY vertical and NX * NY diagonal edges.
  edges.reserve(static_cast<std::size_t>(NX) + static_cast<std::size_t>(3 * NX + 1) * NY);
  std::map<std::pair<int, int>, int> edgeOfPair;
  const auto addEdge = [&](int ca, int ra, int cb, int rb, int flag) {
    Edge e;
    e.a = node(ca, ra);
    e.b = node(cb, rb);
    e.flag = flag;
    edges.push_back(e);
    // Taken after push_back, so the first edge gets Nn + 1, the number the writing loop derives
    // again from the edge's position.
    const int id = Nn + static_cast<int>(edges.size());
    edgeOfPair[{e.a, e.b}] = id;
    edgeOfPair[{e.b, e.a}] = id;
  };
  for (int r = 0; r <= NY; ++r) {
    for (int c = 0; c <= NX; ++c) {
      const ColumnClass cls = columnClass(c);
      if (c < NX) {
        int flag = 0;
        // The outer sides come first, so rows 0 and NY get boundary flags although they are
        // material lines as well.
        if (r == 0) flag = 3001 + cls;
        else if (r == NY) flag = 4001 + cls;
        else if (cls == kInside && interior && r % factor == 0) flag = interiorFlag;
        addEdge(c, r, c + 1, r, flag);
      }
      if (r < NY) {
        int flag = 0;
        // The strip interfaces are tested before the outer ends: without strips (W not positive)
        // column 0 gets 2002 and column NX gets 2003.
        if (c == nBack) flag = 2002;
        else if (c == firstFront) flag = 2003;
        else if (c == 0) flag = 2001;
        else if (c == NX) flag = 2004;
        else if (cls == kInside && interior && (c - nBack) % factor == 0) flag = interiorFlag;
        addEdge(c, r, c, r + 1, flag);
      }
      if (c < NX) {
        // Can be negative in the back strip, where the kInside test below keeps it from having an
        // effect.
        const int a = (c - nBack) % factor;
        const int b = r % factor;
        // For a falling diagonal (c, r) is the upper-left node. With factor 3 the line across a
        // material square starts its pieces at (0, 3), (1, 2) and (2, 1); b wraps 3 to 0, hence
        // the extra case a = b = 0.
        const bool onMaterialLine = D == 1 ? a == b : (a + b == factor || (a == 0 && b == 0));
        const int flag = cls == kInside && interior && onMaterialLine ? interiorFlag : 0;
        const double xc = x0 + (c + 0.5) * dx;
        if (D == 1) {
          if (r < NY) addEdge(c, r, c + 1, r + 1, flag);
        } else if (D == 2) {
          // The rising diagonal lies in the square above row r and the falling one in the square
          // below, so each tests the centre of its own square. Every square thus gets exactly one
          // of them.
          if (r < NY && xc * (y0 + (r + 0.5) * dy) < 0.0) addEdge(c, r, c + 1, r + 1, flag);
          if (r >= 1 && xc * (y0 + (r - 0.5) * dy) >= 0.0) addEdge(c, r, c + 1, r - 1, flag);
        } else if (r >= 1) {
          addEdge(c, r, c + 1, r - 1, flag);
        }
      }
    }
  }
  const int Ne = static_cast<int>(edges.size());

  // Counted ahead of the output because the total stands at the head of the ".phy" file.
  int flaggedEdges = 0;
  for (const Edge& e : edges)
    if (e.flag != 0) ++flaggedEdges;

  // Nodes.
  meshn << Nn << '\t' << Ne << '\t' << Nt << '\t' << 0 << '\n';
  mesho << "TotalNodes   TotalElements\n" << Nn << '\t' << Nt << '\n';
  mesho << "NodelID   Xcoord   Ycoord   Zcoord\n";
  for (int r = 0; r <= NY; ++r) {
    for (int c = 0; c <= NX; ++c) {
      const double x = x0 + c * dx;
      const double y = y0 + r * dy;
      meshn << node(c, r) << '\t' << x << '\t' << y << '\t' << 0 << '\t' << 0 << '\n';
      mesho << node(c, r) << '\t' << x << '\t' << y << '\t' << 0 << '\n';
    }
  }

  // Edges; the flagged ones also go to ".phy" and to the line list of their flag as (B, A).
  phy << "Total Number of Elements:\n" << flaggedEdges + Nt << '\n';
  phy << "ElementID   No_of_flags_   Flags:\n";
  // The map keeps flags ascending, which fixes the order of the line blocks in ".mesho".
  std::map<int, std::vector<std::pair<int, int>>> linesOfFlag;
  for (int k = 0; k < Ne; ++k) {
    const Edge& e = edges[static_cast<std::size_t>(k)];
    const int id = Nn + 1 + k;
    meshn << id << '\t' << e.a << '\t' << e.b << '\n';
    if (e.flag != 0) {
      phy << id << '\t' << 1 << '\t' << e.flag << '\n';
      linesOfFlag[e.flag].emplace_back(e.b, e.a);
    }
  }

  // Triangles, counter-clockwise.
  mesho << "ElementID   Node1   Node2   Node3   SurfaceFlag\n";
  const auto edgeId = [&edgeOfPair](int p, int q) {
    const auto it = edgeOfPair.find({p, q});
    if (it == edgeOfPair.end()) QB_FATAL("Could not find the point\n");
    return it->second;
  };
  int triangleId = Nn + Ne;
  for (int r = 0; r < NY; ++r) {
    for (int c = 0; c < NX; ++c) {
      const double xc = x0 + (c + 0.5) * dx;
      const double yc = y0 + (r + 0.5) * dy;
      // Must match the edge loop, including >= 0 for centres on an axis; otherwise edgeId finds no
      // edge for the diagonal.
      const bool falling = (D == 2 && xc * yc >= 0.0) || (D != 1 && D != 2);
      int t[2][3];
      if (falling) {
        // The two triangles run along their shared diagonal in opposite directions, which is why
        // edges are registered both ways round.
        const int t1[3] = {node(c + 1, r), node(c, r + 1), node(c, r)};
        const int t2[3] = {node(c + 1, r), node(c + 1, r + 1), node(c, r + 1)};
        std::copy(t1, t1 + 3, t[0]);
        std::copy(t2, t2 + 3, t[1]);
      } else {
        const int t1[3] = {node(c, r), node(c + 1, r), node(c + 1, r + 1)};
        const int t2[3] = {node(c, r), node(c + 1, r + 1), node(c, r + 1)};
        std::copy(t1, t1 + 3, t[0]);
        std::copy(t2, t2 + 3, t[1]);
      }
      const int region = 1001 + columnClass(c);
      for (const int* n : t) {
        ++triangleId;
        meshn << triangleId << '\t' << edgeId(n[0], n[1]) << '\t' << edgeId(n[1], n[2]) << '\t'
              << edgeId(n[2], n[0]) << '\n';
        phy << triangleId << '\t' << 1 << '\t' << region << '\n';
        mesho << triangleId << '\t' << n[0] << '\t' << n[1] << '\t' << n[2] << '\t' << region
              << '\n';
      }
    }
  }

  // Boundary lines by flag, the interior flag last.
  mesho << "LineFlag   Node1   Node2\n";
  const auto writeLines = [&mesho](int flag, const std::vector<std::pair<int, int>>& lines) {
    for (const auto& l : lines) mesho << flag << '\t' << l.first << '\t' << l.second << '\n';
  };
  for (const auto& entry : linesOfFlag)
    if (!(interior && entry.first == interiorFlag)) writeLines(entry.first, entry.second);
  if (interior) {
    const auto it = linesOfFlag.find(interiorFlag);
    if (it != linesOfFlag.end()) writeLines(it->first, it->second);
  }
  // Flushing first brings out write errors still hidden in the buffers, such as a full disk, so
  // the check below sees them.
  mesho.flush();
  meshn.flush();
  phy.flush();
  if (!mesho || !meshn || !phy)
    QB_FATAL("writing the mesh files " + baseName + ".mesho, .meshn and .phy failed\n");
  return true;
}

}  // namespace qb
