/*
 * Reads a post-processing configuration, streams the simplices of a data file past its sets, and
 * either integrates fields over the cut simplices or prints them on slices. An integration run
 * cuts a simplex at the plane combinations it touches and accumulates quadrature points in
 * integrand computers kept per slice point and flag; afterwards measures are gathered, groups
 * summed and rows written. A render run writes pieces to their plane's stream at once, while grid
 * and probe samples wait in memory until the end. The order is configuration, set-up, data pass,
 * output, because set-up sizes the arrays the data pass indexes. The sets share the bases, field
 * maps and selections of their manager through a plain pointer, so the manager must outlive them
 * and stay in place.
 */
#include "postprocess/simplexppmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <ostream>
#include <sstream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

std::string ppfTText(int t) {
  std::string text;
  ppfTName(t, text);
  return text;
}

std::string physicsText(physicsT p) {
  std::string text;
  physicsTName(p, text);
  return text;
}

std::string onOffText(onOffT v) {
  std::string text;
  getName(v, text);
  return text;
}

// The leading line break ends the label line the caller left open. The count comes before the
// values, so an empty set still leaves a line with 0.
void writeIntSet(std::ostream& out, const std::set<int>& values) {
  out << "\nsz\t" << values.size() << "\n";
  for (int v : values) out << v << "\n";
}

void writeIntList(std::ostream& out, const std::vector<int>& values) {
  out << "\nsz\t" << values.size() << "\n";
  for (int v : values) out << v << "\n";
}

// A result file: one that cannot be opened stops naming its path, so that no output is lost.
std::unique_ptr<std::ofstream> openOutput(const std::string& path) {
  // Opening truncates an existing file of this name, so a path must be opened once per run or the
  // earlier content is lost.
  std::unique_ptr<std::ofstream> out(new std::ofstream(path));
  if (!*out) QB_FATAL("cannot open the output file " + path + "\n");
  return out;
}

// A yes/no word by its first character; another first character leaves the value and says so.
void readFirstCharFlag(std::istream& in, bool& value, const std::string& key,
                       const std::string& block) {
  // The test is on lower case and digits: yes and 1 set the flag, no and 0 clear it, while Yes or
  // true match neither and keep the value with a message.
  const std::string word = readValueOrFatal<std::string>(in);
  if (!word.empty() && (word[0] == 'y' || word[0] == '1')) value = true;
  else if (!word.empty() && (word[0] == 'n' || word[0] == '0')) value = false;
  else
    std::cerr << block << ": the value " << word << " of " << key
              << " is no yes/no word; the value stays\n";
}

