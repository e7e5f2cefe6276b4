// The progress check of a front edge, triangle and tetrahedron of random valid shape, through a
// link with a constant wave speed, against a plain closed-form cone test of the same raised states.
// Then the allocations per check, and the cost and size of creating and freeing a spacetime cell.
// Then whole meshes: reading and building jittered Kuhn meshes per input-file cell (against a plain
// read of the same numbers), pitching with a link of one wave speed that accepts every tent (tents
// per second, the time split between height search, construction and Accept, wave-speed asks and
// allocations per tent), and the live bytes per front element as the front advances.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <queue>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "meshgen/kuhnmesh.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/meshtestsupport.h"  // the tests' fake link (tests/mesh)
#include "mesh/pitchloop.h"        // the tests' pitching loop and volume checks
#include "mesh/sdgpatch.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;
using namespace qb::newMesh;

namespace {

// One front simplex with its subcells, and the same data as plain arrays for the baseline.
struct Sample {
  std::vector<std::unique_ptr<SDGCell>> owned;  // freed top-down
  SDGCell* top = nullptr;
  SDGVertex* v[4] = {};
  int n = 0;
  double x[4][3] = {};
  double T[4] = {};
  int placed = 0;
  double t = 0.0;

  ~Sample() {
    while (!owned.empty()) owned.pop_back();
  }
};

SDGCell* keepCell(Sample& s, SDGCell* c) {
  s.owned.emplace_back(c);
  return c;
}

void build(Sample& s, std::mt19937& rng) {
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  // Random shapes kept valid: the vertices near a regular simplex, jittered.
  const double base[4][3] = {{0, 0, 0}, {1, 0, 0}, {0.5, 0.87, 0}, {0.5, 0.29, 0.82}};
  std::int64_t id = 0;
  for (int i = 0; i < s.n; ++i) {
    for (int k = 0; k < 3; ++k) s.x[i][k] = base[i][k] + 0.2 * U(rng);
    s.T[i] = 0.5 * U(rng);
    s.v[i] = static_cast<SDGVertex*>(
        keepCell(s, new SDGVertex({s.x[i][0], s.x[i][1], s.x[i][2], s.T[i]}, id++, true)));
  }
  auto edge = [&](int i, int j) {
    return keepCell(s, new SDGNonVertexCell({s.v[j], s.v[i]}, 1, id++, {}, -1, -1, true));
  };
  auto tri = [&](int a, int b, int c) {
    SDGCell* bc = edge(b, c);
    SDGCell* ac = edge(a, c);
    SDGCell* ab = edge(a, b);
    return keepCell(s, new SDGNonVertexCell({bc, ac, ab}, 2, id++, {}, -1, -1, true));
  };
  if (s.n == 2) s.top = edge(0, 1);
  if (s.n == 3) s.top = tri(0, 1, 2);
  if (s.n == 4) {
    // Separate faces are enough for the check: it reads the tetrahedron's vertices only.
    SDGCell* f0 = tri(1, 2, 3);
    SDGCell* f1 = tri(0, 2, 3);
    SDGCell* f2 = tri(0, 1, 3);
    SDGCell* f3 = tri(0, 1, 2);
    s.top = keepCell(s, new SDGNonVertexCell({f0, f1, f2, f3}, 3, id++,
                                             {s.v[0], s.v[1], s.v[2], s.v[3]}, -1, -1, true));
  }
  s.placed = static_cast<int>(rng() % s.n);
  s.t = s.T[s.placed] + 0.5 * U(rng);
}

// The plain cone test: the same raised states, each gradient in closed form (cross products).
bool plainCheck(const Sample& s, double c) {
  double T[4], S[4];
  for (int i = 0; i < s.n; ++i) T[i] = s.T[i];
  T[s.placed] = s.t;
  for (int i = 0; i < s.n; ++i) {  // insertion sort of at most four values
    int j = i;
    for (; j > 0 && S[j - 1] > T[i]; --j) S[j] = S[j - 1];
    S[j] = T[i];
  }
  const double s2 = 1.0 / (c * c);
  double e[3][3];
  for (int i = 1; i < s.n; ++i)
    for (int k = 0; k < 3; ++k) e[i - 1][k] = s.x[i][k] - s.x[0][k];
  auto cross = [](const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  double third[3];
  if (s.n == 3) cross(e[0], e[1], third);
  const double* e3 = s.n == 4 ? e[2] : third;
  double a[3] = {}, b[3] = {}, cc[3] = {};
  double vol = 0.0;
  if (s.n >= 3) {
    cross(e[1], e3, a);
    cross(e3, e[0], b);
    cross(e[0], e[1], cc);
    vol = e[0][0] * a[0] + e[0][1] * a[1] + e[0][2] * a[2];
  }
  for (int i = 1; i < s.n; ++i) {
    double g2;
    if (s.n == 2) {
      const double d = T[1] - T[0];
      g2 = d * d / (e[0][0] * e[0][0] + e[0][1] * e[0][1] + e[0][2] * e[0][2]);
    } else {
      const double d1 = T[1] - T[0], d2 = T[2] - T[0], d3 = s.n == 4 ? T[3] - T[0] : 0.0;
      double g[3];
      for (int k = 0; k < 3; ++k) g[k] = (d1 * a[k] + d2 * b[k] + d3 * cc[k]) / vol;
      g2 = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    }
    if (g2 > s2) return false;
    for (int j = 0; j < s.n; ++j) T[j] = std::max(T[j], S[i]);
  }
  return true;
}

// Plain record of the same lists as a cell, for the creation baseline.
struct PlainCell {
  std::int64_t id = 0;
  int dimension = 1;
  std::vector<void*> facets, vertices, cofacets;
};

// Standard output sent nowhere while meshes are built and pitched.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class QuietConsole {
 public:
  QuietConsole() : m_old(std::cout.rdbuf(&m_sink)) {}
  ~QuietConsole() { std::cout.rdbuf(m_old); }

 private:
  NullBuffer m_sink;
  std::streambuf* m_old;
};

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time of this thread: on a shared machine it leaves out the time other programs hold
// the core, which the clock on the wall counts.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Resident memory of this process in MB (0 where the system does not say).
double residentMB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
  return 0.0;
}

