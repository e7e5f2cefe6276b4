// The end-of-run pass over a private physics file: 10^5 element records of the solid's default
// energy set-up (two e_t terms, one e_x term, two e_s terms, three fronts and two added ones, an
// exact block and front values in every record), read and summed by processPhysicsFile, against a
// plain loop that reads the same numbers with the same stream extraction (text) or the same
// fixed-width reads (binary) and adds them into plain arrays. Also checks that text and binary give
// the same sums and that reading a file allocates nothing once the sums are set up.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "physics/postprocess/energyaccumulation.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// The solid's default set-up: SS terms 5..9, JJ 2..4, EE 19..23, the SS and JJ totals from the
// derived values 1 and 0, fronts from the terms 10, 13 and 16.
PPEnergyTerms solidDefaultTerms() {
  PPEnergyTerms terms;
  terms.hasExactTermsFront = true;
  PPEnergyBalanceTerms& b = terms.energyBalance;
  b.hasExact = true;
  b.computationModeppSSTotal = 2;
  b.ppTermNoSSTotal = 1;
  b.computationModeppJJTotal = 2;
  b.ppTermNoJJTotal = 0;
  b.name_et = "T";
  b.name_ex = "P";
  b.name_es = "S";
  b.setSizes(2, 1, 2);
  b.etTerms[0] = PPEnergyTerm{"K", "", 1.0, true, 2, 5, 19};
  b.etTerms[1] = PPEnergyTerm{"U", "", 1.0, true, 3, 6, 20};
  b.exTerms[0] = PPEnergyTerm{"P", "", -1.0, true, 4, 7, 21};
  b.esTerms[0] = PPEnergyTerm{"B", "", 1.0, true, -1, 8, 22};
  b.esTerms[1] = PPEnergyTerm{"D", "", 1.0, false, -1, 9, 23};
  terms.setFrontSizes(3, 2);
  const char* names[3] = {"Displacement", "KineticEnergy", "InternalEnergy"};
  for (int i = 0; i < 3; ++i) terms.frontTerms[i] = PPFrontTerm{names[i], "", 10 + 3 * i};
  terms.addedFrontNames = {"TotalEnergy", "DispPEnergy"};
  terms.addedFrontNamesLatex = {"", ""};
  terms.addedFrontIndices = {{{1, true}, {2, true}}, {{0, true}, {0, false}}};
  return terms;
}

double valueOf(int term, int part, int seed) {
  return ((term * 7 + part * 3 + seed * 5) % 17 - 8) * 0.25;
}

// The records of element seed; the facet kinds cycle through none, initial, interior, boundary.
void elementRecords(int seed, PhyPostSolAccumulators& r, PhyPostSolTensors& derived) {
  const int kind = seed % 4;
  r.assign(24, std::vector<PhyPostSolAccumulator>(1));
  const auto set = [&](int term, std::vector<PhyTermPart> parts) {
    for (PhyTermPart p : parts) r[term][0].parts[p] = qbtest::scalarOf(valueOf(term, p, seed));
  };
  for (int base : {2, 5, 19}) {
    const int et0 = base == 2 ? 2 : base, ex = base == 2 ? 4 : base + 2;
    for (int t : {et0, et0 + 1}) {
      std::vector<PhyTermPart> parts = {tp_inflow, tp_outflow, tp_total};
      if (kind == 1) parts.push_back(tp_initial);
      if (kind == 3) parts.push_back(tp_boundary);
      set(t, parts);
    }
    std::vector<PhyTermPart> flux = {tp_inflow, tp_outflow, tp_total};
    if (kind == 1) flux.push_back(tp_initial);
    if (kind == 2) flux.push_back(tp_interior);
    if (kind == 3) flux.push_back(tp_boundary);
    set(ex, flux);
  }
  for (int t : {8, 9, 22, 23}) set(t, {tp_volume, tp_total});
  for (int f : {10, 13, 16}) {
    set(f, {tp_initial, tp_inflow, tp_outflow});
    set(f + 1, {tp_initial, tp_inflow});
    set(f + 2, {tp_volume});
  }
  derived.assign(2, std::vector<vTensor<double>>(1));
  derived[0][0] = qbtest::scalarOf(valueOf(30, 0, seed));
  derived[1][0] = qbtest::scalarOf(valueOf(31, 0, seed));
}

std::string privateFile(const PPEnergyTerms& terms, int records, bool text) {
  std::ostringstream out(text ? std::ios::out : std::ios::out | std::ios::binary);
  PhyPostSolAccumulators r;
  PhyPostSolTensors derived;
  // Four prototypes, written with their own locations.
  std::vector<std::string> prototypes;
  for (int k = 0; k < 4; ++k) {
    elementRecords(k, r, derived);
    std::ostringstream one(text ? std::ios::out : std::ios::out | std::ios::binary);
    PPEnergyRecordLocation at;
    at.patchID = 1000 + k;
    at.elementLocInPatch = k;
    at.elementLevel = k % 3;
    at.patchTimeMin = 0.125 * k;
    at.patchTimeMax = 0.125 * k + 0.5;
    writeElementEnergyRecord(one, terms, at, r, derived, {}, true, text);
    prototypes.push_back(one.str());
  }
  for (int e = 0; e < records; ++e) out << prototypes[static_cast<std::size_t>(e % 4)];
  return out.str();
}

