/*
 * Implements several largely independent helpers of the solver. FEMTerm pairs a weight with a
 * field, and FemAsbmlyInst spreads such terms from base lists over one interior list and the facet
 * lists, remembering how far it has got. PointSequence makes or takes a row of points and keeps
 * its smallest spacing. KeyedOutputStreamCache opens a group of files for each integer key and
 * keeps them open until it is destroyed; the output kinds must be registered before keys are
 * opened. The remaining parts read small label-and-value settings and look after the
 * finite-difference report and the adaptivity logs.
 */
#include "config/phyauxiliaryclasses.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

// Leaves index as it was, unlike the overloads that take i0. The numbers are cast to the enums
// unchecked, so the caller must pass valid ones.
void PhyFldCComponent::set(int e_IndexIn, int phyFIn, int cTIn) {
  e_Index = e_IndexIn;
  phyF = static_cast<qb::phyF>(phyFIn);
  cT = static_cast<compT>(cTIn);
}

void PhyFldCComponent::set(int e_IndexIn, int phyFIn, int cTIn, int i0) {
  set(e_IndexIn, phyFIn, cTIn, i0, 0, 0);
}

void PhyFldCComponent::set(int e_IndexIn, int phyFIn, int cTIn, int i0, int i1) {
  set(e_IndexIn, phyFIn, cTIn, i0, i1, 0);
}

// The shorter overloads end here with 0 for the positions not given, so index is replaced as a
// whole: i0 = 2 alone gives {2, 0, 0}.
void PhyFldCComponent::set(int e_IndexIn, int phyFIn, int cTIn, int i0, int i1, int i2) {
  set(e_IndexIn, phyFIn, cTIn);
  index = {{i0, i1, i2}};
}

std::ostream& operator<<(std::ostream& out, const PhyFldCComponent& component) {
  return out << "pfC\t" << component.key() << "\tindex\t" << component.index[0] << "\t"
             << component.index[1] << "\t" << component.index[2] << "\te_Index\t"
             << component.e_Index;
}

namespace {
using SlotPairs = std::array<std::array<int, 2>, PhyFldCTable::numSlots>;

// A pair is {phyF, cT} and its place in the list is the slot number, so reordering the lists below
// changes what a slot means.
void fillSlots(std::array<PhyFldC, PhyFldCTable::numSlots>& slots, const SlotPairs& pairs) {
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = PhyFldC(pairs[i][0], pairs[i][1]);
}
} // namespace

// The first twelve slots take the field f with differing components; the last three have the field
// -1 whatever f is. With f = 2, slot 3 becomes (2, 8).
void PhyFldCTable::setDefaults(int f) {
  fillSlots(slots, {{{f, 0}, {f, 1}, {f, 6}, {f, 8}, {f, 11}, {f, 14}, {f, 15}, {f, 27}, {f, 9},
                     {f, 12}, {f, 3}, {f, 36}, {-1, 0}, {-1, 7}, {-1, 0}}});
}

// Overwrites the same slots with fixed fields. Slots 0 to 4 hold component 0 of fields 1 to 5 and
// slots 5 to 9 hold component 14 of the same fields, so slot i + 5 belongs to slot i.
void PhyFldCTable::setSLDefaults() {
  fillSlots(slots, {{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {1, 14}, {2, 14}, {3, 14}, {4, 14},
                     {5, 14}, {2, 1}, {3, 1}, {8, 0}, {8, 7}, {19, 0}}});
}

// Goes through set, so a constructed term meets the same check as a reused one.
FEMTerm::FEMTerm(int weightPhyF, int weightCT, int fieldPhyF, int fieldCT, fCrdSys crdSysIn,
                 bool fieldOnlyFunctionOfOwningElementIn, double termConstantFactorIn,
                 bool hasConstantFactorIn, bool StarSource_ValIn, qb::wfProductT wfProductTIn,
                 int e_IndexFieldIn) {
  set(weightPhyF, weightCT, fieldPhyF, fieldCT, crdSysIn, fieldOnlyFunctionOfOwningElementIn,
      termConstantFactorIn, hasConstantFactorIn, StarSource_ValIn, wfProductTIn, e_IndexFieldIn);
}

