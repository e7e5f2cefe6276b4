// Small records of the run configuration: field-component entries and the table of
// field-component keys (the key PhyFldC itself lives in numerics/phyauxiliaryclasses.h), weak-form
// term specifications and the assembly instruction sets that sort them by facet type, point
// sequences, the keyed output-stream cache, the finite-difference check record and the
// hp-adaptivity log files; the small readers of the configuration script (initial guess, three
// labelled values, finite-difference check settings).
#pragma once

#include <array>
#include <cstddef>
#include <fstream>
#include <iosfwd>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"
#include "numerics/phyauxiliaryclasses.h"

namespace qb {

// One scalar entry of a computed quantity: the element slot it lives on (-1 the own element, 0
// and above a facet neighbour, -2 and -3 the jump and average sets, -4 the element itself as
// weight fields name it), the field key and three tensor indices (unused trailing ones 0).
struct PhyFldCComponent {
  int e_Index = 0;
  qb::phyF phyF = static_cast<qb::phyF>(0);
  compT cT = static_cast<compT>(0);
  std::array<int, 3> index{{0, 0, 0}};

  PhyFldCComponent() = default;

  // The short forms clear the indices they are not given; the three-value form leaves the whole
  // index alone, for addresses whose index is set separately.
  void set(int e_IndexIn, int phyFIn, int cTIn);
  void set(int e_IndexIn, int phyFIn, int cTIn, int i0);
  void set(int e_IndexIn, int phyFIn, int cTIn, int i0, int i1);
  void set(int e_IndexIn, int phyFIn, int cTIn, int i0, int i1, int i2);
  void clearIndex() { index = {{0, 0, 0}}; }

  PhyFldC key() const { return PhyFldC(phyF, cT); }
};

// "pfC\t", the key, "\tindex\t" and the three indices tab-separated, "\te_Index\t" and the slot;
// no line end.
std::ostream& operator<<(std::ostream& out, const PhyFldCComponent& component);

// Fifteen field-component keys that every physics sub-configuration holds; all (0, 0) when built.
// The slots have no names: each physics reads the ones it needs by position.
struct PhyFldCTable {
  static constexpr std::size_t numSlots = 15;
  std::array<PhyFldC, numSlots> slots = zeroSlots(std::make_index_sequence<numSlots>());

  // The defaults of a physics whose own keys all belong to field f; slots 12 to 14 name no field.
  void setDefaults(int f);
  // The defaults of solid mechanics: displacement, velocity, strain, momentum and stress keys.
  void setSLDefaults();

private:
  template <std::size_t... I>
  static std::array<PhyFldC, sizeof...(I)> zeroSlots(std::index_sequence<I...>) {
    return {{(static_cast<void>(I), PhyFldC(0, 0))...}};
  }
};

// One term of a weak form: weight field times field (or its star value on facets).
struct FEMTerm {
  PhyFldC weight{0, 0};
  PhyFldC field{0, 0};
  PhyFldC star{0, 0};
  fCrdSys crdSys = cartSys;
  bool StarSource_Val = false;
  qb::wfProductT wfProductT = wfp_L;
  double termConstantFactor = 0.0;
  bool hasConstantFactor = false;
  int e_IndexField = 0;
  bool fieldOnlyFunctionOfOwningElement = false;

  // The star stays (0, 0); the rest goes through set.
  FEMTerm(int weightPhyF, int weightCT, int fieldPhyF, int fieldCT, fCrdSys crdSysIn,
          bool fieldOnlyFunctionOfOwningElementIn, double termConstantFactorIn,
          bool hasConstantFactorIn, bool StarSource_ValIn, qb::wfProductT wfProductTIn,
          int e_IndexFieldIn);