// "{" ints "}" with its own texts: the opening word, and a word that is no integer.
std::vector<int> readIntBraceList(std::istream& in, const std::string& notInt) {
  std::vector<int> values;
  KeywordBlock block("basisPolynomialOrders");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {", BlockStop::Fatal, "buf\t"))
      .otherWords([&values, notInt](std::istream&, const std::string& word) {
        // strtol stops at the first character it cannot use. For 3x it returns 3 with end on the
        // x, so the check on end rejects the word instead of taking half of it.
        char* end = nullptr;
        const long v = std::strtol(word.c_str(), &end, 10);
        if (word.empty() || *end != '\0') QB_FATAL(notInt);
        values.push_back(static_cast<int>(v));
      });
  block.read(in);
  return values;
}

// Accepts a word only if strtol consumes it whole, so 12 passes and 12a or an empty word fails. On
// failure value is left as it was, and the callers stop with their own message.
bool wholeInt(const std::string& word, int& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (*end != '\0') return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

// A flag that is not listed counts as an outer boundary. The lookup uses find, so asking about an
// unknown flag does not add it to the map.
ppfT facetTypeOf(const std::map<int, ppfT>& ppfTypes, int facetFlag) {
  const auto it = ppfTypes.find(facetFlag);
  return it == ppfTypes.end() ? ppft_BC : it->second;
}

// ---------------------------------------------------------------------------------------------------
// Flags and measures

void FlagMeasures::addFlagMeasure(FlagMeasure& target, int flag, double measure) {
  // An absent flag starts at 0 through the map's operator, so repeated calls add up the parts of
  // one flag.
  target.flag2measure[flag] += measure;
}

// Turns the totals accumulated in the computers into measures per interior flag and per facet
// flag, then lets finalize remove double counts and build the entry -1 for all interiors. Call it
// before computeGroups, which adds computers under -1 and -2 that would be counted here a second
// time.
void SlicePoint::computeFlagMeasures(FlagMeasures& out, const std::map<int, ppfT>& ppfTypes) const {
  // Start from an empty record: finalize subtracts into totalMeasureHoles without clearing it, so
  // a reused record would carry over the holes of the earlier call.
  out = FlagMeasures();
  for (const auto& e : interiorComputers) {
    if (e.second == nullptr) continue;
    out.interiors[e.first].measureD += e.second->totalMeasure;
  }
  for (const auto& fi : facetComputers) {
    const int i = fi.first;
    // This reference stays valid although interiors[-1] may be inserted further down, because a
    // std::map does not move its entries.
    FlagMeasure& I = out.interiors[i];
    I.measureID = 0.0;
    I.measureIDnoHole = 0.0;
    for (const auto& fc : fi.second) {
      const PPSimpIntegrandComputer* c = fc.second;
      if (c == nullptr) continue;
      const int f = fc.first;
      const double T = c->totalMeasure, B = c->interiorMeasureFromBndryIntegral;
      // The boundary integral B yields the enclosed measure. A hole's normals point out of the
      // material and into the hole, so its B is negative: an outline giving 4 and a hole giving -1
      // leave measureID at 3 and measureIDnoHole at 4. Facet types that do not enclose the
      // interior add nothing here.
      switch (facetTypeOf(ppfTypes, f)) {
        case ppft_BetweenSubDomains:
          I.measureID += B;
          I.measureIDnoHole += B;
          break;
        case ppft_Hole: I.measureID += B; break;
        case ppft_BC:
          I.measureID += B;
          I.measureIDnoHole += B;
          // Only outer boundary facets count for the union of all interiors, since a facet between
          // two subdomains lies inside that union.
          out.interiors[-1].measureIDnoHole += B;
          break;
        default: break;
      }
      FlagMeasure& F = out.facets[f];
      // A facet shared by two interiors arrives here once from each side. The doubled sum is
      // halved in finalize.
      F.measure += T;
      F.measureID += B;
      FlagMeasures::addFlagMeasure(out.interiors[i], f, T);
    }
  }
  const bool hasInteriors = !interiorComputers.empty();
  for (auto& e : out.interiors) {
    FlagMeasure& m = e.second;
    // The volume integral is preferred when interior computers exist. A run that processes facets
    // alone has none and falls back on the measure found from the boundary integral.
    m.measure = hasInteriors ? m.measureD : m.measureID;
    // If no enclosing facets were processed, the boundary integral is 0 or incomplete. The maximum
    // keeps the measure without holes from falling below the measure itself, so that total minus
    // net stays non-negative.
    m.measureIDnoHole = std::max(m.measureIDnoHole, m.measure);
  }
  // A second pass is needed because the interior measures are settled only in the loop above. For
  // a facet flag the map then goes from interior flag to interior measure, and computeGroups uses
  // its keys as the interiors that touch the facet.
  for (const auto& fi : facetComputers)
    for (const auto& fc : fi.second)
      if (fc.second != nullptr)
        FlagMeasures::addFlagMeasure(out.facets[fc.first], fi.first, out.interiors[fi.first].measure);
  out.numInteriors = static_cast<int>(out.interiors.size());
  out.numFacets = static_cast<int>(out.facets.size());
  out.finalize(ppfTypes);
}

// Removes the double counting of two-sided facets, sorts facet flags by type and fills
// interiors[-1] with the sums over all interiors. It changes measures in place, so a second call
// on the same record would halve them again.
void FlagMeasures::finalize(const std::map<int, ppfT>& ppfTypes) {
  facetType2FacetFlag.clear();
  totalInteriorMeasure = 0.0;
  totalFacetMeasures.fill(0.0);
  for (auto& e : facets) {
    const ppfT t = facetTypeOf(ppfTypes, e.first);
    facetType2FacetFlag[t].insert(e.first);
    // Facets other than outer boundaries and holes were integrated from both sides. A facet of
    // length 1.25 between interiors 1 and 2 has summed to 2.5 and becomes 1.25 again.
    if (t != ppft_BC && t != ppft_Hole) e.second.measure *= 0.5;
    // A hole's boundary integral is negative, so subtracting it adds a positive hole measure:
    // -0.09 and -0.25 give 0.34.
    if (t == ppft_Hole) totalMeasureHoles -= e.second.measureID;
    totalFacetMeasures[static_cast<std::size_t>(t)] += e.second.measure;
  }
  numFacets = static_cast<int>(facets.size());
  for (auto& e : interiors) {
    totalInteriorMeasure += e.second.measure;
    for (auto& fm : e.second.flag2measure) {
      const ppfT t = facetTypeOf(ppfTypes, fm.first);
      // Within one interior, only fracture-like and zero-flag facets are seen from both sides. A
      // facet between subdomains shows one side to each interior and keeps its full measure here.
      if (t == ppft_FractureLike || t == ppft_Zero) fm.second *= 0.5;
    }
  }
  // Reading the entry creates it if it is missing. The value is saved because the sums below
  // overwrite the field.
  const double keptNoHole = interiors[-1].measureIDnoHole;
  numInteriors = static_cast<int>(interiors.size());
  FlagMeasure& all = interiors[-1];
  // With interior flags from 0 upwards, -1 sorts first, so no copy is made and the loop below adds
  // the other interiors onto it. For interiors of 2.2075 and 1.625 the total becomes 3.8325.
  auto first = interiors.begin();
  if (first->first != -1) {
    all.measure = first->second.measure;
    all.measureD = first->second.measureD;
    all.measureID = first->second.measureID;
    all.measureIDnoHole = first->second.measureIDnoHole;
    all.flag2measure = first->second.flag2measure;
  }
  if (numInteriors > 1) {
    auto it = first;
    for (++it; it != interiors.end(); ++it) {
      if (it->first == -1) continue;
      all.measure += it->second.measure;
      all.measureD += it->second.measureD;
      all.measureID += it->second.measureID;
      all.measureIDnoHole += it->second.measureIDnoHole;
      for (const auto& fm : it->second.flag2measure) all.flag2measure[fm.first] += fm.second;
    }
    // In the sum over interiors a facet between subdomains has entered once from each of its two
    // interiors, so it is halved in the total although it was left whole in the single entries.
    for (auto& fm : all.flag2measure)
      if (facetTypeOf(ppfTypes, fm.first) == ppft_BetweenSubDomains) fm.second *= 0.5;
  }
  // The total without holes comes from the outer boundary alone, as gathered before finalize, and
  // not from adding up the interiors.
  all.measureIDnoHole = keptNoHole;
}

// The pair (i, f) selects the manifold. With i = -2, f is a facet type; with i = -1, f is a facet
// flag over all interiors; otherwise i is an interior flag, and f = -1 asks for the whole boundary
// around it. The domain measures come from the interior entry, and computeFlagMeasures must have
// filled the record.
void FlagMeasures::getMeasures(bool facet, int i, int f, double& manifold, double& total,
                               double& net, double& hole,
                               const std::map<int, ppfT>& ppfTypes) const {
  // Facet types have no interior entry of their own, so -2 reads the one of all interiors.
  const int key = i == -2 ? -1 : i;
  const auto Iit = interiors.find(key);
  if (Iit == interiors.end()) {
    console() << "iflg\t" << i << "\n";
    QB_FATAL("Cannot find interior flag");
  }
  const FlagMeasure& I = Iit->second;
  manifold = I.measure;
  // Total is at least net, hence hole = total - net is never negative at this point.
  total = std::max(I.measureIDnoHole, I.measure);
  net = I.measure;
  hole = total - net;
  if (!facet) return;
  if (i == -1) {
    const auto F = facets.find(f);
    if (F == facets.end()) {
      console() << "facetFlag\t" << f << "\n";
      QB_FATAL("Cannot find facet with given flag");
    }
    manifold = F->second.measure;
  } else if (i == -2) {
    if (f < 0 || f >= ppft_SIZE) {
      console() << "facetFlag\t" << f << "\n";
      QB_FATAL("(facetFlag >= ppft_SIZE)");
    }
    manifold = totalFacetMeasures[static_cast<std::size_t>(f)];
  } else if (f == -1) {
    // The same two types that computeGroups sums under (f, -1), so the measure fits the integral
    // it is reported with. Holes and cracks are left out.
    manifold = 0.0;
    for (const auto& fm : I.flag2measure) {
      const ppfT t = facetTypeOf(ppfTypes, fm.first);
      if (t == ppft_BC || t == ppft_BetweenSubDomains) manifold += fm.second;
    }
  } else {
    const auto fm = I.flag2measure.find(f);
    if (fm == I.flag2measure.end()) {
      console() << "interiorFlag\t" << i << "\nfacetFlag\t" << f << "\n";
      QB_FATAL("Could not find facet flag attched to interior flag");
    }
    manifold = fm->second;
    // For a hole the reported hole measure is that of this one hole, not of all holes in the
    // interior. The sign is turned because the boundary integral of a hole is negative.
    if (facetTypeOf(ppfTypes, f) == ppft_Hole) {
      const auto F = facets.find(f);
      if (F == facets.end()) {
        console() << "facetFlag\t" << f << "\n";
        QB_FATAL("Cannot find facet with given flag");
      }
      hole = -F->second.measureID;
    }
  }
}

std::ostream& operator<<(std::ostream& out, const FlagMeasure& m) {
  out << "{" << "\tmeasure\t" << m.measure << "\t" << "\tmeasureD\t" << m.measureD << "\t"
      << "\tmeasureID\t" << m.measureID << "\t" << "\tmeasureIDnoHole\t" << m.measureIDnoHole
      << "\t" << "flag2measure\tsz\t" << m.flag2measure.size();
  for (const auto& e : m.flag2measure) out << "\t( " << e.first << " , " << e.second << " )";
  out << "\t}";
  return out;
}

std::ostream& operator<<(std::ostream& out, const FlagMeasures& m) {
  out << "{\n";
  out << "interiors\tnumInteriors\t" << m.numInteriors << "\n";
  for (const auto& e : m.interiors)
    out << "interiorFlag\t" << e.first << "\tMIC\n" << e.second << "\n";
  out << "facets\tnumFacets\t" << m.numFacets << "\n";
  for (const auto& e : m.facets) out << "facetFlag\t" << e.first << "\tMIC\n" << e.second << "\n";
  out << "totalInteriorMeasure\t" << m.totalInteriorMeasure << "\n";
  out << "totalMeasureHoles\t" << m.totalMeasureHoles << "\n";
  out << "totalFacetMeasures\t";
  for (int t = 0; t < ppft_SIZE; ++t)
    out << "( " << ppfTText(t) << " , " << m.totalFacetMeasures[static_cast<std::size_t>(t)]
        << " )\t";
  out << "\n";
  out << "facetType2FacetFlag\n" << "\nsz\t" << m.facetType2FacetFlag.size() << "\n";
  for (const auto& e : m.facetType2FacetFlag) {
    out << ppfTText(e.first) << " -> \n\t";
    writeIntSet(out, e.second);
    out << "\n";
  }
  out << "\n";
  return out;
}

// Collects the measures and counters of one output row. The keys follow getMeasures, and the
// entries under -1 and -2 exist only after computeGroups, so both steps must have run for this
// point. An unknown key stops the run; a null computer leaves the counters as the caller set them.
void SlicePoint::fillSummaryPt(bool facet, int i, int f, const std::map<int, ppfT>& ppfTypes,
                               SummaryPt& row) const {
  row.index = lastIndex;
  row.value = lastIndexValue;
  measures.getMeasures(facet, i, f, row.measureManifold, row.measureDomainTotal,
                       row.measureDomainNet, row.measureDomainHole, ppfTypes);
  const PPSimpIntegrandComputer* c = nullptr;
  if (!facet) {
    const auto it = interiorComputers.find(i);
    if (it == interiorComputers.end()) {
      console() << "interior flag\t" << i << "\n";
      QB_FATAL("Cannot find interior integrator for interior flag");
    }
    c = it->second;
  } else {
    const auto it = facetComputers.find(i);
    if (it == facetComputers.end()) {
      console() << "interior flag\t" << i << "\n";
      QB_FATAL("Cannot find facet integrator for interior flag");
    }
    const auto jt = it->second.find(f);
    if (jt == it->second.end()) {
      console() << "facet flag\t" << f << "\n";
      QB_FATAL("Cannot find facet integrator for facet flag");
    }
    c = jt->second;
  }
  if (c != nullptr) {
    row.simpCntr = static_cast<unsigned int>(c->simpCntr);
    row.simpPIntersectedCntr = static_cast<unsigned int>(c->simpPIntersectedCntr);
    row.quadPtCntr = static_cast<unsigned int>(c->quadPtCntr);
  }
}

// ---------------------------------------------------------------------------------------------------
// Grouping

PPSimpIntegrandComputer* SlicePoint::adopt(std::unique_ptr<PPSimpIntegrandComputer> computer) {
  // The point owns its computers in owned_, and the maps hold plain pointers. One computer can
  // therefore stand under several keys without being deleted twice. A null computer is passed
  // through and not stored.
  PPSimpIntegrandComputer* raw = computer.get();
  if (raw != nullptr) owned_.push_back(std::move(computer));
  return raw;
}

namespace {

// One entry of the work list: a computer together with the three measures its group values are
// formed with, namely that of its own manifold, the one to normalise by, and that of the region it
// belongs to.
struct Integrator {
  PPSimpIntegrandComputer* computer = nullptr;
  double own = 0.0, normalising = 0.0, region = 0.0;
};

FlagMeasure& entryOf(std::map<int, FlagMeasure>& m, int key) { return m[key]; }

}  // namespace

// Adds the summed computers under -1 (all) and -2 (facet types), then lets each computer form its
// group values. The stages build on each other: facet types use the sums over interiors made just
// before them. Where a sum would have one part, the same computer is entered again as an alias and
// left out of the work list, so that it runs once. The maps grow here, so a point is meant to pass
// through once.
void SlicePoint::computeGroups(const FlagMeasures& measuresIn, const std::map<int, ppfT>& ppfTypes,
                               const std::vector<int>& ppKinds, int numIntKinds, double a,
                               double b, double c) {
  // R(f) and F(g) of absent flags read as zeros; the caller's record is not changed.
  FlagMeasures m = measuresIn;
  // Measures given by the configuration (a for total, b for net, c for holes) apply to the sums
  // only. An alias shares its computer's normalisation, so any imposed value forces separate sums
  // even where there is a single part.
  const bool imposed = a > 0.0 || b > 0.0 || c > 0.0;
  std::vector<Integrator> list;
  auto R = [&m](int f) -> FlagMeasure& { return entryOf(m.interiors, f); };
  auto F = [&m](int g) -> FlagMeasure& { return entryOf(m.facets, g); };

  // Interiors.
  if (interiorComputers.size() == 1 && !imposed) {
    const int flag = interiorComputers.begin()->first;
    PPSimpIntegrandComputer* comp = interiorComputers.begin()->second;
    // A single interior that already carries -1 is the total itself and needs no alias.
    if (comp != nullptr && flag != -1) {
      const double r = R(flag).measure;
      list.push_back({comp, r, r, r});
      interiorComputers[-1] = comp;
      interiorAliases.push_back(-1);
    }
  } else {
    std::vector<const PPSimpIntegrandComputer*> parts;
    for (const auto& e : interiorComputers) {
      // Negative flags are left out of the sum, so a total already stored under -1 is not added to
      // itself.
      if (e.first < 0 || e.second == nullptr) continue;
      const double r = R(e.first).measure;
      list.push_back({e.second, r, r, r});
      parts.push_back(e.second);
    }
    if (!parts.empty()) {
      PPSimpIntegrandComputer* sum = adopt(sumIntegrandComputers(parts));
      interiorComputers[-1] = sum;
      const double r = b > 0.0 ? b : R(-1).measure;
      list.push_back({sum, r, r, r});
    }
  }

  // Facets per interior flag.
  std::vector<int> interiorFlags;
  // The flags are listed before the stages below insert the keys -1 and -2, which are groups and
  // not interiors.
  for (const auto& e : facetComputers)
    if (e.first >= 0) interiorFlags.push_back(e.first);
  const bool oneInterior = interiorFlags.size() == 1;
  for (int f : interiorFlags) {
    double S = 0.0;
    std::vector<const PPSimpIntegrandComputer*> marked;
    for (const auto& e : facetComputers[f]) {
      const int g = e.first;
      if (g < 0 || e.second == nullptr) continue;
      const ppfT t = facetTypeOf(ppfTypes, g);
      Integrator it;
      it.computer = e.second;
      // This measure belongs to the facet as seen from interior f. F(g).measure, used further
      // down, is taken over all interiors.
      it.own = R(f).flag2measure[g];
      it.region = R(f).measure;
      // A hole is normalised by its own boundary integral, which is negative; other facets by the
      // measure of their interior with its holes filled.
      it.normalising = t == ppft_Hole ? F(g).measureID : R(f).measureIDnoHole;
      // Only these two types enclose the interior. Their sum becomes the integral around it,
      // stored after the loop because inserting -1 here would change the map being walked.
      if (t == ppft_BC || t == ppft_BetweenSubDomains) {
        marked.push_back(e.second);
        S += it.own;
      }
      list.push_back(it);
    }
    if (!marked.empty()) {
      PPSimpIntegrandComputer* sum = adopt(sumIntegrandComputers(marked));
      facetComputers[f][-1] = sum;
      Integrator it{sum, S, R(f).measureIDnoHole, R(f).measure};
      // Imposed values describe the whole domain, and the boundary around one interior is that of
      // the whole domain only if there is no other interior.
      if (oneInterior) {
        if (b > 0.0) it.region = b;
        if (a > 0.0) it.normalising = a;
      }
      list.push_back(it);
    }
  }

  // Facet flags over all interior flags.
  std::vector<int> facetFlags;
  for (const auto& e : m.facets) facetFlags.push_back(e.first);
  for (int g : facetFlags) {
    const std::map<int, double> around = F(g).flag2measure;
    // A facet flag touched by several interiors needs a true sum over them. With one interior and
    // nothing imposed, the computer of that interior already holds the result and is shared in the
    // other branch.
    if (around.size() != 1 || imposed) {
      std::vector<const PPSimpIntegrandComputer*> parts;
      for (const auto& e : around) {
        const auto fi = facetComputers.find(e.first);
        if (fi == facetComputers.end()) continue;
        const auto gi = fi->second.find(g);
        if (gi != fi->second.end() && gi->second != nullptr) parts.push_back(gi->second);
      }
      if (!parts.empty()) {
        PPSimpIntegrandComputer* sum = adopt(sumIntegrandComputers(parts));
        facetComputers[-1][g] = sum;
        Integrator it{sum, F(g).measure, 0.0, b > 0.0 ? b : R(-1).measure};
        // Holes keep their own measure even when a total is imposed; the imposed hole measure c
        // describes all holes together and is used only for the facet type.
        if (facetTypeOf(ppfTypes, g) == ppft_Hole) it.normalising = F(g).measureID;
        else it.normalising = a > 0.0 ? a : R(-1).measureIDnoHole;
        list.push_back(it);
      }
    } else {
      const int f = around.begin()->first;
      const auto fi = facetComputers.find(f);
      if (fi != facetComputers.end()) {
        const auto gi = fi->second.find(g);
        if (gi != fi->second.end() && gi->second != nullptr) {
          facetComputers[-1][g] = gi->second;
          facetAliases.push_back({-1, g});
        }
      }
    }
  }

  // Facet types.
  for (const auto& e : m.facetType2FacetFlag) {
    const int t = e.first;
    if (e.second.empty()) continue;
    // With a single interior, the sum made around it under -1 is reused for the outer boundary
    // type instead of summing the same parts again.
    if (t == ppft_BC && oneInterior && !imposed) {
      const int g = *e.second.begin();
      const std::map<int, double>& around = F(g).flag2measure;
      if (around.empty()) continue;
      const int f = around.begin()->first;
      const auto fi = facetComputers.find(f);
      if (fi == facetComputers.end()) continue;
      const auto gi = fi->second.find(-1);
      if (gi != fi->second.end() && gi->second != nullptr) {
        facetComputers[-2][t] = gi->second;
        facetAliases.push_back({-2, t});
      }
    } else if (e.second.size() > 1 || imposed) {
      double own = 0.0;
      std::vector<const PPSimpIntegrandComputer*> parts;
      for (int g : e.second) {
        own += F(g).measure;
        // The bracket creates an empty map under -1 if there was none, which is why an empty one
        // is erased after the loop.
        const auto gi = facetComputers[-1].find(g);
        if (gi != facetComputers[-1].end() && gi->second != nullptr) parts.push_back(gi->second);
      }
      if (!parts.empty()) {
        PPSimpIntegrandComputer* sum = adopt(sumIntegrandComputers(parts));
        facetComputers[-2][t] = sum;
        Integrator it{sum, own, 0.0, b > 0.0 ? b : R(-1).measure};
        // The sign follows the single holes, whose measure is negative, so both the imposed and
        // the summed hole measure are turned. With holes of 0.09 and 0.25 the normalising measure
        // is -0.34.
        if (t == ppft_Hole) it.normalising = c > 0.0 ? -c : -m.totalMeasureHoles;
        else it.normalising = a > 0.0 ? a : R(-1).measureIDnoHole;
        list.push_back(it);
      }
    } else {
      // One flag of this type: its computer over all interiors serves as that of the type. Nothing
      // is added to the work list, since the computer is already there under its other key.
      const int g = *e.second.begin();
      const auto fi = facetComputers.find(-1);
      if (fi == facetComputers.end()) continue;
      const auto gi = fi->second.find(g);
      if (gi != fi->second.end() && gi->second != nullptr) {
        facetComputers[-2][t] = gi->second;
        facetAliases.push_back({-2, t});
      }
    }
  }
  // An empty -1 entry would show up as a group without members in the printed maps.
  if (facetComputers.count(-1) != 0 && facetComputers[-1].empty()) facetComputers.erase(-1);

  // Run.
  for (const Integrator& it : list) {
    // The sums were formed above from the bare integrals. Running the group step only now keeps
    // normalised values out of them.
    if (it.computer == nullptr) QB_FATAL("integrator is NULL");
    for (int k = 0; k < numIntKinds && k < static_cast<int>(ppKinds.size()); ++k)
      it.computer->Compute_grp(valuesMatrix, ppKinds[static_cast<std::size_t>(k)], it.own,
                               it.normalising, it.region);
  }
}

// Prints the maps as addresses first, then the computers themselves. The same address under two
// keys shows an alias, and the addresses differ from run to run, so dumps cannot be compared word
// for word.
void SlicePoint::print(std::ostream& out) const {
  out << "indexLinear\t" << indexLinear << "\t" << "indexLinear2output\t" << indexLinear2output
      << "\t" << "lastIndex\t" << lastIndex << "\t" << "lastIndexValue\t" << lastIndexValue << "\t"
      << "numProcessedSimplices\t" << numProcessedSimplices << "\t";
  out << "indexMatrix\n";
  writeIntList(out, indexMatrix);
  out << "\n" << "valuesMatrix\n" << "\nsz\t" << valuesMatrix.size() << "\n";
  for (double v : valuesMatrix) out << v << "\n";
  out << "\n";
  auto writeMap = [&out](const ComputerMap& m) {
    out << "\nsz\t" << m.size() << "\n";
    for (const auto& e : m)
      out << e.first << " -> \n\t" << static_cast<const void*>(e.second) << "\n";
  };
  out << "interiorIntegrators\n";
  writeMap(interiorComputers);
  out << "\n";
  out << "facetIntegrators\n" << "\nsz\t" << facetComputers.size() << "\n";
  for (const auto& e : facetComputers) {
    out << e.first << " -> \n\t";
    writeMap(e.second);
    out << "\n";
  }
  out << "\n";
  out << "key_interiorIntegratorsNot2Delete\n";
  writeIntList(out, interiorAliases);
  out << "\n" << "keys_facetIntegratorsNot2Delete\n";
  for (const auto& p : facetAliases) out << "(I " << p.first << " , F " << p.second << " )\n";
  const std::string equals(46, '='), plus(25, '+');
  out << "interiorIntegrator\n" << equals << "\n" << equals << "\n" << equals << "\n";
  for (const auto& e : interiorComputers) {
    out << plus << "\n" << "INT(" << e.first << ")\n";
    if (e.second != nullptr) out << *e.second;
  }
  out << "facetIntegrators\n" << equals << "\n" << equals << "\n" << equals << "\n";
  for (const auto& e : facetComputers)
    for (const auto& f : e.second) {
      out << plus << "\n" << "FACET(" << e.first << "," << f.first << ")\n";
      if (f.second != nullptr) out << *f.second;
    }
}

// ---------------------------------------------------------------------------------------------------
// Configuration

namespace {

// The words of the manager and set blocks: comments skipped, the end of the input a typed-read
// failure.
KeywordBlock& configBlock(KeywordBlock& block) {
  const BlockFailure invalidOption("invalid option", BlockStop::Fatal, "buf:\t");
  block.words(BlockTokens::Typed)
      .values(BlockValues::Typed)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {", BlockStop::Fatal, "buf\n"))
      .unknownWords(invalidOption);
  return block;
}

// Reads pairs of a facet flag and a type name between braces. The old content is dropped first,
// and a flag given twice keeps its last type.
void readFacetTypeMap(std::istream& in, std::map<int, ppfT>& types) {
  types.clear();
  KeywordBlock block("ppfTypes");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .otherWords([&types](std::istream& s, const std::string& word) {
        int flag = 0;
        if (!wholeInt(word, flag)) QB_FATAL("Need to read a face flag here");
        const std::string name = readValueOrFatal<std::string>(s);
        int t = 0;
        readPpfT(name, t);
        types[flag] = static_cast<ppfT>(t);
      });
  block.read(in);
}

// Reads pairs of an old and a new flag between braces, replacing the earlier map. A flag given
// twice keeps its last target.
void readFlagMap(std::istream& in, std::map<int, int>& flags) {
  flags.clear();
  KeywordBlock block("flgOld2New");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .otherWords([&flags](std::istream& s, const std::string& word) {
        int from = 0;
        if (!wholeInt(word, from)) QB_FATAL("Need to read a face flag here");
        flags[from] = readValueOrFatal<int>(s);
      });
  block.read(in);
}

// Numbers of the meta file: a word that is "tMin", no number or the end of the file ends the list.
// A number at the very end of the file is kept.
void readMeta(std::istream& in, std::vector<double>& lo, std::vector<double>& hi, double& endTime) {
  std::vector<double> numbers;
  std::string word;
  bool sawTMin = false;
  while (in >> word) {
    if (word == "tMin") {
      sawTMin = true;
      break;
    }
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (*end != '\0') break;
    numbers.push_back(v);
  }
  // The first half of the numbers is the lower corner and the second half the upper. The text 0 0
  // 4 2 tMin 0 tMax 8 gives lo = (0, 0), hi = (4, 2) and the end time 8. With an odd count the
  // last number is ignored.
  const std::size_t c = numbers.size() / 2;
  lo.assign(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(c));
  hi.assign(numbers.begin() + static_cast<std::ptrdiff_t>(c),
            numbers.begin() + static_cast<std::ptrdiff_t>(2 * c));
  endTime = -1.0;
  if (sawTMin) {
    // After tMin come its value, one word that is not checked, and the end time. If any of them
    // cannot be read, the end time stays at -1.
    double skipped = 0.0, value = -1.0;
    std::string any;
    if (in >> skipped >> any >> value) endTime = value;
  }
}

}  // namespace

// A missing meta file is no error: the limits and the end time keep the values they had.
void SimplexPPManager::readMetaFile() {
  std::ifstream meta(metaFileName);
  if (!meta) return;
  readMeta(meta, dataCrdMin, dataCrdMax, dataEndTime);
}

// Runs at the moment the data file name is read, so it sees only the keys that came before it. The
// extension, the fake test number and a given maximum dimension must stand earlier in the
// configuration to take effect here.
void SimplexPPManager::deriveFromDataFileName() {
  dataFileName = dataFileNameWOExt + "." + dataFileExt;
  if (fakeTestNo < 0) {
    std::ifstream data(dataFileName);
    if (!data) {
      console() << "dataFileName\n" << dataFileName << "\n";
      QB_FATAL("File cannot be opened");
    }
    if (maxDimension < 0) {
      // The second word of the data file is its dimension. If it cannot be read, maxDimension
      // stays negative and is reported in setUp.
      std::string first;
      int d = -1;
      if (data >> first >> d) maxDimension = d;
    }
  } else {
    // The built-in data set reads no data file, so the dimension and the output name are set here.
    maxDimension = 3;
    pp_outputFileNameBaseWOExt = "fake";
  }
  metaFileName = dataFileName;
  // The meta file lies beside the data file with this part of the name exchanged:
  // run/PrerenderOut.txt leads to run/PrerenderMetaOut.txt. The search goes on behind each
  // replacement, so it ends even if the word occurs several times.
  const std::string from = "PrerenderOut", to = "PrerenderMetaOut";
  for (std::size_t at = metaFileName.find(from); at != std::string::npos;
       at = metaFileName.find(from, at + to.size()))
    metaFileName.replace(at, from.size(), to);
  // A name without "PrerenderOut" has no meta file of its own: the data file is not read as one.
  if (metaFileName != dataFileName) readMetaFile();
}

// Keys act as they are read, so their order matters: a set takes the data end time from the
// manager while it is being read, which needs dataFileNameWOExt before iPPsets. What depends on
// several keys is settled after the closing brace.
std::istream& operator>>(std::istream& in, SimplexPPManager& m) {
  int hasRefSlnValue = -1;
  KeywordBlock block("ppts_config");
  configBlock(block)
      .key("ppts_config", [&m](std::istream& s) { s >> m.sliceFiles.options; })
      .key("dataFileNameWOExt",
           [&m](std::istream& s) {
             m.dataFileNameWOExt = readValueOrFatal<std::string>(s);
             m.deriveFromDataFileName();
           })
      .key("dataFileExt", m.dataFileExt)
      .key("pp_outputFileNameBaseWOExt", m.pp_outputFileNameBaseWOExt)
      .key("maxDimension",
           [&m](std::istream& s) {
             const int d = readValueOrFatal<int>(s);
             // A negative number means not given and keeps a dimension already found in the data
             // file.
             if (d >= 0) m.maxDimension = d;
           })
      .key("fakeTestNo", m.fakeTestNo)
      .key("crdSize", m.crdSize)
      .key("hasTime",
           [&m](std::istream& s) { readFirstCharFlag(s, m.hasTime, "hasTime", "ppts_config"); })
      .key("timeIndex",
           [&m](std::istream& s) {
             m.timeIndex = readValueOrFatal<int>(s);
             // Without a time coordinate there is no time, whatever hasTime said before. An index
             // of 0 or more does not switch hasTime on.
             if (m.timeIndex < 0) m.hasTime = false;
           })
      .key("hasRefSln", hasRefSlnValue)
      .key("refSlnNumbers",
           [&m](std::istream& s) {
             readVectorInt(s, m.refSlnNumbers);
             // Only reference 0 has values; the others leave their columns empty.
             for (int r : m.refSlnNumbers)
               if (r != 0)
                 std::cerr << "ppts_config: reference solution " << r
                           << " adds no values; its reference columns stay empty\n";
           })
      .key("preName4OutputFields", m.preName4OutputFields)
      .key("printLatexNames",
           [&m](std::istream& s) {
             readFirstCharFlag(s, m.printLatexNames, "printLatexNames", "ppts_config");
           })
      .key("simplexRaw",
           [&m](std::istream& s) {
             const int n = readValueOrFatal<int>(s);
             if (n < 0) QB_FATAL("simplexRaw gives " + std::to_string(n) + " entries\n");
             checkInputCount(n, "simplexRaw", "entries");
             // Both vectors get their full length before anything is read, because each selection
             // stores the address of its map. Growing fldPosMaps later would leave those pointers
             // dangling.
             m.fldPosMaps.assign(static_cast<std::size_t>(n), PP_FldPosMap());
             m.selections.assign(static_cast<std::size_t>(n), PP_CompTypes4FldPos());
             for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
               s >> m.fldPosMaps[k];
               // The selection is read directly after its map and with the link already set, so
               // the two must stand in pairs in the configuration.
               m.selections[k].fldPosMap = &m.fldPosMaps[k];
               s >> m.selections[k];
             }
           })
      .key("iPPsets",
           [&m](std::istream& s) {
             const int n = readValueOrFatal<int>(s);
             if (n < 0) QB_FATAL("iPPsets gives " + std::to_string(n) + " sets\n");
             checkInputCount(n, "iPPsets", "sets");
             // The old sets are dropped first, so a repeated iPPsets key replaces them and does
             // not add to them.
             m.sets.clear();
             m.sets.resize(static_cast<std::size_t>(n));
             for (int i = 0; i < n; ++i) {
               OnePPSet& set = m.sets[static_cast<std::size_t>(i)];
               // Manager and index are set before reading because the set asks the manager for the
               // data end time while it reads its intersection schemes.
               set.manager = &m;
               set.index = i;
               s >> set;
             }
           })
      .key("basisPolynomialOrders", [&m](std::istream& s) {
        const std::vector<int> more = readIntBraceList(s, "Expect an order");
        // The orders are appended, so a second block of this key extends the first.
        m.basisPolynomialOrders.insert(m.basisPolynomialOrders.end(), more.begin(), more.end());
      });
  block.read(in);
  // Only an explicit 0 switches the reference off and drops the listed numbers. If the key is
  // absent or has another value, the list itself decides.
  if (hasRefSlnValue == 0) {
    m.refSlnNumbers.clear();
    m.hasRefSln = false;
  } else {
    m.hasRefSln = !m.refSlnNumbers.empty();
  }
  if (m.pp_outputFileNameBaseWOExt == "none") m.pp_outputFileNameBaseWOExt = m.dataFileNameWOExt;
  m.numRefSlns = static_cast<int>(m.refSlnNumbers.size());
  // Another attempt for a dimension that is still unknown. A file that cannot be opened is passed
  // over here, and setUp stops the run instead.
  if (m.maxDimension < 0) {
    std::ifstream data(m.dataFileName);
    std::string first;
    int d = -1;
    if (data && data >> first >> d) m.maxDimension = d;
  }
  return in;
}

// Reads one set and then brings its switches in line with its lists. The set's manager and index
// must be in place before this call.
std::istream& operator>>(std::istream& in, OnePPSet& set) {
  KeywordBlock block("OnePPSet");
  configBlock(block)
      .streamKey("facetProcess", set.facetProcess)
      .key("facets2Process", [&set](std::istream& s) { readSetInt(s, set.facets2Process); })
      .key("ppfTypes", [&set](std::istream& s) { readFacetTypeMap(s, set.ppfTypes); })
      .key("flgOld2New", [&set](std::istream& s) { readFlagMap(s, set.flgOld2New); })
      .key("processInteriorFacets",
           [&set](std::istream& s) { set.processInteriorFacets = readValueOrFatal<int>(s) != 0; })
      .streamKey("interiorProcess", set.interiorProcess)
      .key("interiors2Process", [&set](std::istream& s) { readSetInt(s, set.interiors2Process); })
      .streamKey("dimensionProcess", set.dimensionProcess)
      .key("dimensions2Process", [&set](std::istream& s) { readSetInt(s, set.dimensions2Process); })
      .key("intersectionSchemes",
           [&set](std::istream& s) {
             const int n = readValueOrFatal<int>(s);
             if (n < 0) QB_FATAL("intersectionSchemes gives " + std::to_string(n) + " schemes\n");
             checkInputCount(n, "intersectionSchemes", "schemes");
             set.intersectionSchemes.assign(static_cast<std::size_t>(n), IntersectionScheme());
             for (IntersectionScheme& scheme : set.intersectionSchemes) {
               // The limit is entered before the scheme's own text is read. Without a time
               // coordinate there is no end time to pass on, and the scheme keeps its default.
               if (set.manager != nullptr && set.manager->hasTime)
                 scheme.dataEndLimit = set.manager->dataEndTime;
               s >> scheme;
             }
           })
      .key("numPtsMax", set.numPtsMax)
      .key("useDomainMeasureDecrease",
           [&set](std::istream& s) {
             readFirstCharFlag(s, set.useDomainMeasureDecrease, "useDomainMeasureDecrease",
                               "OnePPSet");
           })
      .key("ignoreInIntersectPlaneCells",
           [&set](std::istream& s) {
             readFirstCharFlag(s, set.ignoreInIntersectPlaneCells, "ignoreInIntersectPlaneCells",
                               "OnePPSet");
           })
      .key("measureDomainTotal", set.measureDomainTotal)
      .key("measureDomainNet", set.measureDomainNet)
      .key("measureDomainHole", set.measureDomainHole)
      .key("ppsetName", set.ppsetName)
      .key("formulations",
           [&set](std::istream& s) {
             const int n = readValueOrFatal<int>(s);
             if (n < 0) QB_FATAL("formulations gives " + std::to_string(n) + " entries\n");
             checkInputCount(n, "formulations", "entries");
             set.formulations.assign(static_cast<std::size_t>(n), pt_no);
             for (physicsT& p : set.formulations) s >> p;
           })
      .key("simplexRaw_index", set.simplexRaw_index);
  block.read(in);
  // The list decides the mode. If flags are listed the process becomes partial, even when the
  // switch said off; if it said partial but nothing is listed, everything is taken.
  auto settle = [](onOffT& process, const std::set<int>& listed) {
    if (!listed.empty()) process = oo_partial;
    else if (process == oo_partial) process = oo_on;
  };
  settle(set.facetProcess, set.facets2Process);
  settle(set.interiorProcess, set.interiors2Process);
  settle(set.dimensionProcess, set.dimensions2Process);
  // Flag 0 stands for facets without a flag of their own and gets this type whatever ppfTypes
  // says. Otherwise facetTypeOf would treat an unlisted 0 as an outer boundary.
  set.ppfTypes[0] = ppft_Zero;
  // integrateCell maps unflagged facets to 0 and then asks the list, so in partial mode 0 must be
  // in it or the interior facets would be passed over.
  if (set.facetProcess == oo_partial && set.processInteriorFacets) set.facets2Process.insert(0);
  return in;
}

// ---------------------------------------------------------------------------------------------------
// Set-up

void SimplexPPManager::setUp() {
  // Checks the configuration as a whole and builds what the data pass relies on: the slice points
  // of the sets, the kinds of values and one basis per dimension. It must run after reading and
  // before the first simplex.
  if (maxDimension < 0)
    QB_FATAL("the simplex post-processing has no maximum dimension: give maxDimension or a data "
             "file\n");
  // Without orders, every dimension gets order 3. Otherwise there must be one for each dimension
  // from 0 on, so maxDimension = 3 needs four numbers.
  if (basisPolynomialOrders.empty()) basisPolynomialOrders.assign(static_cast<std::size_t>(maxDimension + 1), 3);
  if (static_cast<int>(basisPolynomialOrders.size()) < maxDimension + 1)
    QB_FATAL("basisPolynomialOrders gives " + std::to_string(basisPolynomialOrders.size()) +
             " orders, the dimensions 0 to " + std::to_string(maxDimension) + " need " +
             std::to_string(maxDimension + 1) + "\n");
  for (OnePPSet& set : sets) {
    // The pointer is set again here, so it is right even for sets that were not read through
    // iPPsets.
    set.manager = this;
    set.setUp();
  }
  // The intKinds are evaluated at quadrature points, the ppKinds are formed in computeGroups. A
  // reference solution adds one of each, which makes four in all, matching the up to four value
  // files per flag.
  intKinds = {0};
  ppKinds = {1};
  if (hasRefSln) {
    intKinds.push_back(2);
    ppKinds.push_back(3);
  }
  numIntKinds = static_cast<int>(intKinds.size());
  simplexBases.clear();
  basisSizes.assign(static_cast<std::size_t>(maxDimension + 1), 0);
  for (int d = 0; d <= maxDimension; ++d) {
    // The position in the list is the dimension. Entry 0 exists to keep that true but is not set
    // up, so points must be handled without a basis, as integratePiece and printPiece do.
    simplexBases.emplace_back(new SimplexBasis());
    if (d == 0) continue;
    simplexBases.back()->setup(d, basisPolynomialOrders[static_cast<std::size_t>(d)], MONOMIALHIER,
                               false);
    basisSizes[static_cast<std::size_t>(d)] = simplexBases.back()->basis.dof;
  }
}

// Maps plane indices to one number, the first scheme running fastest. With 3 and 4 planes the
// factors are 1 and 3, and the indices (2, 1) give 2 + 3 = 5. Leaving out the last scheme gives
// the number of the output line, here 2.
int OnePPSet::linearIndex(const std::vector<int>& mi, bool withoutLast) const {
  const int S = static_cast<int>(intersectionSchemes.size()) - (withoutLast ? 1 : 0);
  int n = 0;
  for (int k = 0; k < S && k < static_cast<int>(mi.size()); ++k)
    n += mi[static_cast<std::size_t>(k)] * factorsM2L[static_cast<std::size_t>(k)];
  return n;
}

// The inverse of linearIndex: with 3 and 4 planes, 5 gives 5 % 3 = 2 and then 1 % 4 = 1. The
// maximum with 0 covers a set without schemes, where leaving out the last would ask for -1
// entries.
void OnePPSet::multiIndex(int n, std::vector<int>& out, bool withoutLast) const {
  const int S = std::max(0, static_cast<int>(intersectionSchemes.size()) - (withoutLast ? 1 : 0));
  out.resize(static_cast<std::size_t>(S));
  for (int k = 0; k < S; ++k) {
    const int nk = numIntersectionSteps[static_cast<std::size_t>(k)];
    out[static_cast<std::size_t>(k)] = n % nk;
    n /= nk;
  }
}

// Flags that are not listed keep their value. The map is applied once, so with 1 to 2 and 2 to 3 a
// flag 1 ends at 2.
int OnePPSet::mapFlag(int flag) const {
  const auto it = flgOld2New.find(flag);
  return it == flgOld2New.end() ? flag : it->second;
}

// Sets up the planes, numbers their combinations and creates one slice point per combination and
// one output line per combination of all schemes but the last. The data pass indexes these arrays
// directly, so the schemes must not change afterwards.
void OnePPSet::setUp() {
  const int S = static_cast<int>(intersectionSchemes.size());
  if (S > 3)
    QB_FATAL("the post-processing set " + std::to_string(index) + " has " + std::to_string(S) +
             " intersection schemes; a cut takes at most three planes\n");
  // The built-in data set fixes its own planes: 101 values from 0 to 10, a step of 0.1.
  if (manager != nullptr && manager->fakeTestNo == 1 && S > 0) {
    IntersectionScheme& first = intersectionSchemes[0];
    first.start = 0.0;
    first.end = 10.0;
    first.numPts = 101;
  }
  const int timeCoordinate = manager != nullptr ? manager->timeIndex : 0;
  numIntersectionSteps.assign(static_cast<std::size_t>(S), 0);
  factorsM2L.assign(static_cast<std::size_t>(S), 1);
  // The counts start at 1, so a set without schemes still has one slice point and one output line,
  // for the uncut simplices.
  totalNumberIntersectionCombinations = 1;
  totalNumberIntersectionFiles = 1;
  numPts = 1;
  for (int k = 0; k < S; ++k) {
    IntersectionScheme& scheme = intersectionSchemes[static_cast<std::size_t>(k)];
    scheme.setUp(timeCoordinate);
    const int nk = static_cast<int>(scheme.vals.vals.size());
    if (nk <= 0)
      QB_FATAL("intersection scheme " + std::to_string(k) + " of the post-processing set " +
               std::to_string(index) + " has no plane\n");
    numIntersectionSteps[static_cast<std::size_t>(k)] = nk;
    // For 3 and 4 planes this gives factors 1 and 3, 12 combinations, 3 output lines and 4 points
    // per line. The last scheme runs along a line and is therefore kept out of the file count.
    if (k + 1 < S) factorsM2L[static_cast<std::size_t>(k + 1)] = factorsM2L[static_cast<std::size_t>(k)] * nk;
    totalNumberIntersectionCombinations *= nk;
    if (k + 1 < S) totalNumberIntersectionFiles *= nk;
    if (k + 1 == S) numPts = nk;
  }
  formulationData.clear();
  // The vector is cleared and then resized, so a repeated set-up starts with fresh points and
  // keeps no integrals.
  formulationData.resize(formulations.size());
  for (std::size_t f = 0; f < formulations.size(); ++f) {
    FormulationData& fd = formulationData[f];
    fd.physicsType = formulations[f];
    fd.points.resize(static_cast<std::size_t>(totalNumberIntersectionCombinations));
    fd.lines.resize(static_cast<std::size_t>(totalNumberIntersectionFiles));
    for (SliceLine& line : fd.lines) line.indicesLinear4integrators.assign(static_cast<std::size_t>(numPts), 0);
    for (int p = 0; p < totalNumberIntersectionCombinations; ++p) {
      SlicePoint& pt = fd.points[static_cast<std::size_t>(p)];
      pt.indexLinear = p;
      multiIndex(p, pt.indexMatrix, false);
      pt.valuesMatrix.resize(static_cast<std::size_t>(S));
      for (int k = 0; k < S; ++k)
        pt.valuesMatrix[static_cast<std::size_t>(k)] =
            intersectionSchemes[static_cast<std::size_t>(k)]
                .vals.vals[static_cast<std::size_t>(pt.indexMatrix[static_cast<std::size_t>(k)])];
      pt.lastIndex = S > 0 ? pt.indexMatrix.back() : 0;
      pt.lastIndexValue = S > 0 ? pt.valuesMatrix.back() : 0.0;
      pt.indexLinear2output = linearIndex(pt.indexMatrix, true);
      fd.lines[static_cast<std::size_t>(pt.indexLinear2output)]
          .indicesLinear4integrators[static_cast<std::size_t>(pt.lastIndex)] = p;
    }
    for (int l = 0; l < totalNumberIntersectionFiles; ++l) {
      SliceLine& line = fd.lines[static_cast<std::size_t>(l)];
      line.indexLinear = l;
      multiIndex(l, line.indexMatrix, true);
    }
  }
  // A record of the set before any simplex is read: indices and planes are filled, integrals and
  // measures are not. The file goes to the working directory.
  const std::string dumpName = "OnePPSet" + std::to_string(index) + ".txt";
  std::unique_ptr<std::ofstream> dump = openOutput(dumpName);
  print(*dump);
}

void OnePPSet::print(std::ostream& out) const {
  out << "facetProcess\t" << onOffText(facetProcess) << "\n" << "facets2Process\n";
  writeIntSet(out, facets2Process);
  out << "\n";
  out << "ppfTypes\n" << "\nsz\t" << ppfTypes.size() << "\n";
  for (const auto& e : ppfTypes) out << e.first << " -> \n\t" << ppfTText(e.second) << "\n";
  out << "\n\n";
  out << "interiorProcess\t" << onOffText(interiorProcess) << "\n" << "interiors2Process\n";
  writeIntSet(out, interiors2Process);
  out << "\n\n";
  out << "dimensionProcess\t" << onOffText(dimensionProcess) << "\n" << "dimensions2Process\n";
  writeIntSet(out, dimensions2Process);
  out << "\n\n";
  out << "simplexRaw_index\t" << simplexRaw_index << "\n"
      << "maxIndexOperated\t" << maxIndexOperated << "\n"
      << "onePPSet_index\t" << index << "\n"
      << "numFormulations\t" << formulations.size() << "\n\n";
  out << "formulations\n" << "\nsz\t" << formulations.size() << "\n";
  for (physicsT p : formulations) out << physicsText(p) << "\n";
  out << "\n\n";
  out << "numIntersectionSchemes\t" << intersectionSchemes.size() << "\n\n";
  out << "intersectionSchemes\n" << "\nsz\t" << intersectionSchemes.size() << "\n";
  for (const IntersectionScheme& s : intersectionSchemes) out << s << "\n";
  out << "\n\n";
  out << "totalNumberIntersectionCombinations\t" << totalNumberIntersectionCombinations << "\t"
      << "totalNumberIntersectionFiles\t" << totalNumberIntersectionFiles << "\t"
      << "numPts\t" << numPts << "\n";
  out << "numIntersectionSteps\n";
  writeIntList(out, numIntersectionSteps);
  out << "\n" << "factorsM2L\n";
  writeIntList(out, factorsM2L);
  out << "\n";
  out << "phyPP\n" << formulationData.size() << "\n";
  for (std::size_t k = 0; k < formulationData.size(); ++k) {
    out << "phyPP" << k << "\n";
    formulationData[k].print(out);
  }
}

void FormulationData::print(std::ostream& out) const {
  out << "outputBaseName\t" << outputBaseName << "\n";
  out << "==========\nnumintegrators\t" << points.size() << "\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    out << "+++++++integrators" << i << "\n";
    points[i].print(out);
  }
  out << "\n\n";
  out << "==========\nnumstrms\t" << lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out << "+++++++strms" << i << "\n" << "indexLinear\t" << lines[i].indexLinear << "\n"
        << "indicesLinear4integrators\n";
    writeIntList(out, lines[i].indicesLinear4integrators);
    out << "\n" << "indexMatrix\n";
    writeIntList(out, lines[i].indexMatrix);
    out << "\n";
  }
}

