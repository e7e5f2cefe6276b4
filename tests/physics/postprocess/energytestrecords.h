// Element energy records for the tests of the energy post-processing: a solid-like set-up and
// elements of every facet combination, written by the record writers in text or binary.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "physics/postprocess/phypostprocessenergyfront.h"
#include "tensor/tensorbuilders.h"

namespace qbtest {

// e_t = K, U; e_x = P with factor -1; e_s = B (gain) and D (no gain). Term numbers: SS 0..4, JJ
// 5..7 (no sources), EE 8..11 (D has none) with the EE total from term 12 (mode 1, factor 2).
// One front from term 13, two error scalars.
inline qb::PPEnergyTerms solidLikeEnergyTerms() {
  using qb::PPEnergyTerm;
  qb::PPEnergyTerms terms;
  qb::PPEnergyBalanceTerms& b = terms.energyBalance;
  b.hasExact = true;
  b.setSizes(2, 1, 2);
  b.etTerms[0] = PPEnergyTerm{"K", "K", 1.0, true, 5, 0, 8};
  b.etTerms[1] = PPEnergyTerm{"U", "U", 1.0, true, 6, 1, 9};
  b.exTerms[0] = PPEnergyTerm{"P", "P", -1.0, true, 7, 2, 10};
  b.esTerms[0] = PPEnergyTerm{"B", "B", 1.0, true, -1, 3, 11};
  b.esTerms[1] = PPEnergyTerm{"D", "D", 1.0, false, -1, 4, -1};
  b.name_et = "T";
  b.name_etLatex = "T";
  b.name_ex = "P";
  b.name_exLatex = "P";
  b.name_es = "S";
  b.name_esLatex = "S";
  b.computationModeppEETotal = 1;
  b.ppTermNoEETotal = 12;
  b.factorEETotal = 2.0;
  terms.hasExactTermsFront = true;
  terms.setFrontSizes(1, 0);
  terms.frontTerms[0] = qb::PPFrontTerm{"Disp", "d", 13};
  terms.scalarTerms.resize(2);
  terms.numScalarTerms = 2;
  terms.scalarTerms[0].nameBase = "L2";
  terms.scalarTerms[0].nameLatex = "L_2";
  terms.scalarTerms[1].nameBase = "H1";
  terms.scalarTerms[1].nameLatex = "H_1";
  return terms;
}

// The facet kinds of an element besides its inflow facets.
enum class FacetKind { none, initial, interior, boundary };

struct TestElement {
  qb::PPEnergyRecordLocation location;
  qb::PhyPostSolAccumulators records;
  std::vector<double> scalars;
  bool exact = true; // the physics has an exact solution: EE block and front values follow
};

// A value exact in binary that differs between terms, parts and elements.
inline double testValue(int term, int part, int seed) {
  return ((term * 7 + part * 3 + seed * 5) % 17 - 8) * 0.25;
}

inline qb::PhyTermPart termPart(int p) { return static_cast<qb::PhyTermPart>(p); }

// Element seed of the given facet kind: K and U have inflow and outflow values (and initial ones
// for FacetKind::initial, boundary ones for FacetKind::boundary); P has inflow and outflow values
// and the facet kind's own; sources and totals carry totals; the front terms have what their
// values need.
inline TestElement makeTestElement(FacetKind kind, int seed, int level = 0) {
  using namespace qb;
  TestElement e;
  e.location.patchID = 100 + seed;
  e.location.elementLocInPatch = seed;
  e.location.elementLevel = level;
  e.location.patchTimeMin = 0.25 * seed;
  e.location.patchTimeMax = 0.25 * seed + 0.5;
  e.records.resize(16);
  const auto set = [&](int term, std::vector<PhyTermPart> parts) {
    e.records[term].resize(1);
    for (PhyTermPart p : parts) e.records[term][0].parts[p] = scalarOf(testValue(term, p, seed));
  };
  for (int base : {0, 5, 8}) {
    for (int t : {base, base + 1}) {
      std::vector<PhyTermPart> parts = {tp_inflow, tp_outflow, tp_total};
      if (kind == FacetKind::initial) parts.push_back(tp_initial);
      if (kind == FacetKind::boundary) parts.push_back(tp_boundary);
      set(t, parts);
    }
    std::vector<PhyTermPart> flux = {tp_inflow, tp_outflow, tp_total};
    if (kind == FacetKind::initial) flux.push_back(tp_initial);
    if (kind == FacetKind::interior) flux.push_back(tp_interior);
    if (kind == FacetKind::boundary) flux.push_back(tp_boundary);
    set(base + 2, flux);
  }
  set(3, {tp_volume, tp_total});
  set(4, {tp_total});
  set(11, {tp_total});
  set(12, {tp_total});
  set(13, {tp_initial, tp_inflow, tp_outflow});
  set(14, {tp_initial, tp_inflow});
  set(15, {tp_volume});
  e.scalars = {testValue(20, 0, seed), testValue(21, 1, seed)};
  return e;
}

inline void writeTestElement(std::ostream& out, const qb::PPEnergyTerms& terms,
                             const TestElement& e, bool text) {
  if (text) out.precision(16);
  qb::writeElementEnergyRecord(out, terms, e.location, e.records, qb::PhyPostSolTensors(),
                               e.scalars, e.exact, text);
}

inline std::string testRecords(const qb::PPEnergyTerms& terms,
                               const std::vector<TestElement>& elements, bool text) {
  std::ostringstream out(text ? std::ios::out : std::ios::out | std::ios::binary);
  for (const TestElement& e : elements) writeTestElement(out, terms, e, text);
  return out.str();
}

// One element of each facet kind, the third without an exact solution.
inline std::vector<TestElement> facetKindElements() {
  std::vector<TestElement> elements = {makeTestElement(FacetKind::none, 0, 0),
                                       makeTestElement(FacetKind::initial, 1, 1),
                                       makeTestElement(FacetKind::interior, 2, 0),
                                       makeTestElement(FacetKind::boundary, 3, 2)};
  elements[2].exact = false;
  return elements;
}

}  // namespace qbtest