  // Stores every value except the star. A field that depends on more than its owning element
  // must name an element slot: a negative slot other than the element itself (-4) is fatal.
  void set(int weightPhyF, int weightCT, int fieldPhyF, int fieldCT, fCrdSys crdSysIn,
           bool fieldOnlyFunctionOfOwningElementIn, double termConstantFactorIn,
           bool hasConstantFactorIn, bool StarSource_ValIn, qb::wfProductT wfProductTIn,
           int e_IndexFieldIn);
};

std::ostream& operator<<(std::ostream& out, const FEMTerm& term);
// "sz" layout: a line feed, "sz", a tab, the count and a line end, then each term and a line end.
std::ostream& operator<<(std::ostream& out, const std::vector<FEMTerm>& terms);

// The weak-form terms of a physics sorted by where they are integrated. Terms are added to the
// base lists (interior, facet sdx, facet sdt); distributeBase copies the new ones into the lists of
// each facet type with that type's settings.
struct FemAsbmlyInst {
  std::vector<FEMTerm> weightField_Assembly_InteriorBase_Omega;
  std::vector<FEMTerm> weightField_Assembly_FacetBase_sdx;
  std::vector<FEMTerm> weightField_Assembly_FacetBase_sdt;
  // Filled by the physics, not by the distribution.
  std::vector<FEMTerm> weightField_Diffusion_Interior_Omega;
  std::vector<FEMTerm> weightField_Assembly_Facet_sdx_inflowT;
  std::vector<FEMTerm> weightField_Assembly_Facet_sdt_inflowT;
  std::vector<FEMTerm> weightField_Assembly_Facet_sdx_outflowT;
  std::vector<FEMTerm> weightField_Assembly_Facet_sdt_outflowT;
  std::vector<FEMTerm> weightField_Assembly_Facet_sdx_interiorT;
  std::vector<FEMTerm> weightField_Assembly_Facet_sdt_interiorT;
  std::vector<FEMTerm> weightField_Assembly_Facet_sdx_boundaryT;
  std::vector<FEMTerm> weightField_Assembly_Facet_sdt_boundaryT;
  int num_weightField_Assembly_Facet_sdx_inflowT = 0;
  int num_weightField_Assembly_Facet_sdt_inflowT = 0;
  int num_weightField_Assembly_Facet_sdx_outflowT = 0;
  int num_weightField_Assembly_Facet_sdt_outflowT = 0;
  int num_weightField_Assembly_Facet_sdx_interiorT = 0;
  int num_weightField_Assembly_Facet_sdt_interiorT = 0;
  int num_weightField_Assembly_Facet_sdx_boundaryT = 0;
  int num_weightField_Assembly_Facet_sdt_boundaryT = 0;
  std::vector<FEMTerm> weightField_Assembly_Interor_Omega;
  int num_weightField_Assembly_Interor_Omega = 0;
  int numInteriorBaseProcessed = 0;
  int numFacetBase_dx_Processed = 0;
  int numFacetBase_dt_Processed = 0;

  // Distributes the base terms added since the last call: interior terms get interiorCrdSys and
  // interiorFlag; facetCrdSys entries 1 to 4 are the frames of the inflow, outflow, interior and
  // boundary facets. On outflow facets a term whose star is its own field's value is dropped and
  // a star field type becomes its base type; on interior and boundary facets a term depends on
  // its own element only when neither its star nor its field type is a star value. The sdt
  // boundary list is the physics' own.
  void distributeBase(fCrdSys interiorCrdSys, const std::vector<fCrdSys>& facetCrdSys,
                      bool interiorFlag);
};

std::ostream& operator<<(std::ostream& out, const FemAsbmlyInst& inst);

// Ordered points on a line and the smallest distance between neighbours.
struct PointSequence {
  std::vector<double> points;
  double minSpacing = 0.0;

  // A positive step gives points start, start + step, ... up to end; a non-positive step asks for
  // -step intervals between start and end (step then becomes their spacing). Returns the count.
  int makeUniform(double start, double end, double& step);
  // Copies the points and recomputes minSpacing.
  void setPoints(const std::vector<double>& pointsIn);
  // No point: unchanged; one point: its absolute value; else the smallest |p[i+1] - p[i]|.
  void updateMinSpacing();
};

// Output files of a run opened per key (a list of ints, such as extrusion indices), one per
// registered output kind. Owns every stream.
struct KeyedOutputStreamCache {
  std::map<std::vector<int>, std::vector<std::unique_ptr<std::ofstream>>> streams;
  std::map<std::vector<int>, int> useCounts;
  std::map<std::vector<int>, std::vector<std::string>> fileNames;
  std::unique_ptr<std::ofstream> log;
  std::unique_ptr<std::ofstream> longLog;
  std::vector<std::string> baseNames;
  std::vector<std::string> extensions;
  std::vector<bool> appendFlags;
  // A file that the run writes whole once more when it ends (the prerender meta file). A kind
  // whose file of a key it is gets no stream there (a null entry): whatever it wrote would be
  // lost. The key still counts its uses.
  std::string rewrittenAtEnd;

  KeyedOutputStreamCache() = default;
  KeyedOutputStreamCache(const KeyedOutputStreamCache&) = delete;
  KeyedOutputStreamCache& operator=(const KeyedOutputStreamCache&) = delete;