// Live front and spacetime cells per top cell of the file, by dimension: where the bytes go.
std::string liveCellsPerTop(std::size_t topCells) {
  const CellCounters& c = cellCounters();
  char text[160];
  std::snprintf(text, sizeof text, "cells per top cell: front %.2f %.2f %.2f %.2f, spacetime %.2f %.2f %.2f %.2f %.2f",
                c.liveFront[0] / double(topCells), c.liveFront[1] / double(topCells),
                c.liveFront[2] / double(topCells), c.liveFront[3] / double(topCells),
                c.liveSpacetime[0] / double(topCells), c.liveSpacetime[1] / double(topCells),
                c.liveSpacetime[2] / double(topCells), c.liveSpacetime[3] / double(topCells),
                c.liveSpacetime[4] / double(topCells));
  return text;
}

// Elapsed time per phase of one mesh on standard error, flushed at once: a long run shows where
// its time goes, and a run that is stopped keeps what it had done.
class PhaseClock {
 public:
  PhaseClock(std::string mesh, bool quiet) : m_mesh(std::move(mesh)), m_quiet(quiet) {}
  void done(const char* phase, const std::string& detail = "") {
    const double now = secondsSince(m_start);
    if (!m_quiet) {
      std::fprintf(stderr, "[%s] %-22s %9.2f s  (mesh %8.1f s, resident %7.0f MB)%s%s\n",
                   m_mesh.c_str(), phase, now - m_last, now, residentMB(),
                   detail.empty() ? "" : "  ", detail.c_str());
      std::fflush(stderr);
    }
    m_last = now;
  }
  // Whether a line within a long phase is due (one every 20 seconds); allocates nothing.
  bool due() const { return !m_quiet && secondsSince(m_start) - m_lastWithin >= 20.0; }
  void within(const char* phase, const std::string& detail) {
    const double now = secondsSince(m_start);
    m_lastWithin = now;
    std::fprintf(stderr, "[%s]   %-20s %9.2f s so far  %s\n", m_mesh.c_str(), phase, now - m_last,
                 detail.c_str());
    std::fflush(stderr);
  }

 private:
  std::string m_mesh;
  bool m_quiet;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  double m_last = 0.0, m_lastWithin = 0.0;
};

