// A long pitching run on jittered 2-D and 3-D meshes written out in full, so that two builds of the
// mesh can be compared byte for byte after a change that must not alter any result: every pitch
// (vertex, exact times, the tent's cells by list), the records of Accept with writing on, the binary
// and text patch records, the console text, the cell counters after every step, and the mesh text
// archive written, read back and pitched on. A link with wave speeds that vary by cell id rejects a
// seeded share of the tents.
//
//   qb_bench_spacetimemesh_trace [--steps N] [--out FILE] [--small] [--expect DIGEST]
//
// Prints the length and an FNV-1a digest of the trace; --out also writes the trace itself, and
// --expect fails (status 1) when the digest differs.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "meshgen/kuhnmesh.h"
#include "mesh/mesharchive.h"
#include "mesh/meshtestsupport.h"  // the tests' fake link (tests/mesh)
#include "mesh/pitchloop.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"
#include "mesh/sdgpatchtent.h"

using namespace qb::newMesh;

namespace {

// Wave speeds between 0.7 and 1.3 by cell id; a seeded share of the tents is rejected.
class TraceLink : public meshtest::FakeLink {
 public:
  std::mt19937 rng{27};
  double GetCellScalar(CellH cell) override {
    ++scalarCalls;
    const std::uint64_t h = static_cast<std::uint64_t>(cell.GetID()) * 0x9E3779B97F4A7C15ull;
    return 0.7 + 0.6 * static_cast<double>(h >> 40) / static_cast<double>(1ull << 24);
  }
  bool SolvePatch(SDGPatch*) override {
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < 0.8;
  }
};

// Standard output collected between steps.
class Capture {
 public:
  Capture() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
  ~Capture() { std::cout.rdbuf(m_old); }
  std::string take() {
    std::string s = m_text.str();
    m_text.str("");
    return s;
  }

 private:
  std::ostringstream m_text;
  std::streambuf* m_old;
};

std::string hex(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%a", x);
  return b;
}

void writeList(std::ostream& out, const char* name, const std::vector<SDGCell*>& list) {
  out << name;
  for (const SDGCell* c : list) out << ' ' << c->id << ':' << c->dimension;
  out << '\n';
}

void writeCounters(std::ostream& out) {
  const CellCounters& c = cellCounters();
  out << "counters " << c.constructed << ' ' << c.finalised << ' ' << c.destroyed << ' '
      << c.nextCellId << ' ' << nextPatchId();
  for (auto n : c.liveFront) out << ' ' << n;
  for (auto n : c.liveSpacetime) out << ' ' << n;
  for (auto n : c.deletedSpacetime) out << ' ' << n;
  out << '\n';
}

// The text record without its calendar-time line (the line before the link's "PHYSICS" line).
std::string textRecord(SDGPatch* p, PhysicsLink* link) {
  std::ostringstream text;
  p->WriteText(link, text);
  std::istringstream in(text.str());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!(i + 1 < lines.size() && lines[i + 1].rfind("PHYSICS", 0) == 0)) out += lines[i] + '\n';
  return out;
}