// Does not touch star: a term that is set again keeps its old star until the caller assigns a new
// one.
void FEMTerm::set(int weightPhyF, int weightCT, int fieldPhyF, int fieldCT, fCrdSys crdSysIn,
                  bool fieldOnlyFunctionOfOwningElementIn, double termConstantFactorIn,
                  bool hasConstantFactorIn, bool StarSource_ValIn, qb::wfProductT wfProductTIn,
                  int e_IndexFieldIn) {
  weight = PhyFldC(weightPhyF, weightCT);
  field = PhyFldC(fieldPhyF, fieldCT);
  crdSys = crdSysIn;
  fieldOnlyFunctionOfOwningElement = fieldOnlyFunctionOfOwningElementIn;
  termConstantFactor = termConstantFactorIn;
  hasConstantFactor = hasConstantFactorIn;
  StarSource_Val = StarSource_ValIn;
  wfProductT = wfProductTIn;
  // A field that is not confined to the owning element must say where it comes from, by an index
  // from 0 up or by -4. With the flag true, an index of another value passes too.
  e_IndexField = e_IndexFieldIn;
  // -4 is the element itself.
  if (!fieldOnlyFunctionOfOwningElement && e_IndexField < 0 && e_IndexField != -4)
    QB_FATAL("((fieldOnlyFunctionOfOwningElementIn == false) && (e_IndexField < 0) && "
             "(e_IndexField != eItself))!\n");
}

// Ends in a tab without a line end; the list writer below adds the line end after each term.
std::ostream& operator<<(std::ostream& out, const FEMTerm& term) {
  out << "field\t" << term.field << std::endl;
  out << "weight\t" << term.weight << std::endl;
  out << "star\t" << term.star << std::endl;
  out << "wfProductT\t" << term.wfProductT << "\t";
  out << "StarSource_Val\t" << (term.StarSource_Val ? 1 : 0) << "\t";
  out << "crdSys\t" << term.crdSys << "\t";
  out << "termConstantFactor\t" << term.termConstantFactor << "\n";
  out << "hasConstantFactor\t" << (term.hasConstantFactor ? 1 : 0) << "\t";
  out << "e_IndexField\t" << term.e_IndexField << "\t";
  out << "fieldOnlyFunctionOfOwningElement\t" << (term.fieldOnlyFunctionOfOwningElement ? 1 : 0)
      << "\t";
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::vector<FEMTerm>& terms) {
  out << "\nsz\t" << terms.size() << std::endl;
  for (const FEMTerm& term : terms) out << term << std::endl;
  return out;
}