// Baseline of the pitching: the same front advanced in flat arrays. Each popped vertex (earliest
// first) rises to the largest time at which every top cell of its star stays causal (closed form,
// the root of a quadratic), and the spacetime volume of the tent is summed. No cells, no patches.
struct PlainFront {
  int d = 0;
  std::vector<std::array<double, 3>> x;
  std::vector<double> t;
  std::vector<std::array<int, 4>> top;   // vertex indices, d + 1 used
  std::vector<std::vector<int>> star;    // top cells per vertex
  std::vector<double> measure;           // of each top cell
};

PlainFront plainFrontOf(const meshgen::KuhnMesh& km) {
  PlainFront f;
  f.d = km.dimension;
  std::unordered_map<std::int64_t, int> vIndex, eIndex, trIndex;
  for (const auto& v : km.vertices) {
    vIndex[v.id] = static_cast<int>(f.x.size());
    f.x.push_back(v.x);
  }
  f.t.assign(f.x.size(), 0.0);
  for (std::size_t i = 0; i < km.edges.size(); ++i) eIndex[km.edges[i][0]] = static_cast<int>(i);
  for (std::size_t i = 0; i < km.triangles.size(); ++i)
    trIndex[km.triangles[i][0]] = static_cast<int>(i);
  auto addUnique = [](std::vector<int>& list, int v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
  };
  auto triangleVertices = [&](std::int64_t triId) {
    std::vector<int> vs;
    for (int k = 1; k <= 3; ++k) {
      const auto& e = km.edges[eIndex.at(km.triangles[trIndex.at(triId)][k])];
      addUnique(vs, vIndex.at(e[1]));
      addUnique(vs, vIndex.at(e[2]));
    }
    return vs;
  };
  std::vector<std::vector<int>> cells;
  if (f.d == 2)
    for (const auto& tr : km.triangles) cells.push_back(triangleVertices(tr[0]));
  else
    for (const auto& te : km.tetrahedra) {
      std::vector<int> vs;
      for (int k = 1; k <= 4; ++k)
        for (int v : triangleVertices(te[k])) addUnique(vs, v);
      cells.push_back(vs);
    }
  f.star.resize(f.x.size());
  for (const auto& vs : cells) {
    std::array<int, 4> c{{0, 0, 0, 0}};
    for (int k = 0; k <= f.d; ++k) c[k] = vs[k];
    double e[3][3] = {};
    for (int i = 0; i < f.d; ++i)
      for (int j = 0; j < f.d; ++j) e[i][j] = f.x[c[i + 1]][j] - f.x[c[0]][j];
    const double det = f.d == 2 ? e[0][0] * e[1][1] - e[0][1] * e[1][0]
                                : e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                                      e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                                      e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    f.measure.push_back(std::fabs(det) / (f.d == 2 ? 2.0 : 6.0));
    for (int k = 0; k <= f.d; ++k) f.star[c[k]].push_back(static_cast<int>(f.top.size()));
    f.top.push_back(c);
  }
  return f;
}

// The largest time of vertex v that keeps every cell of its star causal for wave speed c.
double plainPitchTime(const PlainFront& f, int v, double c) {
  double best = std::numeric_limits<double>::infinity();
  for (int k : f.star[v]) {
    const std::array<int, 4>& cell = f.top[k];
    int others[3], n = 0;
    for (int i = 0; i <= f.d; ++i)
      if (cell[i] != v) others[n++] = cell[i];
    // The time gradient g solves E g = (t_b - s): g = g0 - s g1 with E g0 = t_b, E g1 = 1.
    double e[3][3] = {}, rb[3] = {}, g0[3] = {}, g1[3] = {};
    for (int i = 0; i < f.d; ++i) {
      for (int j = 0; j < f.d; ++j) e[i][j] = f.x[others[i]][j] - f.x[v][j];
      rb[i] = f.t[others[i]];
    }
    if (f.d == 2) {
      const double det = e[0][0] * e[1][1] - e[0][1] * e[1][0];
      g0[0] = (rb[0] * e[1][1] - e[0][1] * rb[1]) / det;
      g0[1] = (e[0][0] * rb[1] - rb[0] * e[1][0]) / det;
      g1[0] = (e[1][1] - e[0][1]) / det;
      g1[1] = (e[0][0] - e[1][0]) / det;
    } else {
      double inv[3][3];
      inv[0][0] = e[1][1] * e[2][2] - e[1][2] * e[2][1];
      inv[0][1] = e[0][2] * e[2][1] - e[0][1] * e[2][2];
      inv[0][2] = e[0][1] * e[1][2] - e[0][2] * e[1][1];
      inv[1][0] = e[1][2] * e[2][0] - e[1][0] * e[2][2];
      inv[1][1] = e[0][0] * e[2][2] - e[0][2] * e[2][0];
      inv[1][2] = e[0][2] * e[1][0] - e[0][0] * e[1][2];
      inv[2][0] = e[1][0] * e[2][1] - e[1][1] * e[2][0];
      inv[2][1] = e[0][1] * e[2][0] - e[0][0] * e[2][1];
      inv[2][2] = e[0][0] * e[1][1] - e[0][1] * e[1][0];
      const double det = e[0][0] * inv[0][0] + e[0][1] * inv[1][0] + e[0][2] * inv[2][0];
      for (int i = 0; i < 3; ++i) {
        g0[i] = (inv[i][0] * rb[0] + inv[i][1] * rb[1] + inv[i][2] * rb[2]) / det;
        g1[i] = (inv[i][0] + inv[i][1] + inv[i][2]) / det;
      }
    }
    double a = 0, b = 0, cc = -1.0 / (c * c);
    for (int i = 0; i < f.d; ++i) {
      a += g1[i] * g1[i];
      b += g0[i] * g1[i];
      cc += g0[i] * g0[i];
    }
    best = std::min(best, (b + std::sqrt(std::max(0.0, b * b - a * cc))) / a);
  }
  return best;
}