// ---------------------------------------------------------------------------------------------------
// Slice integration

void OnePPSet::integrateCell(const SliceSimplex& simplex) {
  // Sends one simplex to the set's interior and facet integrals. The filters work on flags after
  // mapFlag, so interiors2Process and facets2Process must name the new flags.
  if (dimensionProcess == oo_partial && dimensions2Process.count(simplex.dimension) == 0) return;
  Contribution c;
  c.interiorFlag = mapFlag(simplex.ownFacetFlag);
  if (interiorProcess == oo_on ||
      (interiorProcess == oo_partial && interiors2Process.count(c.interiorFlag) != 0))
    integrateContribution(simplex, c);
  if (facetProcess == oo_off) return;
  for (int i = 0; i <= simplex.dimension; ++i) {
    // A facet without an entry in facetFlags counts as -1, which is treated like an interior facet
    // below.
    int f = mapFlag(i < static_cast<int>(simplex.facetFlags.size())
                        ? simplex.facetFlags[static_cast<std::size_t>(i)]
                        : -1);
    // Flags of 0 and below mean a facet inside the mesh. They are collected under the single flag
    // 0, or left out if interior facets are not wanted.
    if (f <= 0) {
      if (!processInteriorFacets) continue;
      f = 0;
    }
    if (facetProcess == oo_on || facets2Process.count(f) != 0) {
      Contribution fc;
      fc.facet = true;
      fc.interiorFlag = c.interiorFlag;
      fc.facetFlag = f;
      // The index also names the vertex opposite the facet; integrateCut relies on this to orient
      // the normal.
      fc.facetIndex = i;
      integrateContribution(simplex, fc);
    }
  }
}