// Runs `steps` pitches and writes each into the trace.
void pitchSteps(SDGMesh& mesh, TraceLink& link, int steps, Capture& console, std::ostream& out) {
  for (int step = 0; step < steps && !mesh.pitchQueue.empty(); ++step) {
    SDGVertex* v = mesh.pitchQueue.top().get();
    mesh.pitchQueue.pop();
    out << "step " << step << " vertex " << v->id << " t " << hex(v->time()) << '\n';
    SDGPatch* patch = v->Pitch(&link, kNoFinalTime);
    out << "patch " << patch->id << " flag " << (patch->flag ? patch->flag->value : -99)
        << " cells " << patch->cells.size() << '\n';
    if (patch->flag && patch->flag->value == 9) {
      delete patch;
      out << "console\n" << console.take();
      writeCounters(out);
      continue;
    }
    writeList(out, "interior", patch->interiorCells);
    writeList(out, "inflowOnly", patch->inflowOnlyCells);
    writeList(out, "inflowOutflow", patch->inflowOutflowCells);
    SDGVertex *bottom = nullptr, *top = nullptr;
    if (patch->GetPitchedVertices(bottom, top))
      out << "pitched " << bottom->id << ' ' << top->id << ' ' << hex(top->time()) << '\n';
    if (link.SolvePatch(patch)) {
      if (step % 7 == 0) {
        std::ostringstream binary(std::ios::binary);
        patch->WriteBinary(&link, binary);
        out << "binary " << binary.str().size() << '\n';
        out.write(binary.str().data(), static_cast<std::streamsize>(binary.str().size()));
        out << '\n' << textRecord(patch, &link);
      }
      if (step % 3 == 0) {
        std::ostringstream records;
        patch->Accept(&mesh, records, true, true, &link);
        out << "accept\n" << records.str();
      } else {
        patch->AcceptQuiet(&mesh, &link);
        out << "accept quiet\n";
      }
    } else {
      patch->Reject(&mesh);
      out << "reject\n";
    }
    out << "console\n" << console.take();
    writeCounters(out);
  }
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void traceMesh(int d, int n, int steps, const std::filesystem::path& dir, std::ostream& out) {
  resetCellIdCounter();
  resetPatchIdCounter();
  const std::array<int, 3> cells{{n, d > 1 ? n : 1, d > 2 ? n : 1}};
  const meshgen::KuhnMesh km = meshgen::makeKuhnMesh(d, cells, {{1, 1, 1}}, 0.1, 2027);
  const std::string meshFile = (dir / "trace.mesh").string();
  const std::string phyFile = (dir / "trace.phy").string();
  const std::string archive = (dir / "trace.archive").string();
  km.writeMeshFile(meshFile);
  km.writePhyFile(phyFile);
  out << "mesh " << d << " " << n << '\n';
  TraceLink link;
  Capture console;
  std::vector<double> scale{1.0, 1.0, 1.0};
  {
    auto mesh = std::make_unique<SDGMesh>(meshFile, phyFile, "", "", &link, scale);
    out << "built\n" << console.take();
    writeCounters(out);
    pitchSteps(*mesh, link, steps, console, out);
    writeMeshArchive(*mesh, archive);
    out << "archive\n" << readFile(archive) << "console\n" << console.take();
    SDGMesh loaded;
    readMeshArchive(loaded, archive);
    out << "loaded\n" << console.take();
    writeCounters(out);
    mesh.reset();
    out << "original deleted\n" << console.take();
    writeCounters(out);
    pitchSteps(loaded, link, steps / 4, console, out);
    writeMeshArchive(loaded, archive);
    out << "archive again\n" << readFile(archive) << "console\n" << console.take();
  }
  out << "all deleted\n" << console.take();
  writeCounters(out);
}

}  // namespace

int main(int argc, char** argv) {
  int steps = 20000;
  bool small = false;
  std::string outFile, expected;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) steps = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) outFile = argv[++i];
    else if (std::strcmp(argv[i], "--small") == 0) small = true;
    else if (std::strcmp(argv[i], "--expect") == 0 && i + 1 < argc) expected = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--steps N] [--out FILE] [--small] [--expect DIGEST]\n",
                   argv[0]);
      return 2;
    }
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("qb_spacetimemesh_trace_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ostringstream trace;
  traceMesh(2, small ? 8 : 24, steps, dir, trace);
  traceMesh(3, small ? 3 : 6, small ? steps / 2 : steps, dir, trace);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  const std::string text = trace.str();
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016" PRIx64, h);
  std::printf("%zu bytes, digest %s\n", text.size(), digest);
  if (!outFile.empty()) {
    std::ofstream f(outFile, std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", outFile.c_str());
      return 1;
    }
  }
  if (!expected.empty() && expected != digest) {
    std::printf("the trace differs from the recorded one (digest %s expected)\n", expected.c_str());
    return 1;
  }
  return 0;
}