// Advances the front by `tents` pitches; returns the spacetime volume of the tents.
double plainPitch(PlainFront& f, std::size_t tents, double c) {
  using Entry = std::pair<double, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (int v = 0; v < static_cast<int>(f.x.size()); ++v) queue.push({f.t[v], v});
  double volume = 0.0;
  for (std::size_t n = 0; n < tents; ++n) {
    const int v = queue.top().second;
    queue.pop();
    const double t = plainPitchTime(f, v, c);
    double starMeasure = 0.0;
    for (int k : f.star[v]) starMeasure += f.measure[k];
    volume += starMeasure * (t - f.t[v]) / (f.d + 1);
    f.t[v] = t;
    queue.push({t, v});
  }
  return volume;
}

double plainFrontIntegral(const PlainFront& f) {
  double sum = 0.0;
  for (std::size_t k = 0; k < f.top.size(); ++k) {
    double mean = 0.0;
    for (int i = 0; i <= f.d; ++i) mean += f.t[f.top[k][i]];
    sum += f.measure[k] * mean / (f.d + 1);
  }
  return sum;
}

struct MeshFigures {
  int d = 0;
  std::size_t topCells = 0, fileCells = 0, vertices = 0;
  double buildPerCell = 0, parsePerCell = 0;   // seconds per input-file cell
  double bytesPerTop[4] = {};                  // after the build, 2, 4 and 8 tents per vertex
  std::size_t tents = 0;
  double search = 0, construct = 0, accept = 0;  // seconds in total
  double pitchAcceptCpu = 0;                    // thread seconds of Pitch and Accept, in total
  double buildCpu = 0;                          // thread seconds per input-file cell
  double rebuildCpu = 0;                        // the same for a second build of the same file
  double asksPerTent = 0, allocationsPerTent = 0;
  double volumeError = 0;                      // relative, spacetime volume against the front
  double plainPitchSeconds = 0;                // the baseline, same number of tents
  double plainPitchCpu = 0;                    // its thread seconds
  double plainVolumeError = 0;
  bool freed = false;
  double leftBytes = 0;
};

// A link of one wave speed that accepts every tent and counts its wave-speed asks.
meshtest::FakeLink& benchLink() {
  static meshtest::FakeLink link;
  link.speed = 1.0;
  return link;
}