// Visits each combination of planes that can touch the simplex or the chosen facet and integrates
// the pieces cut out there. With one scheme missing it entirely there is no combination at all.
// The work vectors are members reused from call to call, so one set cannot integrate two
// contributions at the same time.
void OnePPSet::integrateContribution(const SliceSimplex& simplex, const Contribution& c) {
  const int n = static_cast<int>(intersectionSchemes.size());
  if (n > 3) return;
  std::array<int, 3> lo = {{0, 0, 0}}, hi = {{0, 0, 0}};
  for (int k = 0; k < n; ++k)
    if (!intersectionSchemes[static_cast<std::size_t>(k)].planeIndexRange(
            simplex.vertices, lo[static_cast<std::size_t>(k)], hi[static_cast<std::size_t>(k)],
            c.facetIndex))
      return;
  std::vector<int>& mi = multiIndex_;
  mi.assign(static_cast<std::size_t>(n), 0);
  planes_.resize(static_cast<std::size_t>(n));
  // Odometer over the index ranges, the last scheme fastest.
  for (int k = 0; k < n; ++k) mi[static_cast<std::size_t>(k)] = lo[static_cast<std::size_t>(k)];
  while (true) {
    for (int k = 0; k < n; ++k)
      planes_[static_cast<std::size_t>(k)] =
          &intersectionSchemes[static_cast<std::size_t>(k)]
               .intersectingPlanes[static_cast<std::size_t>(mi[static_cast<std::size_t>(k)])];
    // The pieces of the previous combination must be gone, as the cut is handed the same container
    // each time.
    pieces_.clear();
    if (cutSimplexByPlanes(simplex, c.facetIndex, planes_, pieces_, ignoreInIntersectPlaneCells) > 0)
      integrateCut(simplex, pieces_, mi, c);
    // Raise the last index that still has room and reset those behind it. Ranges 0 to 1 and 4 to 5
    // give (0,4), (0,5), (1,4), (1,5). If none has room, k reaches -1 and the loop ends; without
    // schemes this happens after one pass with no planes.
    int k = n - 1;
    for (; k >= 0; --k) {
      std::size_t kk = static_cast<std::size_t>(k);
      if (mi[kk] < hi[kk]) {
        ++mi[kk];
        break;
      }
      mi[kk] = lo[kk];
    }
    if (k < 0) break;
  }
}