  // Registers an output kind at index (negative: at the end); positions skipped become kinds
  // "none" / "txt". The first registration opens "<baseName>.log" and "<baseName>__long.log".
  void registerOutput(const std::string& baseName, const std::string& extension, bool append,
                      int index = -1);
  // The key's streams, one per kind, in registration order. True when they were opened now, as
  // "<base name>_<k1>_<k2>....<extension>" ("bin": binary; appending per kind); false when the
  // key had them already (its use count grows). The stream of a file rewritten at the end is null.
  bool getOrOpen(const std::vector<int>& key, std::vector<std::ofstream*>& streamsOut);
  // "sz\t1\tinds\t<index>\tvals\t<value>" and a line end into the log, flushed.
  void logKey(int index, double value);
  // Writes each key with its use count to the long log (when there is one), then closes every
  // stream.
  ~KeyedOutputStreamCache();
};

// Settings and scratch of the finite-difference stiffness check. Its report file "FDcheck.txt" is
// made by the first line written to it: building the record removes a report that an earlier run
// left, so that a run without mismatches leaves none.
struct FDCheckSettings {
  LNLcompT compT = doLin;
  int fdResILength = 0;
  blitz::Array<double, 1> fdResI;
  std::vector<blitz::Array<double, 1>> fdResF;
  std::vector<int> fdResFLengths;
  double fdVar = 0.0;   // the perturbation h; the check runs only when it is positive
  double fdVar2 = 0.0;  // the tolerance of one stiffness entry (relative, as areClose)
  // The first mismatch of the run: its column side (-1 the interior), row and physics.
  bool fdMismatchFound = false;
  int fdMismatchColumn = -1;
  int fdMismatchRow = -1;
  int fdMismatchPhysics = -1;

  // Whether the run asks for the check: a positive step h.
  bool isOn() const { return fdVar > 0.0; }

  // The report, opened (emptied) on first use; stops, naming the file, when "FDcheck.txt" cannot
  // be opened for writing.
  std::ostream& fdOut();
  // Writes out what the report holds so far (nothing when it was never opened).
  void flushReport();

  FDCheckSettings();
  FDCheckSettings(const FDCheckSettings&) = delete;
  FDCheckSettings& operator=(const FDCheckSettings&) = delete;

private:
  std::ofstream m_report;
};

// The hp-adaptivity log files of a run: the ".adapt" log and the optional node, element and
// patch logs.
struct AdaptivityLogFiles {
  int isOutMode = 2;
  bool has_nepOutput = false;
  bool active = false;
  bool useMeshName = false;
  std::string meshName;
  std::unique_ptr<std::fstream> adaptStream;
  std::unique_ptr<std::ofstream> nodeStream;
  std::unique_ptr<std::ofstream> elementStream;
  std::unique_ptr<std::ofstream> patchStream;
  std::string name_logFile_adaptivity;
  std::string nodeFileName;
  std::string elementFileName;
  std::string patchFileName;
  std::string baseName;

  // Reads "<label> yes|no <label> <log name> <label> <0|1> <label> <0|1> <label> <mesh name>"
  // from fileName ("none": "_SDG_adaptivity_nep_logFiles.txt") and sets up; a missing file only
  // clears active.
  void readDescription(const std::string& fileName);
  // isOutMode 0 writes the logs (and the description that lets the next run read them), 1 reads
  // the ".adapt" log; a log that cannot be opened stops naming it.
  void setup(int isOutModeIn, const std::string& logName, bool hasNepOutputIn,
             bool useMeshNameIn, const std::string& meshNameIn);
  // Closes the streams and returns to the state of a new record.
  void reset();
};

// The file that describes a writing run's adaptivity logs to the next run.
extern const char* const kAdaptivityDescriptionFile;

// One initial-guess choice: 1 average, 2 L2_H1, 3 solve; with its integer parameter.
struct InitialGuessEntry {
  int igT = 0;
  int igParam = 0;
};

struct InitialGuessOptions {
  std::array<InitialGuessEntry, 2> entries;
};

// Per entry: label, label, kind, label, parameter.
std::istream& operator>>(std::istream& in, InitialGuessOptions& options);

// Three times a label and a real number.
void readLabelledValues(std::istream& in, double& first, double& second, double& third);

// fdVar, then a label and fdVar2, then a label and the LNLcompT number; prints the values read.
void readFDCheckSettings(std::istream& in, FDCheckSettings& settings);

}  // namespace qb