MeshFigures runMesh(int d, int n, const std::filesystem::path& dir, bool quiet) {
  MeshFigures f;
  f.d = d;
  PhaseClock clock(std::to_string(d) + "-D n=" + std::to_string(n), quiet);
  const std::array<int, 3> cells{{n, d > 1 ? n : 1, d > 2 ? n : 1}};
  const meshgen::KuhnMesh km = meshgen::makeKuhnMesh(d, cells, {{1, 1, 1}}, 0.1, 2026);
  f.topCells = d == 2 ? km.triangles.size() : km.tetrahedra.size();
  f.fileCells = km.numCells();
  f.vertices = km.vertices.size();
  clock.done("generate", std::to_string(f.topCells) + " top cells, " +
                             std::to_string(f.fileCells) + " file cells, " +
                             std::to_string(f.vertices) + " vertices");
  const std::string meshFile = (dir / "bench.mesh").string();
  const std::string phyFile = (dir / "bench.phy").string();
  km.writeMeshFile(meshFile);
  km.writePhyFile(phyFile);
  clock.done("write files");

  // Baseline: the same numbers read with plain stream extraction.
  auto t0 = std::chrono::steady_clock::now();
  {
    std::ifstream in(meshFile);
    double x = 0, sum = 0;
    while (in >> x) sum += x;
    qbbench::keep(sum);
  }
  f.parsePerCell = secondsSince(t0) / f.fileCells;
  clock.done("plain read");

  meshtest::FakeLink& link = benchLink();
  resetCellIdCounter();
  resetPatchIdCounter();
  const std::int64_t bytes0 = qbtest::liveBytes();
  std::vector<double> scale;
  std::unique_ptr<SDGMesh> mesh;
  {
    QuietConsole quiet;
    t0 = std::chrono::steady_clock::now();
    const double cpu0 = threadSeconds();
    mesh = std::make_unique<SDGMesh>(meshFile, phyFile, "", "", &link, scale);
    f.buildCpu = (threadSeconds() - cpu0) / f.fileCells;
    f.buildPerCell = secondsSince(t0) / f.fileCells;
    clock.done("build");
    // The first build takes memory the process has never used, whose first touch the system pays
    // for page by page; a second build of the same file finds the first one's memory freed. The
    // tents run on the second mesh, the same as the first (the counters start again).
    mesh.reset();
    clock.done("free");
    resetCellIdCounter();
    resetPatchIdCounter();
    const double cpu1 = threadSeconds();
    mesh = std::make_unique<SDGMesh>(meshFile, phyFile, "", "", &link, scale);
    f.rebuildCpu = (threadSeconds() - cpu1) / f.fileCells;
  }
  clock.done("build again");
  f.bytesPerTop[0] = static_cast<double>(qbtest::liveBytes() - bytes0) / f.topCells;
  clock.done("census", liveCellsPerTop(f.topCells));

  double volume = 0.0;
  {
    QuietConsole quiet;
    long asks = 0;
    const std::uint64_t allocations0 = qbtest::allocationCount();
    double outside = 0.0;  // the search run again for the split, and the volume sums
    for (int stage = 1; stage <= 3; ++stage) {
      const std::size_t target = (std::size_t(1) << stage) * f.vertices;
      while (f.tents < target) {
        SDGVertex* v = mesh->pitchQueue.top().get();
        mesh->pitchQueue.pop();
        // The height search alone, as the pitch runs it.
        auto ta = std::chrono::steady_clock::now();
        double upper = 0, tMin = 0;
        v->PitchBounds(&link, upper, tMin);
        qbbench::keep(v->FindPitchTime(v->position, &link, upper, tMin));
        const int asks0 = link.scalarCalls;
        // The processor clock is read outside the wall-clock span.
        const double cpuB = threadSeconds();
        auto tb = std::chrono::steady_clock::now();
        SDGPatch* patch = v->Pitch(&link, kNoFinalTime);
        auto tc = std::chrono::steady_clock::now();
        f.pitchAcceptCpu += threadSeconds() - cpuB;
        asks += link.scalarCalls - asks0;
        const double sumBefore = volume;
        volume += meshtest::elementVolume(patch, d);
        qbbench::keep(sumBefore);
        const double cpuD = threadSeconds();
        auto td = std::chrono::steady_clock::now();
        patch->AcceptQuiet(mesh.get(), &link);
        auto te = std::chrono::steady_clock::now();
        f.pitchAcceptCpu += threadSeconds() - cpuD;
        const double search = std::chrono::duration<double>(tb - ta).count();
        f.search += search;
        f.construct += std::chrono::duration<double>(tc - tb).count() - search;
        f.accept += std::chrono::duration<double>(te - td).count();
        outside += search + std::chrono::duration<double>(td - tc).count();
        ++f.tents;
        // Tested every 1024 tents; the line's text is made only when it is printed.
        if ((f.tents & 1023) == 0 && clock.due())
          clock.within("pitch", std::to_string(f.tents) + " of " + std::to_string(target) + " tents, " +
                                    std::to_string(static_cast<long>(
                                        f.tents / (f.search + f.construct + f.accept))) +
                                    " tents/s");
      }
      f.bytesPerTop[stage] = static_cast<double>(qbtest::liveBytes() - bytes0) / f.topCells;
      const char* stageName[4] = {"", "pitch to 2 per vertex", "pitch to 4 per vertex",
                                  "pitch to 8 per vertex"};
      clock.done(stageName[stage], std::to_string(f.tents) + " tents, " +
                                       std::to_string(static_cast<long>(f.bytesPerTop[stage])) +
                                       " live bytes per top cell, " + liveCellsPerTop(f.topCells));
    }
    f.asksPerTent = static_cast<double>(asks) / f.tents;
    f.allocationsPerTent = static_cast<double>(qbtest::allocationCount() - allocations0) / f.tents;
    qbbench::keep(outside);
  }
  const double front = meshtest::frontTimeIntegral(*mesh);
  f.volumeError = std::fabs(volume - front) / front;
  clock.done("front integral");
  mesh.reset();
  const CellCounters& c = cellCounters();
  f.freed = c.constructed == c.destroyed;
  for (int k = 0; k < 4; ++k) f.freed = f.freed && c.liveFront[k] == 0;
  for (int k = 0; k < 5; ++k) f.freed = f.freed && c.liveSpacetime[k] == 0;
  f.leftBytes = static_cast<double>(qbtest::liveBytes() - bytes0);
  clock.done("free the mesh");

  // Baseline, right after ours in the same run: as many tents on the same mesh in flat arrays.
  PlainFront plain = plainFrontOf(km);
  clock.done("plain front");
  t0 = std::chrono::steady_clock::now();
  const double plainCpu0 = threadSeconds();
  const double plainVolume = plainPitch(plain, f.tents, benchLink().speed);
  f.plainPitchCpu = threadSeconds() - plainCpu0;
  f.plainPitchSeconds = secondsSince(t0);
  const double plainFront = plainFrontIntegral(plain);
  f.plainVolumeError = std::fabs(plainVolume - plainFront) / plainFront;
  clock.done("plain pitch");
  return f;
}