// Finds or creates the computer of this flag for each formulation, orients the facet normal, and
// integrates the pieces. The plane indices select the slice point.
void OnePPSet::integrateCut(const SliceSimplex& simplex, const SlicePieces& pieces,
                            const std::vector<int>& mi, const Contribution& c) {
  const int p = linearIndex(mi, false);
  // Progress output only: a number is shown when a higher combination than before is reached.
  if (p > maxIndexOperated) {
    if (maxIndexOperated == 0) console() << "\nstart of intersection number...\n";
    console() << p << "\t" << std::flush;
    maxIndexOperated = p;
  }
  const std::size_t nf = formulationData.size();
  std::vector<PPSimpIntegrandComputer*>& computers = computers_;
  computers.assign(nf, nullptr);
  for (std::size_t k = 0; k < nf; ++k) {
    SlicePoint& pt = formulationData[k].points[static_cast<std::size_t>(p)];
    // Counts contributions, not cells: the interior and each facet of a cut simplex add one.
    // finalize only asks whether it is zero, to find where the data end.
    ++pt.numProcessedSimplices;
    SlicePoint::ComputerMap& m =
        c.facet ? pt.facetComputers[c.interiorFlag] : pt.interiorComputers;
    const int key = c.facet ? c.facetFlag : c.interiorFlag;
    // A null result is stored as well, so a physics without a facet computer is asked only once
    // per flag, and later steps skip the null entry.
    const auto it = m.find(key);
    if (it != m.end()) {
      computers[k] = it->second;
    } else {
      computers[k] = pt.adopt(makeIntegrandComputer(formulationData[k].physicsType, c.facet,
                                                    c.interiorFlag, c.facetFlag, c.facetIndex));
      m[key] = computers[k];
    }
  }
  std::vector<double>& fullNormal = fullNormal_;
  std::vector<double>& spatialNormal = spatialNormal_;
  fullNormal.clear();
  spatialNormal.clear();
  if (c.facet) {
    fullNormal = simplex.facetNormals[static_cast<std::size_t>(c.facetIndex)];
    // The stored facet vectors are gradients of the natural coordinates, which point into the
    // simplex for every facet but the one opposite vertex 0: the boundary integrals need the
    // outward normal, so it is turned away from the opposite vertex.
    {
      const std::vector<double>& opposite = simplex.vertices[static_cast<std::size_t>(c.facetIndex)];
      const std::vector<double>& onFacet =
          simplex.vertices[static_cast<std::size_t>(c.facetIndex == 0 ? 1 : 0)];
      // The vector from the opposite vertex to the facet has a positive component along the
      // outward normal. For the triangle (0,0), (1,0), (0,1) and facet 1, it is (-1,0); the stored
      // direction (1,0) gives -1 and is turned to (-1,0).
      double dot = 0.0;
      for (std::size_t k = 0; k < fullNormal.size() && k < opposite.size(); ++k)
        dot += fullNormal[k] * (onFacet[k] - opposite[k]);
      if (dot < 0.0)
        for (double& x : fullNormal) x = -x;
    }
    spatialNormal = fullNormal;
    const int ti = manager->timeIndex;
    if (ti >= 0 && ti < static_cast<int>(spatialNormal.size())) {
      const double nt = fullNormal[static_cast<std::size_t>(ti)];
      // The full normal is taken as a unit vector, so r is the length of its spatial part, and
      // dividing by it gives a unit normal in space: (0.8, 0.6) with time second has r = 0.8 and
      // becomes (1, 0). The maximum guards the root against rounding just below zero.
      const double r = std::sqrt(std::max(0.0, 1.0 - nt * nt));
      if (r > 1e-4) {
        for (int k = 0; k < manager->crdSize && k < static_cast<int>(spatialNormal.size()); ++k)
          spatialNormal[static_cast<std::size_t>(k)] /= r;
        spatialNormal[static_cast<std::size_t>(ti)] = 0.0;
      } else {
        // A facet at constant time has no direction in space. Dividing by an r near 0 would blow
        // up rounding errors, so the spatial normal is set to zero.
        std::fill(spatialNormal.begin(), spatialNormal.end(), 0.0);
      }
    }
  }
  for (int i = 0; i < pieces.size(); ++i)
    integratePiece(i, pieces[i], spatialNormal, fullNormal, computers);
}

// Integrates one piece with the quadrature of its own dimension while the fields are evaluated in
// the simplex it was cut from. A point therefore goes from piece coordinates to X and back to the
// natural coordinates of the source. Computers may be null and are passed over.
void OnePPSet::integratePiece(int pieceNumber, const SliceSimplex& piece,
                              const std::vector<double>& spatialNormal,
                              const std::vector<double>& fullNormal,
                              const std::vector<PPSimpIntegrandComputer*>& computers) {
  SimplexPPManager& m = *manager;
  // A negative index turns into a very large number in this conversion, so the one comparison
  // below catches it too.
  const std::size_t raw = static_cast<std::size_t>(simplexRaw_index);
  if (raw >= m.fldPosMaps.size())
    QB_FATAL("the post-processing set " + std::to_string(index) + " uses simplexRaw entry " +
             std::to_string(simplexRaw_index) + ", the configuration has " +
             std::to_string(m.fldPosMaps.size()) + "\n");
  const PP_FldPosMap& map = m.fldPosMaps[raw];
  const PP_CompTypes4FldPos& selection = m.selections[raw];
  const SliceSimplex& source = piece.sourceSimplex();
  const int b = piece.dimension;
  if (source.dimension > m.maxDimension || b > m.maxDimension)
    QB_FATAL("a simplex of dimension " + std::to_string(source.dimension) +
             " exceeds maxDimension " + std::to_string(m.maxDimension) + "\n");
  // The field coefficients belong to the source simplex. For a plane cut through a tetrahedron the
  // basis is that of dimension 3 and the quadrature that of dimension 2.
  const PhyBasis& evaluation = m.simplexBases[static_cast<std::size_t>(source.dimension)]->basis;
  if (!piece.degenerate) {
    double factorial = 1.0;
    for (int i = 2; i <= b + 1; ++i) factorial *= i;
    const double normalFactor = 1.0 / factorial;
    // A piece that is a single point has no quadrature rule; it is evaluated once with weight 1.
    const int numQuad = b > 0 ? m.simplexBases[static_cast<std::size_t>(b)]->numQuadPts : 1;
    const double scale = piece.measure();
    // The point record is a member so that its arrays keep their memory between pieces. Its
    // normals must be set anew each time, since those of the last facet would otherwise reach an
    // interior piece.
    PP_PtData& pt = point_;
    pt.spatialNormal = spatialNormal;
    pt.fullNormal = fullNormal;
    if (pt.integrandTables.size() != computers.size()) pt.integrandTables.resize(computers.size());
    for (int q = 0; q < numQuad; ++q) {
      double weight = 1.0;
      if (b == 0) {
        const std::vector<double>& v = piece.vertices[0];
        if (pt.X.extent(0) != static_cast<int>(v.size())) pt.X.resize(static_cast<int>(v.size()));
        for (std::size_t k = 0; k < v.size(); ++k) pt.X(static_cast<int>(k)) = v[k];
      } else {
        const SimplexBasis& quad = *m.simplexBases[static_cast<std::size_t>(b)];
        weight = quad.quadWeights(q) * scale;
        const VECTOR& alpha = quad.quadPts(q).crd;
        // Assigning blitz arrays copies elements and does not adjust the shape, so the target
        // needs the right length first.
        if (pt.alpha.extent(0) != alpha.extent(0)) pt.alpha.resize(alpha.extent(0));
        pt.alpha = alpha;
        piece.alphaToX(pt.alpha, pt.X);
      }
      source.xToAlpha(pt.X, pt.alphaTen);
      piece.evaluatePoint(pt, selection, evaluation, m.crdSize, m.timeIndex);
      // The reference values must be in the point before the computers run, because their
      // reference kind is evaluated from it.
      for (int r : m.refSlnNumbers) addReferenceValues(pt, r, map);
      for (std::size_t k = 0; k < computers.size(); ++k) {
        if (computers[k] == nullptr) continue;
        computers[k]->preparePointTable(pt.integrandTables[k]);
        for (int kind : m.intKinds) computers[k]->computePoint(pt, pt.integrandTables[k], kind, map);
      }
      for (std::size_t k = 0; k < computers.size(); ++k)
        if (computers[k] != nullptr) computers[k]->accumulatePoint(pt.integrandTables[k], weight);
      // Interior pieces have no normal and skip this. By the divergence theorem, x times the
      // normal, integrated over a closed boundary, gives the enclosed measure times the dimension.
      // For a unit square at the origin, the sides x = 1 and y = 1 each give 1, the other two give
      // 0, and the factor 1/2 for line pieces yields the area 1.
      if (!spatialNormal.empty()) {
        double s = 0.0;
        const int n = std::min(static_cast<int>(spatialNormal.size()), pt.X.extent(0));
        for (int k = 0; k < n; ++k)
          s += spatialNormal[static_cast<std::size_t>(k)] * normalFactor * pt.X(k);
        for (PPSimpIntegrandComputer* c : computers)
          if (c != nullptr) c->interiorMeasureFromBndryIntegral += weight * s;
      }
    }
  }
  for (PPSimpIntegrandComputer* c : computers) {
    if (c == nullptr) continue;
    // The first counter goes up once per cut, the second once per piece, so a cut that falls into
    // three pieces adds 1 and 3. Degenerate pieces are counted although they add no integral.
    if (pieceNumber == 0) ++c->simpCntr;
    ++c->simpPIntersectedCntr;
  }
}

// Creates the computer for a physics and stops on combinations that are not implemented. A null
// result is valid and means that this physics has no facet integrals; the callers store it and
// pass over it.
std::unique_ptr<PPSimpIntegrandComputer> OnePPSet::makeIntegrandComputer(int physicsType,
                                                                         bool facet, int, int,
                                                                         int) const {
  const int schemes = static_cast<int>(intersectionSchemes.size());
  std::unique_ptr<PPSimpIntegrandComputer> c;
  if (physicsType == pt_SL) {
    if (schemes == 0) QB_FATAL("Create classes below and write virtual functions");
    if (schemes != 1) QB_FATAL("Solid with other number of intersections is not implemented");
    std::unique_ptr<PPSimpIntegrandComputer_SL> sl;
    if (facet) sl.reset(new PPSimpIntegrandComputer_SL_Facet_Slice());
    else sl.reset(new PPSimpIntegrandComputer_SL_Interior_Slice());
    sl->readEigenStrain(manager->dataFileNameWOExt);
    c = std::move(sl);
  } else if (physicsType == pt_DM || physicsType == pt_PF) {
    if (schemes != 1) QB_FATAL("Damage with other number of intersections is not implemented");
    if (facet) return nullptr;
    c.reset(new PPSimpIntegrandComputer_DM_Interior_Slice(physicsType));
  } else {
    QB_FATAL("Simplex post-processing not written for other physics");
  }
  // What a computer shares with the whole run is set here in one place, so a computer obtained
  // from this method needs no further set-up before integrating.
  c->hasReference = manager->hasRefSln;
  c->physicsType = physicsType;
  c->setUpGroups(true);
  c->setOutputOptions(manager->preName4OutputFields, manager->printLatexNames);
  return c;
}

// ---------------------------------------------------------------------------------------------------
// Finalisation and outputs

void FormulationData::finalize(OnePPSet& set) {
  // Stays at -1 if there are no points, and output then writes nothing.
  lastPoint = -1;
  if (points.empty()) return;
  // The measures of point 0 are kept for the formulation as well: they are the yardstick of the
  // decrease test below and the content of the geometry file.
  points[0].computeFlagMeasures(measures, set.ppfTypes);
  points[0].computeFlagMeasures(points[0].measures, set.ppfTypes);
  int last = static_cast<int>(points.size()) - 1;
  // This limits the last index, not the number of points: with numPtsMax = 10 the points 0 to 10
  // remain. Zero or less means no limit.
  if (set.numPtsMax > 0) last = std::min(last, set.numPtsMax);
  for (int i = 1; i <= last; ++i) {
    SlicePoint& p = points[static_cast<std::size_t>(i)];
    p.computeFlagMeasures(p.measures, set.ppfTypes);
    // Looks for the first point where the data no longer cover the whole domain, by a changed
    // interior measure or, without that option, by a point no simplex reached. It and all later
    // points are dropped, even if a later one has data again. Point 0 is kept in any case.
    if (set.useDomainMeasureDecrease) {
      if (!areClose(measures.totalInteriorMeasure, p.measures.totalInteriorMeasure, 1e-5)) {
        last = i - 1;
        break;
      }
    } else if (p.numProcessedSimplices == 0) {
      last = i - 1;
      break;
    }
  }
  console() << "numPts\t" << last << "\nFinalizing integrals for frames\n";
  const SimplexPPManager& m = *set.manager;
  for (int i = 0; i <= last; ++i) {
    SlicePoint& p = points[static_cast<std::size_t>(i)];
    // Runs after the range is fixed, so dropped points are not normalised, and after the measures,
    // which are read here and must not yet contain the groups added now.
    p.computeGroups(p.measures, set.ppfTypes, m.ppKinds, m.numIntKinds, set.measureDomainTotal,
                    set.measureDomainNet, set.measureDomainHole);
    if (i % 100 == 0) console() << i << "\t";
  }
  lastPoint = last;
}

void FormulationData::finalizeAndOutput(OnePPSet& set) {
  if (points.empty()) return;
  finalize(set);
  output(set);
}

// Opens the files of one flag or group and records the point at which it first appeared. Facet
// names are built as BoundaryInt4fflgs_4Around_iflg_2 for flag 4 at interior 2,
// BoundaryIntAround_iflg_2 for its whole boundary, and BoundaryInt4fflgs_4 over all interiors.
// Call it once per key, since a second call would truncate the files. The line owns the files
// through its maps, and the returned reference points into them.
FlagOutputFiles& SliceLine::openFlagOutput(int point, int i, int f, bool facet, bool hasRefSln,
                                           const std::vector<std::string>& kindNames) {
  std::ostringstream part;
  if (!facet) {
    part << "InteriorInt_iflg";
    if (i == -1 || i == -2) part << "All";
    else part << i;
  } else {
    part << "BoundaryInt";
    if (i == -2) part << "_" << ppfTText(f);
    else if (i == -1) part << "4fflgs_" << f;
    else if (f == -1) part << "Around_iflg_" << i;
    else part << "4fflgs_" << f << "Around_iflg_" << i;
  }
  std::unique_ptr<FlagOutputFiles> files(new FlagOutputFiles());
  const std::string base = prefix() + part.str();
  files->limitName = base + ".lim";
  files->limit = openOutput(files->limitName);
  for (int k = 0; k < 4; ++k) {
    // The last two kinds need a reference solution. Their streams stay null, and the code that
    // writes rows or closes files tests for that.
    if (k >= 2 && !hasRefSln) continue;
    files->values[static_cast<std::size_t>(k)] =
        openOutput(base + "_grp_" + kindNames[static_cast<std::size_t>(k)] + ".txt");
  }
  FlagOutputFiles* raw = files.get();
  if (!facet) {
    firstInteriorPts[i] = point;
    interiorFiles[i] = std::move(files);
  } else {
    firstFacetPts[i][f] = point;
    facetFiles[{i, f}] = std::move(files);
  }
  return *raw;
}