// The plain reader: the same values with the same reads, added into plain arrays by line.
struct PlainSums {
  double location[5] = {};
  double lines[16][3] = {};
  double sources[4] = {};
  double balance[4] = {};
  double fronts[3][5] = {};
  long records = 0;
};

template <bool Text> struct PlainReader {
  std::istream& in;
  bool value(double& x) {
    if (Text) return static_cast<bool>(in >> x);
    char b[8];
    if (!in.read(b, 8)) return false;
    std::memcpy(&x, b, 8);
    return true;
  }
  bool integer(int& x) {
    if (Text) return static_cast<bool>(in >> x);
    std::int32_t v;
    char b[4];
    if (!in.read(b, 4)) return false;
    std::memcpy(&v, b, 4);
    x = v;
    return true;
  }
  bool flag(bool& x) {
    if (Text) return static_cast<bool>(in >> x);
    char b;
    if (!in.read(&b, 1)) return false;
    x = b != 0;
    return true;
  }
  void line(double (&sum)[3]) {
    double v;
    for (double& s : sum)
      if (value(v)) s += v;
  }
  void read(PlainSums& s) {
    for (;;) {
      std::int64_t id = 0;
      int loc = 0, level = 0;
      double t0 = 0, t1 = 0;
      if (Text) {
        if (!(in >> id)) return;
      } else {
        std::uint32_t raw;
        char b[4];
        if (!in.read(b, 4)) return;
        std::memcpy(&raw, b, 4);
        id = raw;
      }
      integer(loc);
      integer(level);
      value(t0);
      value(t1);
      s.location[0] += static_cast<double>(id);
      s.location[1] += loc;
      s.location[2] += level;
      s.location[3] += t0;
      s.location[4] += t1;
      bool initial = false, interior = false, boundary = false;
      flag(initial);
      flag(interior);
      flag(boundary);
      const int extra = (initial ? 1 : 0) + (interior ? 1 : 0) + (boundary ? 1 : 0);
      double v;
      // SS: outflow, inflow and the facet lines; sources and balance.
      for (int l = 0; l < 2 + extra; ++l) line(s.lines[l]);
      for (int k = 0; k < 2; ++k)
        if (value(v)) s.sources[k] += v;
      if (value(v)) s.balance[0] += v;
      // JJ: inflow and the facet lines; balance.
      for (int l = 0; l < 1 + extra; ++l) line(s.lines[5 + l]);
      if (value(v)) s.balance[1] += v;
      int n = 0;
      integer(n);
      for (int k = 0; k < n; ++k) value(v);
      int exact = 0;
      integer(exact);
      if (exact != 0) {
        for (int l = 0; l < 2 + extra; ++l) line(s.lines[10 + l]);
        for (int k = 0; k < 2; ++k)
          if (value(v)) s.sources[2 + k] += v;
        if (value(v)) s.balance[2] += v;
      }
      int front = 0;
      integer(front);
      if (front == 1)
        for (auto& f : s.fronts)
          for (double& q : f)
            if (value(v)) q += v;
      ++s.records;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Reading and summing a private physics file against a plain reader", opt);
  const PPEnergyTerms terms = solidDefaultTerms();
  const int records = opt.smoke ? 10000 : 100000;

  std::vector<PostProcessBaseEnergies> results;
  for (bool text : {true, false}) {
    const std::string bytes = privateFile(terms, records, text);
    std::istringstream in(bytes, text ? std::ios::in : std::ios::in | std::ios::binary);
    PostProcessBaseEnergies energies;
    energies.setTerms(&terms);
    for (FrontAccumulator& f : energies.fronts) f.setLevels(4, true);
    auto ours = [&] {
      in.clear();
      in.seekg(0);
      energies.processPhysicsFile(in, text, "bench");
      qbbench::keep(energies.fem.Nin);
    };
    PlainSums plain;
    auto base = [&] {
      in.clear();
      in.seekg(0);
      if (text) PlainReader<true>{in}.read(plain);
      else PlainReader<false>{in}.read(plain);
      qbbench::keep(plain.lines[0][0]);
    };

    // One pass of each: every record read, and the same sums from text and binary.
    ours();
    results.push_back(energies);
    base();
    rep.check(energies.elementCount == records && plain.records == records,
              std::string(text ? "text" : "binary") + ": every record read");
    {
      const qbtest::AllocationWatch watch;
      ours();
      const auto allocations = watch.count();
      rep.check(allocations == 0, std::string(text ? "text" : "binary") +
                                        ": reading a file of records allocates nothing");
    }
    rep.add(qbbench::comparePair(std::string("processPhysicsFile, ") + std::to_string(records) +
                                     " records, " + (text ? "text" : "binary"),
                                 opt, ours, base));
  }
  const PostProcessBaseEnergies& t = results[0];
  const PostProcessBaseEnergies& b = results[1];
  rep.check(t.fem.Nin == b.fem.Nin && t.fem.Nloss == b.fem.Nloss &&
                t.exact.TotDiss.sum == b.exact.TotDiss.sum && t.err.sum == b.err.sum &&
                t.fronts[2].errD == b.fronts[2].errD && t.fronts[0].fronts == b.fronts[0].fronts,
            "text and binary give the same sums");
  rep.check(t.fem.Nin != 0.0 && t.exact.Nin != 0.0 && t.fronts[1].vol != 0.0,
            "the sums are not empty");
  return rep.finish();
}