namespace {

// The star value is the field's own value: such a term has nothing to add on an outflow facet.
bool starIsOwnValue(const FEMTerm& term) {
  if (!term.StarSource_Val || !isStarCompT(term.star.cT)) return false;
  // Compares the component kinds only; the phyF of star and field plays no part.
  return starCompT2BaseOrNone(term.star.cT) == term.field.cT;
}

// Changes only the copy in the list. A star component of the field stays as it is here, whereas
// appendOutflow replaces it by its base.
void appendInflow(const FEMTerm& term, fCrdSys crdSys, std::vector<FEMTerm>& list) {
  list.push_back(term);
  list.back().crdSys = crdSys;
  list.back().fieldOnlyFunctionOfOwningElement = true;
}

void appendOutflow(const FEMTerm& term, fCrdSys crdSys, std::vector<FEMTerm>& list) {
  // Tested on the term as given, before its field is changed. Because terms can drop out here,
  // positions in an outflow list need not match those in the base list or in the other facet
  // lists.
  if (starIsOwnValue(term)) return;
  list.push_back(term);
  FEMTerm& copy = list.back();
  if (isStarCompT(copy.field.cT)) copy.field.cT = starCompT2BaseOrNone(copy.field.cT);
  copy.crdSys = crdSys;
  copy.fieldOnlyFunctionOfOwningElement = true;
}

void appendShared(const FEMTerm& term, fCrdSys crdSys, std::vector<FEMTerm>& list) {
  list.push_back(term);
  FEMTerm& copy = list.back();
  // The field stays confined to its own element only when the term uses neither a star source nor
  // a star component.
  copy.fieldOnlyFunctionOfOwningElement = !copy.StarSource_Val && !isStarCompT(copy.field.cT);
  copy.crdSys = crdSys;
}

using Append = void (*)(const FEMTerm&, fCrdSys, std::vector<FEMTerm>&);

// Starts at the first term not yet handed out: with 3 base terms and processed = 2, only base[2]
// is appended. The two vectors must be different objects, since growing the list could move the
// terms being read.
void appendNew(const std::vector<FEMTerm>& base, int processed, fCrdSys crdSys,
               std::vector<FEMTerm>& list, Append append) {
  for (std::size_t i = static_cast<std::size_t>(processed); i < base.size(); ++i)
    append(base[i], crdSys, list);
}

int sizeOf(const std::vector<FEMTerm>& list) { return static_cast<int>(list.size()); }

// The facet lists with their counts, in the order they are written.
struct FacetListMembers {
  const char* countName;
  // Pointers to members, so one table serves each FemAsbmlyInst; the value is reached with
  // inst.*count.
  int FemAsbmlyInst::*count;
  const char* listName;
  std::vector<FEMTerm> FemAsbmlyInst::*list;
};

// Makes the printed names and the members from the same two words, so a label cannot drift from
// its list.
#define QB_FACET_LIST(side, place)                                                                 \
  {"num_weightField_Assembly_Facet_" #side "_" #place,                                             \
   &FemAsbmlyInst::num_weightField_Assembly_Facet_##side##_##place,                                \
   "weightField_Assembly_Facet_" #side "_" #place,                                                 \
   &FemAsbmlyInst::weightField_Assembly_Facet_##side##_##place}

// Drives both the recount in distributeBase and the printing. A facet list left out of this table
// would keep a stale count and not be printed.
const FacetListMembers kFacetLists[] = {
    QB_FACET_LIST(sdx, inflowT),   QB_FACET_LIST(sdt, inflowT),   QB_FACET_LIST(sdx, outflowT),
    QB_FACET_LIST(sdt, outflowT),  QB_FACET_LIST(sdx, interiorT), QB_FACET_LIST(sdt, interiorT),
    QB_FACET_LIST(sdx, boundaryT), QB_FACET_LIST(sdt, boundaryT)};

#undef QB_FACET_LIST

} // namespace

// Works step by step: a call takes only the base terms added since the last one. New terms must
// therefore go to the end of a base list, and a later change to a term already distributed is not
// carried over.
void FemAsbmlyInst::distributeBase(fCrdSys interiorCrdSys, const std::vector<fCrdSys>& facetCrdSys,
                                   bool interiorFlag) {
  // Entry 0 is not used here; entries 1 to 4 are the frames for inflow, outflow, interior and
  // boundary facets, hence the size of at least 5.
  QB_CHECK(facetCrdSys.size() >= 5, "the facet frames list has " +
                                        std::to_string(facetCrdSys.size()) +
                                        " entries; the four facet types need entries 1 to 4\n");
  // A negative mark would become a huge index in the cast to std::size_t, and a mark beyond its
  // list, as after clearing a base list alone, would let new terms be skipped.
  QB_CHECK(numInteriorBaseProcessed >= 0 &&
               numInteriorBaseProcessed <= sizeOf(weightField_Assembly_InteriorBase_Omega) &&
               numFacetBase_dx_Processed >= 0 &&
               numFacetBase_dx_Processed <= sizeOf(weightField_Assembly_FacetBase_sdx) &&
               numFacetBase_dt_Processed >= 0 &&
               numFacetBase_dt_Processed <= sizeOf(weightField_Assembly_FacetBase_sdt),
           "more base terms counted as distributed than there are\n");
  const std::vector<FEMTerm>& interiorBase = weightField_Assembly_InteriorBase_Omega;
  const std::vector<FEMTerm>& sdx = weightField_Assembly_FacetBase_sdx;
  const std::vector<FEMTerm>& sdt = weightField_Assembly_FacetBase_sdt;
  // The marks as they stood before this call; the appends below all need these same starting
  // points.
  const int dx = numFacetBase_dx_Processed, dt = numFacetBase_dt_Processed;

  for (std::size_t i = static_cast<std::size_t>(numInteriorBaseProcessed); i < interiorBase.size();
       ++i) {
    weightField_Assembly_Interor_Omega.push_back(interiorBase[i]);
    // Changes the copy just appended, so the base term keeps its own frame and flag.
    weightField_Assembly_Interor_Omega.back().crdSys = interiorCrdSys;
    weightField_Assembly_Interor_Omega.back().fieldOnlyFunctionOfOwningElement = interiorFlag;
  }
  appendNew(sdt, dt, facetCrdSys[1], weightField_Assembly_Facet_sdt_inflowT, appendInflow);
  appendNew(sdx, dx, facetCrdSys[1], weightField_Assembly_Facet_sdx_inflowT, appendInflow);
  appendNew(sdt, dt, facetCrdSys[2], weightField_Assembly_Facet_sdt_outflowT, appendOutflow);
  appendNew(sdx, dx, facetCrdSys[2], weightField_Assembly_Facet_sdx_outflowT, appendOutflow);
  appendNew(sdt, dt, facetCrdSys[3], weightField_Assembly_Facet_sdt_interiorT, appendShared);
  appendNew(sdx, dx, facetCrdSys[3], weightField_Assembly_Facet_sdx_interiorT, appendShared);
  // The boundary lists get terms from the sdx base only, so an sdx term can reach four facet lists
  // and an sdt term three.
  appendNew(sdx, dx, facetCrdSys[4], weightField_Assembly_Facet_sdx_boundaryT, appendShared);

  // The marks move only after the last append, because one base list feeds several facet lists.
  numInteriorBaseProcessed = sizeOf(interiorBase);
  numFacetBase_dx_Processed = sizeOf(sdx);
  numFacetBase_dt_Processed = sizeOf(sdt);
  // Counts are taken from the finished lists, not from the base sizes, as outflow terms may have
  // been dropped.
  for (const FacetListMembers& facet : kFacetLists) this->*facet.count = sizeOf(this->*facet.list);
  num_weightField_Assembly_Interor_Omega = sizeOf(weightField_Assembly_Interor_Omega);
}

std::ostream& operator<<(std::ostream& out, const FemAsbmlyInst& inst) {
  out << "numInteriorBaseProcessed\t" << inst.numInteriorBaseProcessed << "\n";
  out << "weightField_Assembly_InteriorBase_Omega\n" << inst.weightField_Assembly_InteriorBase_Omega
      << "\n";
  out << "numFacetBase_dx_Processed\t" << inst.numFacetBase_dx_Processed << "\n";
  out << "weightField_Assembly_FacetBase_sdx\n" << inst.weightField_Assembly_FacetBase_sdx << "\n";
  out << "numFacetBase_dt_Processed\t" << inst.numFacetBase_dt_Processed << "\n";
  out << "weightField_Assembly_FacetBase_sdt\n" << inst.weightField_Assembly_FacetBase_sdt << "\n";
  out << "weightField_Diffusion_Interior_Omega\n" << inst.weightField_Diffusion_Interior_Omega
      << "\n";
  out << "======================FacetAssemblies\n";
  for (const FacetListMembers& facet : kFacetLists) {
    out << facet.countName << "\n" << inst.*facet.count << "\n";
    out << facet.listName << "\n" << inst.*facet.list << "\n";
  }
  out << "num_weightField_Assembly_Interor_Omega\n" << inst.num_weightField_Assembly_Interor_Omega
      << "\n";
  out << "weightField_Assembly_Interor_Omega\n" << inst.weightField_Assembly_Interor_Omega << "\n";
  return out;
}

// A positive step is the spacing; a step of zero or below gives the number of intervals as its
// magnitude. From 0 to 1, step 0.3 yields 0, 0.3, 0.6 and 0.9, without the end point, while step
// -4 yields five points 0.25 apart.
int PointSequence::makeUniform(double start, double end, double& step) {
  int count = 0;
  if (step > 0.0) {
    minSpacing = step;
    // The 1e-6 keeps an end point that rounding would lose: 0.3 / 0.1 comes out just under 3 in
    // doubles, and still gives 4 points.
    count = static_cast<int>(std::floor((end - start) / step + 1e-6)) + 1;
  } else {
    const int intervals = static_cast<int>(std::floor(1e-6 - step));
    // A zero step asks for no interval: the sequence is the start point alone.
    minSpacing = intervals > 0 ? (end - start) / intervals : 0.0;
    step = minSpacing;
    count = intervals + 1;
  }
  // An end before the start gives no points: start 5, end 0 and step 1 make the count -4, which
  // becomes 0.
  if (count < 0) count = 0;
  points.resize(static_cast<std::size_t>(count));
  // Computed from the index rather than by repeated addition, so rounding errors do not pile up
  // along the sequence.
  for (int i = 0; i < count; ++i) points[static_cast<std::size_t>(i)] = start + i * minSpacing;
  // Hands the real spacing back. A caller who asked for intervals with -4 now holds a positive
  // step, which a second call would take as a spacing.
  step = minSpacing;
  return count;
}

void PointSequence::setPoints(const std::vector<double>& pointsIn) {
  points = pointsIn;
  updateMinSpacing();
}

// Looks at neighbours only and takes absolute differences, so a falling sequence works as well,
// and two equal neighbours give 0. An empty sequence keeps the former spacing.
void PointSequence::updateMinSpacing() {
  if (points.empty()) return;
  if (points.size() == 1) {
    // A single point has no neighbour, so its distance from zero stands in: the point -3 gives 3.
    minSpacing = std::fabs(points[0]);
    return;
  }
  minSpacing = std::fabs(points[1] - points[0]);
  for (std::size_t i = 2; i < points.size(); ++i)
    minSpacing = std::min(minSpacing, std::fabs(points[i] - points[i - 1]));
}

KeyedOutputStreamCache::~KeyedOutputStreamCache() {
  for (auto& entry : streams) {
    const std::vector<int>& key = entry.first;
    // The long log exists only once an output kind has been registered.
    if (longLog) {
      *longLog << "DestructorDelSz\t" << key.size();
      for (int k : key) *longLog << "\t" << k;
      // A key without a use count reports 0 (and gets one, as a lookup of the map does).
      *longLog << "\tCntr\t" << useCounts[key] << "\n" << "\n";
      // Flushed before the files are closed, so the line is already handed over if closing them
      // goes wrong.
      longLog->flush();
    }
    // Deleting a stream closes its file; the key's files close before the next key is logged.
    for (std::unique_ptr<std::ofstream>& stream : entry.second) stream.reset();
  }
}

namespace {

// A result or log file that cannot be opened would lose its data silently.
template <typename Stream>
std::unique_ptr<Stream> openOrStop(const std::string& name, std::ios::openmode mode,
                                   const char* what) {
  auto stream = std::make_unique<Stream>(name, mode);
  if (!stream->is_open())
    QB_FATAL(std::string("cannot open the ") + what + " \"" + name + "\"\n");
  return stream;
}

// Plain whitespace-separated word; "" at the end of the input.
std::string readPlainWord(std::istream& in) {
  std::string word;
  in >> word;
  return word;
}

bool startsWith(const std::string& word, const std::string& prefix) {
  // compare stops at the end of a shorter word, so a word shorter than the prefix, or an empty
  // one, simply does not match.
  return word.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void KeyedOutputStreamCache::registerOutput(const std::string& baseName,
                                            const std::string& extension, bool append,
                                            int index) {
  // The first registration also names the two logs: base name "out" gives out.log and
  // out__long.log. Later calls leave them alone.
  if (baseNames.empty()) {
    log = openOrStop<std::ofstream>(baseName + ".log", std::ios::out | std::ios::trunc,
                                    "output log");
    longLog = openOrStop<std::ofstream>(baseName + "__long.log", std::ios::out | std::ios::trunc,
                                        "output log");
  }
  const int count = static_cast<int>(baseNames.size());
  // A negative index means the next free place; a given index may replace an earlier kind or lie
  // beyond the end.
  if (index < 0) index = count;
  checkInputCount(index, "the keyed output list", "kinds");
  if (index >= count) {
    // The three lists run in parallel and must keep one length. Registering index 2 first fills
    // places 0 and 1 with placeholders, which stay until those kinds are registered.
    baseNames.resize(index + 1, "none");
    extensions.resize(index + 1, "txt");
    appendFlags.resize(index + 1, false);
  }
  baseNames[index] = baseName;
  extensions[index] = extension;
  appendFlags[index] = append;
}

// Returns true when the files were opened by this call and false when the key was known. The
// pointers stand in the order of the kinds and belong to the cache, so callers must not delete
// them or use them after it is gone. Kinds registered after a key was opened are not added to that
// key.
bool KeyedOutputStreamCache::getOrOpen(const std::vector<int>& key,
                                       std::vector<std::ofstream*>& streamsOut) {
  streamsOut.clear();
  const auto found = streams.find(key);
  if (found != streams.end()) {
    for (const std::unique_ptr<std::ofstream>& stream : found->second) streamsOut.push_back(stream.get());
    ++useCounts[key];
    return false;
  }
  std::string suffix;
  // The key {3, 12} gives "_3_12", so base name "out" with extension "txt" becomes out_3_12.txt.
  // An empty key adds nothing to the name.
  for (int k : key) suffix += "_" + std::to_string(k);
  std::vector<std::unique_ptr<std::ofstream>> opened;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < baseNames.size(); ++i) {
    const std::string name = baseNames[i] + suffix + "." + extensions[i];
    // Both paths are normalised as text, so "./a.txt" and "a.txt" count as the same file without
    // asking the disk.
    if (!rewrittenAtEnd.empty() && std::filesystem::path(name).lexically_normal() ==
                                       std::filesystem::path(rewrittenAtEnd).lexically_normal()) {
      // The null keeps later streams at the position of their kind; callers must therefore test a
      // pointer before writing.
      opened.push_back(nullptr);
      names.push_back(name);
      continue;
    }
    std::ios::openmode mode = std::ios::out | (appendFlags[i] ? std::ios::app : std::ios::trunc);
    // Keeps line-end translation, which some platforms do in text mode, out of binary data.
    if (extensions[i] == "bin") mode |= std::ios::binary;
    opened.push_back(openOrStop<std::ofstream>(name, mode, "keyed output file"));
    names.push_back(name);
  }
  for (const std::unique_ptr<std::ofstream>& stream : opened) streamsOut.push_back(stream.get());
  // Moving the vector moves only the owning pointers, not the streams, so the addresses just given
  // out stay valid.
  streams[key] = std::move(opened);
  fileNames[key] = std::move(names);
  useCounts[key] = 1;
  return true;
}

void KeyedOutputStreamCache::logKey(int index, double value) {
  QB_CHECK(log != nullptr, "the keyed output log is written before any output kind is registered");
  *log << "sz\t1\tinds\t" << index << "\tvals\t" << value << "\n";
  // Flushed line by line, so the entries survive if the run stops later.
  log->flush();
}

namespace {

// A relative name: removal and opening both act in the working directory of that moment.
const char* const kFDCheckReport = "FDcheck.txt";

} // namespace

FDCheckSettings::FDCheckSettings() {
  // Only a plain file is removed: whatever else has the name makes the first write stop.
  std::error_code ec;
  // symlink_status looks at the name itself, so a link is not taken for a plain file. The
  // error_code forms report a missing file without throwing.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(kFDCheckReport, ec)))
    std::filesystem::remove(kFDCheckReport, ec);
}

std::ostream& FDCheckSettings::fdOut() {
  // The report is created by the first call that wants to write; later calls return the same open
  // stream, so the text adds up.
  if (!m_report.is_open()) {
    m_report.clear();
    m_report.open(kFDCheckReport, std::ios::out | std::ios::trunc);
    if (!m_report.is_open())
      QB_FATAL("cannot open the finite-difference check report \"FDcheck.txt\"\n");
  }
  return m_report;
}

// Does not open the report, so a run that wrote no check creates no file here.
void FDCheckSettings::flushReport() {
  if (m_report.is_open()) m_report.flush();
}

// Expects value, label, value, label, number, as in "0.1 a 0.2 b 1". The labels are read only to
// step over them, and their wording is not checked.
void readFDCheckSettings(std::istream& in, FDCheckSettings& settings) {
  settings.fdVar = readValueOrFatal<double>(in);
  readPlainWord(in);
  settings.fdVar2 = readValueOrFatal<double>(in);
  readPlainWord(in);
  // Read as a plain int so that the range can be checked before the cast to the enum.
  const int comp = readValueOrFatal<int>(in);
  if (comp < doLin || comp > doLNL)
    QB_FATAL("the finite-difference check part " + std::to_string(comp) + " is not 0, 1 or 2\n");
  settings.compT = static_cast<LNLcompT>(comp);
  console() << "fdVar compT :: " << settings.fdVar << "    " << settings.fdVar2 << "     "
            << settings.compT << "\n";
}

std::istream& operator>>(std::istream& in, InitialGuessOptions& options) {
  // The text must hold one group for each entry that options already has: two words to skip, the
  // kind, a label and an integer.
  for (InitialGuessEntry& entry : options.entries) {
    readPlainWord(in);
    readPlainWord(in);
    const std::string kind = readPlainWord(in);
    // A kind may be given by number or by name. Names are matched by their beginning, so longer
    // forms of "average", "L2_H1" or "solve" are accepted as well.
    if (startsWith(kind, "1") || startsWith(kind, "average")) entry.igT = 1;
    else if (kind == "2" || startsWith(kind, "L2_H1")) entry.igT = 2;
    else if (kind == "3" || startsWith(kind, "solve")) entry.igT = 3;
    else QB_FATAL("invalid igDat.igT option!");
    readPlainWord(in);
    entry.igParam = readValueOrFatal<int>(in);
  }
  return in;
}

void readLabelledValues(std::istream& in, double& first, double& second, double& third) {
  // The order is label, value, three times over: "a 1 b 2 c 3" gives 1, 2 and 3.
  for (double* target : {&first, &second, &third}) {
    readPlainWord(in);
    *target = readValueOrFatal<double>(in);
  }
}

// Serves twice: readDescription opens it when given "none", and setup writes it in mode 0.
const char* const kAdaptivityDescriptionFile = "_SDG_adaptivity_nep_logFiles.txt";

void AdaptivityLogFiles::readDescription(const std::string& fileName) {
  const std::string name = fileName == "none" ? kAdaptivityDescriptionFile : fileName;
  std::ifstream in(name);
  // A missing description is no error; it only marks the logs as inactive and leaves the other
  // members alone.
  if (!in.is_open()) {
    active = false;
    return;
  }
  int mode = 0;
  std::string logName, mesh;
  int nep = 0;
  bool withMesh = false;
  // The first word is a label. An empty one means an empty file, and then the mode stays 0, which
  // makes setup open the logs for writing.
  if (!readPlainWord(in).empty()) {
    yesNoT yn = yn_yes;
    in >> yn;
    mode = static_cast<int>(yn);
  }
  readPlainWord(in);
  logName = readPlainWord(in);
  readPlainWord(in);
  if (!(in >> nep)) nep = 0;
  // A failed extraction would block the reads that follow, so the state is cleared after the
  // fallback value is in place. A description that ends early is thus accepted.
  in.clear();
  readPlainWord(in);
  if (!(in >> withMesh)) withMesh = false;
  in.clear();
  readPlainWord(in);
  mesh = readPlainWord(in);
  setup(mode, logName, nep != 0, withMesh, mesh);
}

// Mode 0 writes the adaptivity log and mode 1 reads an existing one; other modes open neither.
void AdaptivityLogFiles::setup(int isOutModeIn, const std::string& logName, bool hasNepOutputIn,
                               bool useMeshNameIn, const std::string& meshNameIn) {
  isOutMode = isOutModeIn;
  has_nepOutput = hasNepOutputIn;
  name_logFile_adaptivity = logName;
  if (isOutMode != 0) {
    // Outside mode 0 the arguments for node output and mesh name are overruled.
    has_nepOutput = false;
    useMeshName = false;
    meshName = "none";
  } else {
    useMeshName = useMeshNameIn;
    meshName = meshNameIn;
  }
  active = has_nepOutput || isOutMode == 0 || isOutMode == 1;
  baseName = removeExtension(name_logFile_adaptivity);

  if (has_nepOutput) {
    // With the base name "run" the three files are run.node, run.element and run.patch.
    nodeFileName = baseName + ".node";
    elementFileName = baseName + ".element";
    patchFileName = baseName + ".patch";
    const std::ios::openmode mode = std::ios::out | std::ios::trunc;
    nodeStream = openOrStop<std::ofstream>(nodeFileName, mode, "adaptivity log");
    elementStream = openOrStop<std::ofstream>(elementFileName, mode, "adaptivity log");
    patchStream = openOrStop<std::ofstream>(patchFileName, mode, "adaptivity log");
  } else {
    nodeFileName = elementFileName = patchFileName = "none";
    // Releases the streams of an earlier setup, so that their files are closed.
    nodeStream.reset();
    elementStream.reset();
    patchStream.reset();
  }

  if (isOutMode == 0 || isOutMode == 1) {
    // From here on the member holds the real file name, such as run.adapt, which is also what the
    // description below records.
    name_logFile_adaptivity = baseName + ".adapt";
    // Reading needs a file that exists, as std::ios::in creates none, so in mode 1 a missing log
    // stops the run.
    const std::ios::openmode mode = isOutMode == 0 ? std::ios::out | std::ios::trunc : std::ios::in;
    adaptStream = openOrStop<std::fstream>(name_logFile_adaptivity, mode, "adaptivity log");
  }

  // Leaves a description whose labels stand in the order that readDescription expects. It records
  // yn_no and not this run's mode, and has no mesh entries, for which the reader falls back on
  // false and an empty name.
  if (isOutMode == 0) {
    std::unique_ptr<std::ofstream> description = openOrStop<std::ofstream>(
        kAdaptivityDescriptionFile, std::ios::out | std::ios::trunc, "adaptivity log description");
    *description << "isOutMode\t" << yn_no << "\n"
                 << "name_logFile_adaptivity\t" << name_logFile_adaptivity << "\n"
                 << "has_nepOutput\t" << (has_nepOutput ? 1 : 0) << "\n";
  }
}

// Assigning a fresh object drops the owned streams, which closes their files, and restores the
// default settings.
void AdaptivityLogFiles::reset() { *this = AdaptivityLogFiles(); }

}  // namespace qb