// The number of rows stands before the rows, so the summary can be written only when all points
// are done; until then the rows wait in memory.
void FlagOutputFiles::writeSummary() {
  std::ostream& out = *limit;
  out << "summaryPtsWithOutput\tsz\t" << summary.size() << "\n";
  for (const SummaryPt& s : summary)
    out << "index\t" << s.index << "\t" << "value\t" << s.value << "\t" << "simpCntr\t" << s.simpCntr
        << "\t" << "simpPIntersectedCntr\t" << s.simpPIntersectedCntr << "\t" << "quadPtCntr\t"
        << s.quadPtCntr << "\t" << "measureManifold\t" << s.measureManifold << "\t"
        << "measureDomainTotal\t" << s.measureDomainTotal << "\t" << "measureDomainNet\t"
        << s.measureDomainNet << "\t" << "measureDomainHole\t" << s.measureDomainHole << "\n";
  out.flush();
}

// Writes an index of the flags found on this line, each with the point where its files start, and
// then the summary of each flag. It must follow the loop over the points, which fills both.
void SliceLine::writeSummaries() {
  {
    std::unique_ptr<std::ofstream> out = openOutput(prefix() + "ExstIntrBndryIntgrls.txt");
    *out << "firstInteriorPts\tNumInteriors\t" << firstInteriorPts.size() << "\n";
    for (const auto& e : firstInteriorPts) *out << "(i " << e.first << " , " << e.second << " )\t";
    *out << "\nfirstFacetPts\tNumInteriorsAttached2Boundaries\t" << firstFacetPts.size() << "\n";
    for (const auto& e : firstFacetPts) {
      *out << "NumAttached2Interior\t" << e.first << "\tis\t" << e.second.size() << "\n";
      for (const auto& f : e.second) *out << "(f " << f.first << " , " << f.second << " )\t";
      *out << "\n";
    }
  }
  for (auto& e : interiorFiles) e.second->writeSummary();
  for (auto& e : facetFiles) e.second->writeSummary();
}

// Walks the kept points in order and appends a row to the files of each flag, opening them when a
// flag first occurs. It needs finalize before it, because the groups, the measures and lastPoint
// come from there.
void FormulationData::output(OnePPSet& set) {
  if (points.empty() || lastPoint < 0) return;
  const SimplexPPManager& m = *set.manager;
  for (SliceLine& line : lines) {
    line.name = outputBaseName;
    line.label.clear();
    if (!line.indexMatrix.empty()) {
      // The label tells the lines of one set apart: the plane indices (2) give outnum__2_. It
      // stays empty with one scheme or none, where there is a single line. Name and label are set
      // before the first file of the line is opened.
      line.label = "outnum_";
      for (int i : line.indexMatrix) line.label += "_" + std::to_string(i);
      line.label += "_";
    }
  }
  const int last = lastPoint;
  console() << "\nOutputing values\n";
  auto writeRows = [&](FlagOutputFiles& files, PPSimpIntegrandComputer& c, int mark,
                       const SlicePoint& p, int e) {
    for (int k = 0; k < 4; ++k) {
      std::unique_ptr<std::ofstream>& out = files.values[static_cast<std::size_t>(k)];
      if (!out) continue;
      c.writeRow(*out, k, mark, e, p.lastIndexValue, last + 1);
    }
  };
  for (int e = 0; e <= last; ++e) {
    SlicePoint& p = points[static_cast<std::size_t>(e)];
    SliceLine& L = lines[static_cast<std::size_t>(p.indexLinear2output)];
    for (const auto& ic : p.interiorComputers) {
      if (ic.second == nullptr) continue;
      const int f = ic.first;
      // The mark is 1 for the first row written to a file and 2 for the following ones.
      int mark = 2;
      auto it = L.interiorFiles.find(f);
      if (it == L.interiorFiles.end()) {
        L.openFlagOutput(e, f, -1, false, m.hasRefSln, kindNames);
        it = L.interiorFiles.find(f);
        mark = 1;
      }
      SummaryPt row;
      p.fillSummaryPt(false, f, -1, set.ppfTypes, row);
      it->second->summary.push_back(row);
      writeRows(*it->second, *ic.second, mark, p, e);
    }
    for (const auto& fi : p.facetComputers)
      for (const auto& fc : fi.second) {
        if (fc.second == nullptr) continue;
        const std::pair<int, int> key(fi.first, fc.first);
        int mark = 2;
        auto it = L.facetFiles.find(key);
        if (it == L.facetFiles.end()) {
          L.openFlagOutput(e, key.first, key.second, true, m.hasRefSln, kindNames);
          it = L.facetFiles.find(key);
          mark = 1;
        }
        SummaryPt row;
        p.fillSummaryPt(true, key.first, key.second, set.ppfTypes, row);
        it->second->summary.push_back(row);
        writeRows(*it->second, *fc.second, mark, p, e);
      }
    if (e % 100 == 0) console() << e << "\t";
  }
  // Every value file ends its block when the formulation's output ends, on every line.
  for (SliceLine& line : lines) {
    auto close = [](FlagOutputFiles& files) {
      for (std::unique_ptr<std::ofstream>& out : files.values)
        if (out) {
          *out << "}\n";
          // Closing before the check makes the stream write out its buffer, so a full disk is
          // noticed here and not lost in a destructor.
          out->close();
          if (!*out) QB_FATAL("cannot write an integral value file\n");
        }
    };
    for (auto& e : line.interiorFiles) close(*e.second);
    for (auto& e : line.facetFiles) close(*e.second);
  }
  for (SliceLine& line : lines) line.writeSummaries();
  std::unique_ptr<std::ofstream> geometry = openOutput(outputBaseName + "_geometry0.txt");
  *geometry << measures << "\n";
}

// Names and writes the results of each formulation once the data pass is complete. With the base
// name out, set 0 and no set name, the files begin with out_pp0_ followed by the physics.
void OnePPSet::analyze() {
  std::string base = manager->pp_outputFileNameBaseWOExt;
  const std::string name = ppsetName == "none" ? "pp" + std::to_string(index) : ppsetName;
  base += "_" + name + "_";
  for (FormulationData& fd : formulationData) {
    const std::string phys = physicsText(fd.physicsType);
    console() << "Output formulation\t" << phys << "\n";
    fd.outputBaseName = base + phys;
    fd.finalizeAndOutput(*this);
  }
  console() << "post-processed results are written\n";
}

// ---------------------------------------------------------------------------------------------------
// Built-in test data set

void makeFakeComputers(double t, const PP_FldPosMap& map, SlicePoint& point) {
  // The test domain is a rectangle of 3.5 by 1.25, split at x = 2 into interiors 1 and 2. Every
  // region and edge is represented by one point at its centre, with the measure as its weight.
  typedef std::vector<double> V;
  auto interior = [&](int flag, const V& x, double w) {
    PPSimpIntegrandComputer* c = point.adopt(newFakeSLComputer(false));
    point.interiorComputers[flag] = c;
    addFakePoint(*c, map, x, t, w, nullptr, false);
  };
  struct FacetPt {
    V x, n;
    double w;
  };
  auto facet = [&](int i, int f, const std::vector<FacetPt>& pts) {
    PPSimpIntegrandComputer* c = point.adopt(newFakeSLComputer(true));
    point.facetComputers[i][f] = c;
    for (const FacetPt& p : pts) addFakePoint(*c, map, p.x, t, p.w, &p.n, true);
  };
  // The four sides of a square hole at height 0.95, with normals pointing into the hole. The sum
  // of w times x times n is -2 s s, so half of it is minus the area: for s = 0.3 this is -0.09.
  auto square = [](double s, double c0) {
    const double h = s * 0.5;
    return std::vector<FacetPt>{{{c0, 0.95 - h}, {0, 1}, s},
                                {{c0, 0.95 + h}, {0, -1}, s},
                                {{c0 - h, 0.95}, {1, 0}, s},
                                {{c0 + h, 0.95}, {-1, 0}, s}};
  };
  // The area of the half less its holes: 2 x 1.25 = 2.5, minus 0.09 and 0.2025 for the squares of
  // 0.3 and 0.45, leaves 2.2075. For interior 2 it is 1.5 x 1.25 = 1.875 minus 0.25, which is
  // 1.625.
  interior(1, {1, 0.625}, 2.2075);
  interior(2, {2.75, 0.625}, 1.625);
  facet(1, 4, {{{1, 0}, {0, -1}, 2}});
  // The edge at x = 2 is entered for both interiors with opposite normals, as a mesh would deliver
  // it, so the halving in finalize is exercised as well.
  facet(1, 9, {{{2, 0.625}, {1, 0}, 1.25}});
  facet(1, 7, {{{1, 1.25}, {0, 1}, 2}});
  facet(1, 8, {{{0, 0.625}, {-1, 0}, 1.25}});
  facet(2, 4, {{{2.75, 0}, {0, -1}, 1.5}});
  facet(2, 5, {{{3.5, 0.625}, {1, 0}, 1.25}});
  facet(2, 6, {{{2.75, 1.25}, {0, 1}, 1.5}});
  facet(2, 9, {{{2, 0.625}, {-1, 0}, 1.25}});
  facet(1, 11, square(0.3, 2.5));
  facet(1, 12, square(0.45, 1.5));
  facet(2, 11, {{{2.2, 0.7}, {0, 1}, 0.5},
                {{2.2, 1.2}, {0, -1}, 0.5},
                {{1.9500000000000002, 0.95}, {1, 0}, 0.5},
                {{2.45, 0.95}, {-1, 0}, 0.5}});
  // Cracks are entered with both sides. Their opposite normals cancel in the boundary integral,
  // and the measure of 0.2 + 0.2 is halved to 0.2.
  facet(1, 0, {{{1, 1.2}, {0, 1}, 0.2}, {{1, 1.2}, {0, -1}, 0.2}});
  facet(2, 0, {{{2.4, 1.2}, {0, 1}, 0.4}, {{2.4, 1.2}, {0, -1}, 0.4}});
}

// Replaces the data pass for the built-in test: fills the points of the first formulation with
// known integrals that vary with the plane value. setUp must have run, since it creates these
// points and sets the planes.
void OnePPSet::makeFakeData(int fakeTestNo) {
  if (fakeTestNo != 1) QB_FATAL("Invalid Fake data set");
  if (formulationData.empty() || intersectionSchemes.empty())
    QB_FATAL("the built-in data set needs a formulation and an intersection scheme in the "
             "post-processing set " + std::to_string(index) + "\n");
  const std::size_t mapIndex = static_cast<std::size_t>(index);
  if (mapIndex >= manager->fldPosMaps.size())
    QB_FATAL("the built-in data set of the post-processing set " + std::to_string(index) +
             " needs the position map " + std::to_string(index) + ", the configuration has " +
             std::to_string(manager->fldPosMaps.size()) + "\n");
  // The test data fit one formulation, so any others are dropped together with their points.
  formulationData.resize(1);
  formulations.resize(1);
  // The edges 4 to 8 are not listed and therefore count as outer boundary.
  ppfTypes = {{0, ppft_Zero}, {9, ppft_BetweenSubDomains}, {11, ppft_Hole}, {12, ppft_Hole},
              {20, ppft_FractureLike}};
  const std::vector<double>& values = intersectionSchemes[0].vals.vals;
  for (std::size_t i = 0; i < values.size() && i < formulationData[0].points.size(); ++i) {
    SlicePoint& p = formulationData[0].points[i];
    // No simplex is processed, and a count of 0 would make finalize cut the range off at this
    // point.
    p.numProcessedSimplices = 1;
    makeFakeComputers(values[i], manager->fldPosMaps[mapIndex], p);
  }
}

// ---------------------------------------------------------------------------------------------------
// Slice files of the render entry

namespace {

// The print options' grid as the structured grid of the point location.
class SliceGrid : public PPStructuredGrid {
public:
  // Only a reference is kept, so the slice files must outlive the grid. Spacing and counts are
  // usable after setUpSliceFiles, which settles them.
  explicit SliceGrid(const SliceFiles& f) : f_(f) {}
  int coordinateCount() const override { return f_.options.spaceDim; }
  double origin(int a) const override { return f_.options.xyzMin[static_cast<std::size_t>(a)]; }
  double spacing(int a) const override { return f_.options.xyzDel[static_cast<std::size_t>(a)]; }
  int nodeCount(int a) const override { return f_.numPts[static_cast<std::size_t>(a)]; }

private:
  const SliceFiles& f_;
};

// Presents the probe points of the options to the point location. It keeps a reference only, and
// relies on setUpSliceFiles having padded each probe to the number of space axes.
class ProbeSet : public PPGridPointSet {
public:
  explicit ProbeSet(const SliceFiles& f) : f_(f) {}
  int numPoints() const override { return static_cast<int>(f_.probes.size()); }
  int coordinateCount() const override { return f_.options.spaceDim; }
  double coordinate(int p, int a) const override {
    return f_.probes[static_cast<std::size_t>(p)][static_cast<std::size_t>(a)];
  }

private:
  const SliceFiles& f_;
};

std::string numberName(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The header line of a tensor of a render or paraView record; none from order 3 on.
void writeTensorHeader(std::ostream& out, const vTensor<double>& t, int basisOrder) {
  // The first number is the order, the second the order of the basis, and the rest describe the
  // size. For order 2 a flag says whether the tensor is stored as symmetric, since that changes
  // how many component rows follow.
  const int order = t.getOrder();
  if (order == 0) {
    out << "0\t" << basisOrder << "\t1\n";
  } else if (order == 1) {
    out << "1\t" << basisOrder << "\t" << t.numComponents() << "\n";
  } else if (order == 2) {
    const int* d = t.data->dimensionEntries();
    out << "2\t" << basisOrder << (t.tensorType == tenSYM ? "\t1\t" : "\t0\t") << d[0] << "\t" << d[1]
        << "\n";
  }
}

}  // namespace

// A node on a face shared by several cells is found in each of them and has one sample per cell.
// Their mean becomes its value: samples of 2 and 4 give 3. The result is the number of samples,
// and 0 means that values was not touched because no cell holds the node.
int SliceGridNode::average() {
  if (samples.empty()) return 0;
  values = samples[0];
  const int n = static_cast<int>(samples.size());
  if (n > 1) {
    for (std::size_t t = 0; t < values.size(); ++t) {
      if (values[t].isEmpty()) continue;
      const int nc = values[t].numComponents();
      for (int c = 0; c < nc; ++c) {
        double sum = 0.0;
        for (const std::vector<vTensor<double>>& s : samples) sum += s[t][c];
        values[t][c] = sum / n;
      }
    }
  }
  return n;
}

// Picks the selected tensors out of an evaluated point, in the order of the selection's pairs of
// position and component type. That order is the column order of the printed files, so samples can
// be averaged entry by entry.
void selectTensors(const PP_PtData& point, const PP_CompTypes4FldPos& selection,
                   std::vector<vTensor<double>>& row) {
  row.resize(selection.posCtPairs.size());
  for (std::size_t k = 0; k < selection.posCtPairs.size(); ++k) {
    const std::pair<int, int>& pc = selection.posCtPairs[k];
    row[k] = point.rawTensorsAll[static_cast<std::size_t>(pc.first)][static_cast<std::size_t>(pc.second)];
  }
}

// The brief form is a bare tab-separated list for plotting and leaves out empty tensors. The long
// form writes the number of tensors and the size of each, and shows an empty one with size 0.
void printTensorList(std::ostream& out, const std::vector<vTensor<double>>& row, bool brief) {
  if (brief) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i].isEmpty()) continue;
      const int nc = row[i].numComponents();
      for (int c = 0; c < nc; ++c) {
        out << row[i][c];
        if (i + 1 < row.size() || c + 1 < nc) out << "\t";
      }
    }
    return;
  }
  out << "sz\t" << row.size();
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int nc = row[i].isEmpty() ? 0 : row[i].numComponents();
    out << "\t( tn " << i << " sz " << nc << " )";
    for (int c = 0; c < nc; ++c) out << "\t" << row[i][c];
  }
}