// The three tables of the whole meshes, one row per mesh. Each mesh's rows are printed as soon as
// it is done (a full run takes long and may be stopped), and all rows again at the end.
std::string meshName(const MeshFigures& f) {
  char name[40];
  std::snprintf(name, sizeof name, "%zu %s", f.topCells, f.d == 2 ? "tri" : "tet");
  return name;
}

void printWallHeader() {
  std::printf("%-20s %9s %9s %10s %9s %8s %8s %8s %7s %8s  %s\n", "mesh", "build", "parse",
              "tents/s", "us/tent", "search", "build", "accept", "asks", "allocs",
              "bytes per top cell: built, 2, 4, 8 tents/vertex");
}

void printWallRow(const MeshFigures& f) {
  const double total = f.search + f.construct + f.accept;
  std::printf("%-20s %7.2fus %7.2fus %10.0f %9.2f %7.1f%% %7.1f%% %7.1f%% %7.1f %8.1f  "
              "%.0f %.0f %.0f %.0f\n",
              meshName(f).c_str(), f.buildPerCell * 1e6, f.parsePerCell * 1e6, f.tents / total,
              total / f.tents * 1e6, 100 * f.search / total, 100 * f.construct / total,
              100 * f.accept / total, f.asksPerTent, f.allocationsPerTent, f.bytesPerTop[0],
              f.bytesPerTop[1], f.bytesPerTop[2], f.bytesPerTop[3]);
}

void printWallNotes() {
  std::printf("(build and parse per input-file cell; asks: wave-speed asks per pitch, one per\n"
              " star cell for the bound and one per checked cell for the search; allocs: per pitch\n"
              " and Accept)\n");
}

void printBaselineHeader() {
  std::printf("%-20s %12s %12s %8s   %12s %12s %8s\n", "mesh", "build/cell", "plain read",
              "ratio", "ours/tent", "plain/tent", "ratio");
}

void printBaselineRow(const MeshFigures& f) {
  const double total = f.search + f.construct + f.accept;
  const double plainPerTent = f.plainPitchSeconds / f.tents;
  std::printf("%-20s %12.2f %12.2f %8.1f   %12.2f %12.3f %8.1f\n", meshName(f).c_str(),
              f.buildPerCell * 1e6, f.parsePerCell * 1e6, f.buildPerCell / f.parsePerCell,
              total / f.tents * 1e6, plainPerTent * 1e6, total / f.tents / plainPerTent);
}