void printPointData(std::ostream& out, const PP_PtData& point) {
  auto list = [&out](const blitz::Array<double, 1>& a) {
    out << "{";
    for (int i = 0; i < a.extent(0); ++i) out << "\t" << a(i);
    out << "\t}";
  };
  out << "alpha\t";
  list(point.alpha);
  out << "\tX\t";
  list(point.X);
  out << "\tt\t" << point.t << "\n";
  // The number of tensors stands before them, so the non-empty ones are counted in a pass of their
  // own.
  int count = 0;
  for (const auto& slots : point.rawTensorsAll)
    for (const vTensor<double>& t : slots) count += t.isEmpty() ? 0 : 1;
  out << "numTensors\t" << count << "\n";
  int number = 0;
  for (std::size_t f = 0; f < point.rawTensorsAll.size(); ++f)
    for (std::size_t c = 0; c < point.rawTensorsAll[f].size(); ++c) {
      const vTensor<double>& t = point.rawTensorsAll[f][c];
      if (t.isEmpty()) continue;
      out << "overallTenNo\t" << number++ << "\tphyFldNo\t" << f << "\tcompTypeNo\t" << c << "\tten\t";
      const int nc = t.numComponents();
      if (nc > 1) out << "( sz: " << nc << " )\t";
      for (int k = 0; k < nc; ++k) out << (k > 0 ? "\t" : "") << t[k];
      out << "\n";
    }
}

std::string SliceFiles::fixedSpaceName(int i, int j, int k) const {
  return root + "_x_" + std::to_string(i) + "_y_" + std::to_string(j) + "_z_" + std::to_string(k) +
         ".txt";
}

std::string SliceFiles::fixedTimeName(int slice) const {
  return root + "_t_" + std::to_string(slice) + ".txt";
}

void SliceFiles::setUpSliceFiles(const std::vector<double>& dataCrdMin,
                                 const std::vector<double>& dataCrdMax, double) {
  {
    // Lists the slice values in one file, so that a reader can turn the slice numbers in the file
    // names into values.
    std::unique_ptr<std::ofstream> times = openOutput(root + ".times");
    *times << "{";
    for (double v : sliceValues) *times << "\t" << v;
    *times << "\t}";
  }
  SlicePrintOptions& o = options;
  if (o.spaceDim > 3)
    QB_FATAL("the slice print options give spaceDim " + std::to_string(o.spaceDim) +
             "; the grid has at most three axes\n");
  // Automatic limits replace the configured ones by those of the data. Axes for which the data
  // give no limit keep their old value.
  if (o.xyzMinAuto) {
    for (std::size_t a = 0; a < 3 && a < dataCrdMin.size(); ++a) o.xyzMin[a] = dataCrdMin[a];
    for (std::size_t a = 0; a < 3 && a < dataCrdMax.size(); ++a) o.xyzMax[a] = dataCrdMax[a];
  }
  // Cells that fill space and time have one dimension more than space. renderDataFile passes over
  // cells of another dimension.
  fullDim = o.spaceDim + 1;
  printGrid = o.print_xyz_fixedTime || o.print_xyz_fixedSpace;
  const std::size_t slices = sliceValues.size();
  numPts = {{1, 1, 1}};
  if (printGrid) {
    for (int a = 0; a < 3; ++a) {
      const std::size_t k = static_cast<std::size_t>(a);
      if (a < o.spaceDim) {
        const double L = o.xyzMax[k] - o.xyzMin[k];
        // Ten segments are the default. A point count gives one segment less; a spacing is rounded
        // to whole segments: a length of 1 with 0.3 gives 4 segments, a spacing of 0.25 and 5
        // points. If both are given, the count wins.
        int n = 10;
        if (o.numSegmentsGiven) n = o.xyz_numPts[k] - 1;
        else if (o.xyzDelGiven) n = static_cast<int>(std::ceil(L / o.xyzDel[k]));
        // Written as a negated comparison so that a length that is not a number is rejected too.
        if (n <= 0 || !(L > 0.0))
          QB_FATAL("the slice grid axis " + std::to_string(a) + " from " + numberName(o.xyzMin[k]) +
                   " to " + numberName(o.xyzMax[k]) + " has " + std::to_string(n) +
                   " segments; it needs a positive length and count\n");
        o.xyzDel[k] = L / n;
        numPts[k] = n + 1;
      } else {
        // Axes beyond the space dimension shrink to a single node at 0, so the triple loops below
        // work for one, two and three axes alike.
        o.xyzMin[k] = o.xyzMax[k] = o.xyzDel[k] = 0.0;
        numPts[k] = 1;
      }
      o.xyz_numPts[k] = numPts[k];
    }
    nodeCoordinates.clear();
    // The last axis runs fastest. The same position is later looked up with flatNode in both the
    // coordinates and the samples, so the two orders must agree.
    for (int i = 0; i < numPts[0]; ++i)
      for (int j = 0; j < numPts[1]; ++j)
        for (int k = 0; k < numPts[2]; ++k)
          nodeCoordinates.push_back({{o.xyzMin[0] + i * o.xyzDel[0], o.xyzMin[1] + j * o.xyzDel[1],
                                      o.xyzMin[2] + k * o.xyzDel[2]}});
    gridSamples.assign(slices, std::vector<SliceGridNode>(nodeCoordinates.size()));
  }
  probes = o.p_coords;
  o.num_p_coords = static_cast<int>(probes.size());
  if (probes.empty()) o.print_p_coords = false;
  probeNames.clear();
  if (o.print_p_coords) {
    for (std::size_t p = 0; p < probes.size(); ++p) {
      probeNames.push_back(root + "_p_" + std::to_string(p) + ".txt");
      // A probe with too few coordinates is filled up with zeros, since the point location reads
      // one coordinate per space axis.
      if (static_cast<int>(probes[p].size()) < o.spaceDim) probes[p].resize(static_cast<std::size_t>(o.spaceDim), 0.0);
    }
    probeSamples.assign(slices, std::vector<SliceGridNode>(probes.size()));
  }
  printCoefficients = o.b_print_slice_coef_Pavro || o.b_print_slice_coef_Paraview;
  paraView.clear();
  if (o.b_print_slice_coef_Paraview)
    for (std::size_t t = 0; t < slices; ++t)
      paraView.push_back(openOutput(root + "_t_" + std::to_string(t) + ".paraView"));
}

void SliceFiles::buildKey(const PP_CompTypes4FldPos& selection,
                          const std::vector<vTensor<double>>& row) {
  // The first evaluated row fixes the description of all columns, and later calls return at once.
  // Every row is thus assumed to have the same tensors in the same shapes.
  if (keyBuilt) return;
  keys.clear();
  starts.clear();
  numBaseTensors = selection.numEntries;
  int component = 0;
  std::size_t r = 0;
  for (std::size_t p = 0; p < selection.compTypes4Pos.size(); ++p) {
    const PP_CompTypes& entry = selection.compTypes4Pos[p];
    if (entry.compTypeNames.empty()) continue;
    std::vector<TensorKey> base;
    for (std::size_t k = 0; k < entry.compTypeNames.size() && r < row.size(); ++k, ++r) {
      TensorKey key;
      // A tensor without a label of its own is named after its component type.
      key.name = k < entry.labels.size() ? entry.labels[k] : entry.compTypeNames[k];
      key.start = component;
      const vTensor<double>& t = row[r];
      if (!t.isEmpty()) {
        key.count = t.numComponents();
        key.order = t.getOrder();
        key.type = static_cast<int>(t.tensorType);
        const int* d = t.data->dimensionEntries();
        for (int i = 0; i < key.order && i < 3; ++i) key.limits.push_back(d[i]);
      }
      // The first column of each tensor. For tensors of 1 and 3 components the starts are 0 and 1,
      // and the closing entry 4 added at the end makes the last size available as a difference
      // too.
      starts.push_back(component);
      component += key.count;
      base.push_back(key);
    }
    keys.push_back(base);
  }
  numTensors = static_cast<int>(starts.size());
  numComponents = component;
  starts.push_back(component);
  keyBuilt = true;
}

// Describes the columns of the printed values. It depends on buildKey; if no point was evaluated
// there are no keys, and only the line with the counts is written.
void SliceFiles::writeKey(const PP_CompTypes4FldPos&) {
  std::unique_ptr<std::ofstream> out = openOutput(root + ".key");
  *out << "sum_base_tensors\t" << numBaseTensors << "\tsum_tensors_diff_compTypes\t" << numTensors
       << "\tsum_components\t" << numComponents << "\n";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    *out << "tensor_base\t" << i << "\tnum_tensor_diff_compTypes\t" << keys[i].size() << "\n";
    for (const TensorKey& k : keys[i]) {
      *out << "\ttenName\t" << k.name << "( start = " << k.start << " , numComp = " << k.count
           << "\tcomponents" << "\t[ ";
      // Component indices from the tensor's own flat order, rebuilt for the shape.
      vTensor<double> shape;
      // An empty tensor is set up with the stored order, size and type and is asked for the
      // indices of each flat position, which for symmetric storage cannot be read off the position
      // alone. A scalar has no indices and prints an empty pair of brackets.
      if (k.order > 0) {
        if (k.order == 1) shape.setOrderDimType(1, k.limits[0], tenFULL);
        else shape.setOrderDimType(k.order, k.limits[0], static_cast<tTensorType>(k.type));
      }
      for (int c = 0; c < k.count; ++c) {
        *out << "(";
        if (k.order > 0 && !shape.isEmpty() && c < shape.numComponents()) {
          indexTriple idx = {{0, 0, 0}};
          shape.data->valueAtWithIndices(c, idx);
          for (int d = 0; d < k.order && d < 3; ++d) *out << " " << idx[static_cast<std::size_t>(d)];
        }
        *out << " ) ";
      }
      *out << " ]\t" << " , order = " << k.order << " , type = " << static_cast<tTensorType>(k.type)
           << " , lims =";
      for (int l : k.limits) *out << " " << l;
      *out << " )\n";
    }
  }
}

// Writes the slices from first up to but not including end, and releases their grid samples.
// Slices can be written in portions, provided they come in order and the first portion starts at
// 0.
void SliceFiles::writeSlices(const PP_CompTypes4FldPos& selection, int first, int end) {
  const bool brief = options.is_briefOutput;
  const int sd = options.spaceDim;
  if (printGrid) {
    // This pass averages the samples even when no file per slice is wanted, because the files per
    // node below print the averaged values without averaging again.
    for (int t = first; t < end; ++t) {
      std::vector<SliceGridNode>& nodes = gridSamples[static_cast<std::size_t>(t)];
      std::unique_ptr<std::ofstream> out;
      if (options.print_xyz_fixedTime) out = openOutput(fixedTimeName(t));
      for (int i = 0; i < numPts[0]; ++i)
        for (int j = 0; j < numPts[1]; ++j)
          for (int k = 0; k < numPts[2]; ++k) {
            const int n = flatNode(i, j, k);
            SliceGridNode& node = nodes[static_cast<std::size_t>(n)];
            // A node outside the mesh has no samples and gets no line, so a reader must use the
            // printed indices and not the line number.
            if (node.average() == 0) continue;
            buildKey(selection, node.values);
            if (!out) continue;
            const int idx[3] = {i, j, k};
            for (int a = 0; a < sd; ++a) *out << idx[a] << "\t";
            for (int a = 0; a < sd; ++a)
              *out << nodeCoordinates[static_cast<std::size_t>(n)][static_cast<std::size_t>(a)] << "\t";
            printTensorList(*out, node.values, brief);
            *out << "\n";
          }
    }
  }
  // The portion that starts at slice 0 creates the files afresh, and later portions append to
  // them.
  const std::ios_base::openmode mode = first == 0 ? std::ios_base::out : std::ios_base::app;
  if (printGrid && options.print_xyz_fixedSpace) {
    for (int i = 0; i < numPts[0]; ++i)
      for (int j = 0; j < numPts[1]; ++j)
        for (int k = 0; k < numPts[2]; ++k) {
          const std::string name = fixedSpaceName(i, j, k);
          std::ofstream out(name, mode);
          if (!out) QB_FATAL("cannot open the output file " + name + "\n");
          for (int t = first; t < end; ++t) {
            const SliceGridNode& node =
                gridSamples[static_cast<std::size_t>(t)][static_cast<std::size_t>(flatNode(i, j, k))];
            // Here the samples are tested directly; for a node without any, the pass above has
            // left values unset.
            if (node.samples.empty()) continue;
            out << t << "\t" << sliceValues[static_cast<std::size_t>(t)] << "\t";
            printTensorList(out, node.values, brief);
            out << "\n";
          }
        }
  }
  if (options.print_p_coords) {
    for (std::size_t p = 0; p < probes.size(); ++p) {
      std::ofstream out(probeNames[p], mode);
      if (!out) QB_FATAL("cannot open the output file " + probeNames[p] + "\n");
      for (int t = first; t < end; ++t) {
        SliceGridNode& node = probeSamples[static_cast<std::size_t>(t)][p];
        if (node.average() == 0) continue;
        buildKey(selection, node.values);
        out << t << "\t" << sliceValues[static_cast<std::size_t>(t)] << "\t";
        printTensorList(out, node.values, brief);
        out << "\n";
      }
    }
  }
  // The samples of the whole grid take the largest share of the memory and are no longer needed.
  // Afterwards these slices have no nodes, so nothing may be added to them or read from them.
  if (printGrid)
    for (int t = first; t < end; ++t) gridSamples[static_cast<std::size_t>(t)].clear();
  writeKey(selection);
}

// Writes all slices in one portion, for use after the whole data file has been read.
void SliceFiles::writeAll(const PP_CompTypes4FldPos& selection) {
  writeSlices(selection, 0, static_cast<int>(sliceValues.size()));
}

// Cuts a cell at each plane of the set's first scheme that it touches and prints the pieces;
// further schemes play no part in rendering. Needs setUpRender, which opens one stream per plane.
void OnePPSet::printCell(const SliceSimplex& simplex, int cellFlag) {
  if (intersectionSchemes.empty()) return;
  const IntersectionScheme& scheme = intersectionSchemes[0];
  int first = 0, last = -1;
  if (!scheme.planeIndexRange(simplex.vertices, first, last, -1)) return;
  SimplexPPManager& m = *manager;
  SliceFiles& files = m.sliceFiles;
  planes_.resize(1);
  for (int i = first; i <= last; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // The streams were opened for the planes of the first set, so another set with more planes
    // would run past their end.
    if (k >= m.renderStreams.size())
      QB_FATAL("the post-processing set " + std::to_string(index) + " prints at plane " +
               std::to_string(i) + ", the render entry has " + std::to_string(m.renderStreams.size()) +
               " render streams (the planes of the first set's first scheme)\n");
    planes_[0] = &scheme.intersectingPlanes[k];
    pieces_.clear();
    cutSimplexByPlanes(simplex, -1, planes_, pieces_, ignoreInIntersectPlaneCells);
    std::ostream* paraView = k < files.paraView.size() ? files.paraView[k].get() : nullptr;
    for (int j = 0; j < pieces_.size(); ++j)
      printPiece(j, pieces_[j], cellFlag, i, scheme.vals.vals[k], *m.renderStreams[k], paraView);
  }
}

// Prints one piece to the render and paraView streams and adds its values to the grid nodes and
// probes it contains. The streams receive it at once, whereas the samples are kept until
// neighbouring cells have added theirs.
void OnePPSet::printPiece(int, const SliceSimplex& piece, int cellFlag, int slice,
                          double sliceValue, std::ostream& render, std::ostream* paraView) {
  if (piece.degenerate) return;
  SimplexPPManager& m = *manager;
  SliceFiles& files = m.sliceFiles;
  const std::size_t raw = static_cast<std::size_t>(simplexRaw_index);
  if (raw >= m.selections.size())
    QB_FATAL("the post-processing set " + std::to_string(index) + " uses simplexRaw entry " +
             std::to_string(simplexRaw_index) + ", the configuration has " +
             std::to_string(m.selections.size()) + "\n");
  const PP_CompTypes4FldPos& selection = m.selections[raw];
  const SliceSimplex& source = piece.sourceSimplex();
  const PhyBasis& evaluation = m.simplexBases[static_cast<std::size_t>(source.dimension)]->basis;
  const int b = piece.dimension;
  const SlicePrintOptions& o = files.options;
  // For points given by X alone: their natural coordinates in the source simplex are needed before
  // the fields can be evaluated there.
  auto evaluateAt = [&](PP_PtData& pt) {
    source.xToAlpha(pt.X, pt.alphaTen);
    piece.evaluatePoint(pt, selection, evaluation, m.crdSize, m.timeIndex);
  };
  if (files.printCoefficients) {
    const SimplexBasis* B = b > 0 ? m.simplexBases[static_cast<std::size_t>(b)].get() : nullptr;
    // The nodal points of the piece's basis are enough to describe the fields on it. A point piece
    // has one node, its own vertex.
    const int nodal = b > 0 ? B->numNodalPts : 1;
    std::vector<std::vector<vTensor<double>>> rows(static_cast<std::size_t>(nodal));
    std::vector<PP_PtData> points(static_cast<std::size_t>(nodal));
    for (int q = 0; q < nodal; ++q) {
      PP_PtData& pt = points[static_cast<std::size_t>(q)];
      if (b > 0) {
        const std::vector<double>& a = B->nodalPts[static_cast<std::size_t>(q)];
        pt.alpha.resize(static_cast<int>(a.size()));
        for (std::size_t i = 0; i < a.size(); ++i) pt.alpha(static_cast<int>(i)) = a[i];
        piece.alphaToX(pt.alpha, pt.X);
      } else {
        const std::vector<double>& v = piece.vertices[0];
        pt.X.resize(static_cast<int>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i) pt.X(static_cast<int>(i)) = v[i];
        // The time is set to the slice value itself, so that rounding in the cut does not shift
        // the point off the slice.
        if (m.timeIndex >= 0 && m.timeIndex < pt.X.extent(0)) pt.X(m.timeIndex) = sliceValue;
      }
      evaluateAt(pt);
      selectTensors(pt, selection, rows[static_cast<std::size_t>(q)]);
      files.buildKey(selection, rows[static_cast<std::size_t>(q)]);
    }
    const std::vector<vTensor<double>>& row0 = rows[0];
    int components = 0, written = 0;
    for (const vTensor<double>& t : row0) {
      // Tensors above order 2 have no header form and are not printed. The counts written before
      // the data must leave them out under the same condition as the loops below.
      if (t.isEmpty() || t.getOrder() > 2) continue;
      components += t.numComponents();
      ++written;
    }
    const int p = b > 0 ? B->basisOrder : 0;
    const bool extra = o.b_print_slice_coef_ParaviewDebugExtraInfo;
    const std::vector<std::vector<double>>& vertices = piece.vertices;
    if (o.b_print_slice_coef_Paraview && paraView != nullptr) {
      std::ostream& out = *paraView;
      out << source.id << "\t";
      if (extra) out << "CellDim\t" << b << "\t" << "\tcrdDim" << "\t" << piece.crdCount << "\t";
      // This record carries the cell's flag as read from the data file, whereas the render record
      // below carries the one after mapFlag.
      out << source.ownFacetFlag << "\n";
      for (const std::vector<double>& v : vertices) {
        for (double x : v) out << x << "\t";
        if (extra) out << "-3";
        out << "\n";
      }
      if (extra) out << written << "\n";
      out << components << "\n";
      for (std::size_t t = 0; t < row0.size(); ++t) {
        if (row0[t].isEmpty() || row0[t].getOrder() > 2) continue;
        if (extra) writeTensorHeader(out, row0[t], p);
        for (int c = 0; c < row0[t].numComponents(); ++c) {
          // This format takes the values at the nodal points, one row per component.
          for (int q = 0; q < nodal; ++q) out << rows[static_cast<std::size_t>(q)][t][c] << "\t";
          out << "\n";
        }
      }
      if (extra)
        for (const PP_PtData& pt : points) {
          printPointData(out, pt);
          out << "\n";
        }
    }
    if (o.b_print_slice_coef_Pavro) {
      render << source.id << "\t" << b << "\t" << cellFlag << "\n";
      for (const std::vector<double>& v : vertices) {
        for (double x : v) render << x << "\t";
        render << "-3\n";
      }
      render << written << "\n";
      for (std::size_t t = 0; t < row0.size(); ++t) {
        if (row0[t].isEmpty() || row0[t].getOrder() > 2) continue;
        writeTensorHeader(render, row0[t], p);
        for (int c = 0; c < row0[t].numComponents(); ++c) {
          const int nb = b > 0 ? B->nodal2Coefficients.extent(0) : 1;
          for (int f = 0; f < nb; ++f) {
            double coefficient = 0.0;
            if (b > 0) {
              // The render format takes basis coefficients: the matrix turns the values at the
              // nodal points into coefficient f. For a point piece the single value is the
              // coefficient.
              for (int q = 0; q < nodal; ++q)
                coefficient += B->nodal2Coefficients(f, q) * rows[static_cast<std::size_t>(q)][t][c];
            } else {
              coefficient = rows[0][t][c];
            }
            render << coefficient << "\t";
          }
          render << "\n";
        }
      }
    }
  }
  std::vector<PP_PtData> located;
  if (files.printGrid) {
    SliceGrid grid(files);
    piece.locateStructuredGridPoints(grid, located, sliceValue);
    for (PP_PtData& pt : located) {
      // The point location has already filled the natural coordinates in the source, so no
      // conversion is needed here.
      piece.evaluatePoint(pt, selection, evaluation, m.crdSize, m.timeIndex);
      const std::array<int, 3>& g = pt.locationIndices;
      SliceGridNode& node = files.gridSamples[static_cast<std::size_t>(slice)]
                                             [static_cast<std::size_t>(files.flatNode(g[0], g[1], g[2]))];
      // The sample is added and not assigned, because a neighbouring cell may hold the same node.
      // The average is taken when the slice is written.
      node.samples.emplace_back();
      selectTensors(pt, selection, node.samples.back());
    }
  }
  if (o.print_p_coords) {
    // The location appends to the list, so grid nodes left in it would be taken for probes.
    located.clear();
    ProbeSet probes(files);
    piece.locateGridPoints(probes, located, sliceValue);
    for (PP_PtData& pt : located) {
      piece.evaluatePoint(pt, selection, evaluation, m.crdSize, m.timeIndex);
      SliceGridNode& node = files.probeSamples[static_cast<std::size_t>(slice)]
                                              [static_cast<std::size_t>(pt.locationIndices[0])];
      node.samples.emplace_back();
      selectTensors(pt, selection, node.samples.back());
    }
  }
}

// Prepares rendering on top of the common set-up, which must come first because it computes the
// plane values used as slices. The planes of the first set's first scheme define the slices for
// all sets.
void SimplexPPManager::setUpRender() {
  setUp();
  if (sets.empty() || sets[0].intersectionSchemes.empty())
    QB_FATAL("the render entry needs a post-processing set with an intersection scheme\n");
  const IntersectionScheme& scheme = sets[0].intersectionSchemes[0];
  sliceFiles.root = dataFileNameWOExt;
  sliceFiles.sliceValues = scheme.vals.vals;
  // If not given, space has one dimension less than the data, the remaining coordinate being time.
  if (sliceFiles.options.spaceDim < 0) sliceFiles.options.spaceDim = maxDimension - 1;
  sliceFiles.setUpSliceFiles(dataCrdMin, dataCrdMax, dataEndTime);
  renderStreams.clear();
  // The render records are read back as data: every number with 17 digits.
  for (std::size_t k = 0; k < scheme.vals.vals.size(); ++k) {
    renderStreams.push_back(openOutput(dataFileNameWOExt + std::to_string(k) + ".render"));
    renderStreams.back()->precision(17);
  }
}

// Reads the cells one by one into the same object and prints them with each set. It holds one cell
// at a time, but grid and probe samples grow with the number of cells that contain them.
void SimplexPPManager::renderDataFile() {
  std::ifstream in(dataFileName);
  if (!in) {
    console() << "dataFileName\t" << dataFileName << "\n";
    QB_FATAL("Invalid file");
  }
  SliceSimplex simplex;
  int count = 0;
  while (simplex.readWithBlocks(in, crdSize, basisPolynomialOrders, basisSizes, 1)) {
    if (count % 10000 == 0) console() << count << "\n";
    ++count;
    // Cells of lower dimension, such as facets, would print the same places again and are passed
    // over.
    if (simplex.dimension != sliceFiles.fullDim) continue;
    for (OnePPSet& set : sets) set.printCell(simplex, set.mapFlag(simplex.ownFacetFlag));
  }
}

// ---------------------------------------------------------------------------------------------------
// Runs

void SimplexPPManager::integrateDataFile() {
  // The built-in data set fills the points directly and reads no file.
  if (fakeTestNo >= 0) {
    for (OnePPSet& set : sets) set.makeFakeData(fakeTestNo);
    return;
  }
  std::ifstream in(dataFileName);
  if (!in) {
    console() << "dataFileName\t" << dataFileName << "\n";
    QB_FATAL("Invalid file");
  }
  SliceSimplex simplex;
  while (simplex.readWithBlocks(in, crdSize, basisPolynomialOrders, basisSizes, 1)) {
    // The dimension is checked before it is used to index basisSizes, which ends at maxDimension.
    if (simplex.dimension > maxDimension)
      QB_FATAL("simplex " + std::to_string(simplex.id) + " has dimension " +
               std::to_string(simplex.dimension) + ", above maxDimension " +
               std::to_string(maxDimension) + "\n");
    const int size = basisSizes[static_cast<std::size_t>(simplex.dimension)];
    for (std::size_t k = 0; k < simplex.fields.blocks.size(); ++k) {
      const VisFieldTensor& b = simplex.fields.blocks[k];
      // Each row holds one coefficient per basis function. A different length means that the file
      // was written with another order, and it is stopped here before the evaluation combines
      // wrong coefficients.
      for (const std::vector<double>& row : b.rows)
        if (static_cast<int>(row.size()) != size)
          QB_FATAL("simplex " + std::to_string(simplex.id) + ": field block " + std::to_string(k) +
                   " has " + std::to_string(row.size()) +
                   " values per entry, the basis of its dimension has " + std::to_string(size) +
                   "\n");
    }
    for (OnePPSet& set : sets) set.integrateCell(simplex);
  }
}

namespace {

// The manager of a configuration file, read; the tensor maps are reset for its fields.
std::unique_ptr<SimplexPPManager> readManager(const std::string& configName) {
  std::unique_ptr<SimplexPPManager> manager(new SimplexPPManager());
  std::ifstream in(configName);
  if (!in) {
    console() << "configName\t" << configName << "\n";
    QB_FATAL("Cannot open config file");
  }
  in >> *manager;
  resetPPTensorMaps();
  return manager;
}

} // namespace

// Runs the integration from configuration to result files. Analysis starts only after the last
// simplex, since any simplex may still add to any slice point.
void runSimplexPPAnalysis(const std::string& configName) {
  const std::unique_ptr<SimplexPPManager> manager = readManager(configName);
  manager->setUp();
  manager->integrateDataFile();
  console() << "\nReading simplices finished ...\n";
  for (std::size_t i = 0; i < manager->sets.size(); ++i) {
    console() << "Analyzing integrals over simplices and outputting results for set\t\t[" << i
              << "]\n";
    manager->sets[i].analyze();
  }
}

// Runs the slice output. Pieces reach the render streams while the data file is read; grid, probe
// and key files follow at the end, with the columns described by the first selection.
void runSimplexPPRender(const std::string& configName) {
  const std::unique_ptr<SimplexPPManager> manager = readManager(configName);
  manager->setUpRender();
  manager->renderDataFile();
  if (manager->selections.empty()) QB_FATAL("the render entry needs a field selection (simplexRaw)\n");
  manager->sliceFiles.writeAll(manager->selections[0]);
}

}  // namespace qb