void printBaselineNotes() {
  std::printf("(plain read: the file's numbers by stream extraction; plain pitch: closed-form\n"
              " causal height per star cell, the front in flat arrays, no spacetime cells)\n");
}

void printCpuHeader() {
  std::printf("%-20s %12s %12s %12s %12s %8s\n", "mesh", "build/cell", "again/cell",
              "ours/tent", "plain/tent", "ratio");
}

void printCpuRow(const MeshFigures& f) {
  std::printf("%-20s %12.2f %12.2f %12.2f %12.3f %8.1f   (%.0f tents/s)\n", meshName(f).c_str(),
              f.buildCpu * 1e6, f.rebuildCpu * 1e6, f.pitchAcceptCpu / f.tents * 1e6,
              f.plainPitchCpu / f.tents * 1e6, f.pitchAcceptCpu / f.plainPitchCpu,
              f.tents / f.pitchAcceptCpu);
}

void printCpuNotes() {
  std::printf("(again: a second build of the same file, in memory the first one freed)\n");
}

// One mesh's rows of the three tables, flushed at once.
void printMeshDone(const MeshFigures& f) {
  std::printf("\nmesh done: %s (wall clock; against the baseline; processor time)\n",
              meshName(f).c_str());
  printWallHeader();
  printWallRow(f);
  printBaselineHeader();
  printBaselineRow(f);
  printCpuHeader();
  printCpuRow(f);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Spacetime mesh: progress check per cell", opt);
  meshtest::FakeLink link;  // one wave speed for every cell
  link.speed = 1.5;
  std::mt19937 rng(2026);
  const char* names[5] = {"", "", "edge", "triangle", "tetrahedron"};
  constexpr int kSamples = 64;
  double allocationsPerCheck[5] = {};

  for (int n = 2; n <= 4; ++n) {
    std::vector<std::unique_ptr<Sample>> samples;
    int agree = 0, passes = 0;
    for (int i = 0; i < kSamples; ++i) {
      samples.push_back(std::make_unique<Sample>());
      samples.back()->n = n;
      build(*samples.back(), rng);
      Sample& s = *samples.back();
      double q = 0.0;
      const bool ours = s.top->CheckProgressConstraintsAtTime(s.v[s.placed], s.t, &q, &link);
      const bool base = plainCheck(s, link.speed);
      agree += ours == base;
      passes += ours;
    }
    rep.check(agree == kSamples, std::string(names[n]) + ": the check agrees with the cone test");
    rep.check(passes > 0 && passes < kSamples,
              std::string(names[n]) + ": the samples both pass and fail (" +
                  std::to_string(passes) + " of " + std::to_string(kSamples) + " pass)");

    std::size_t iOurs = 0, iBase = 0;
    auto r = qbbench::comparePair(
        std::string("progress check, ") + names[n], opt,
        [&] {
          Sample& s = *samples[iOurs++ % kSamples];
          double q = 0.0;
          const bool ok = s.top->CheckProgressConstraintsAtTime(s.v[s.placed], s.t, &q, &link);
          qbbench::keep(ok);
        },
        [&] {
          const Sample& s = *samples[iBase++ % kSamples];
          const bool ok = plainCheck(s, link.speed);
          qbbench::keep(ok);
        });
    rep.add(r);

    const qbtest::AllocationWatch watch;
    constexpr int kChecks = 1000;
    for (int i = 0; i < kChecks; ++i) {
      Sample& s = *samples[i % kSamples];
      double q = 0.0;
      qbbench::keep(s.top->CheckProgressConstraintsAtTime(s.v[s.placed], s.t, &q, &link));
    }
    const std::uint64_t allocations = watch.count();
    allocationsPerCheck[n] = static_cast<double>(allocations) / kChecks;
    rep.check(allocations == 0, std::string(names[n]) + ": no allocation per check");
  }

  // Creating and freeing a spacetime edge on two vertices.
  SDGVertex* a = new SDGVertex({0, 0, 0, 0}, 1000000, false);
  SDGVertex* b = new SDGVertex({1, 0, 0, 0}, 1000001, false);
  const std::vector<SDGCell*> facets = {a, b};
  const std::vector<SDGCell*> noVertices;
  const std::int64_t destroyedBefore = cellCounters().destroyed;
  std::int64_t made = 0;
  std::vector<void*> plainFacet(2, nullptr);
  auto r = qbbench::comparePair(
      "create and free a spacetime edge", opt,
      [&] {
        auto* c = new SDGNonVertexCell(facets, 1, 2000000 + made++, noVertices, -1, -1, false);
        qbbench::keep(c);
        delete c;
      },
      [&] {
        auto* c = new PlainCell;
        c->facets = plainFacet;
        c->vertices = plainFacet;
        c->cofacets.reserve(1);
        qbbench::keep(c);
        delete c;
      });
  rep.add(r);
  rep.check(cellCounters().destroyed - destroyedBefore == made &&
                a->cofacets.empty() && b->cofacets.empty(),
            "every edge made is freed and unlinked");
  const qbtest::AllocationWatch watch;
  for (int i = 0; i < 100; ++i) delete new SDGNonVertexCell(facets, 1, 3000000 + i, noVertices, -1, -1, false);
  const double allocationsPerCell = watch.count() / 100.0;
  delete a;
  delete b;

  // ---- whole meshes ----
  // --max-top-cells N and --min-top-cells N leave out the larger and the smaller meshes, --dim D
  // the meshes of the other dimension: the largest sizes can then run one at a time.
  long largest = 1000000, smallest = 0;
  int onlyDim = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--max-top-cells") == 0) largest = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--min-top-cells") == 0) smallest = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--dim") == 0) onlyDim = std::atoi(argv[i + 1]);
  }
  struct Size {
    int d, n;
  };
  // Triangles 2 n^2, tetrahedra 6 n^3: about 1e4, 1e5, 1e6 triangles and 1e4, 1e5, 5e5 tetrahedra.
  const std::vector<Size> sizes = opt.smoke ? std::vector<Size>{{2, 8}, {3, 3}}
                                            : std::vector<Size>{{2, 71}, {2, 224}, {2, 707},
                                                                {3, 12}, {3, 26}, {3, 44}};
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("qb_bench_spacetimemesh_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<MeshFigures> figures;
  for (const Size& size : sizes) {
    const long top = size.d == 2 ? 2L * size.n * size.n : 6L * size.n * size.n * size.n;
    if (top > largest || top < smallest || (onlyDim != 0 && size.d != onlyDim)) continue;
    const MeshFigures f = runMesh(size.d, size.n, dir, opt.smoke);
    if (!opt.smoke) printMeshDone(f);
    const std::string name = std::to_string(f.topCells) + (size.d == 2 ? " triangles" : " tetrahedra");
    rep.check(f.volumeError < 1e-10, name + ": the accepted tents fill the spacetime below the front");
    rep.check(f.freed, name + ": deleting the mesh frees every cell");
    rep.check(f.plainVolumeError < 1e-10, name + ": the baseline's tents fill the spacetime below its front");
    rep.check(f.leftBytes < 4096, name + ": deleting the mesh gives its memory back");
    figures.push_back(f);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  const int status = rep.finish();
  if (!opt.smoke) {
    std::printf("\nwhole meshes (jittered Kuhn boxes, one wave speed, every tent accepted):\n");
    printWallHeader();
    for (const MeshFigures& f : figures) printWallRow(f);
    printWallNotes();
    std::printf("\nours against the baseline, the same work in the same run (us per unit):\n");
    printBaselineHeader();
    for (const MeshFigures& f : figures) printBaselineRow(f);
    printBaselineNotes();
    std::printf("\nthe same in this thread's processor time (us per unit; other programs' turns on the\n"
                "core left out):\n");
    printCpuHeader();
    for (const MeshFigures& f : figures) printCpuRow(f);
    printCpuNotes();
    std::printf("\nallocations per check: edge %.3f, triangle %.3f, tetrahedron %.3f\n",
                allocationsPerCheck[2], allocationsPerCheck[3], allocationsPerCheck[4]);
    std::printf("sizeof(SDGNonVertexCell) = %zu bytes, sizeof(SDGVertex) = %zu bytes; "
                "%.1f allocations to create and free a spacetime edge\n",
                sizeof(SDGNonVertexCell), sizeof(SDGVertex), allocationsPerCell);
  }
  return status;
}
