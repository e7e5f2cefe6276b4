// The end-of-run sums of the element energy records of one sub-configuration: the energy balance
// of the computed solution (block SS) and of the exact one (block EE), statistics of the jump terms
// (block JJ) and of the error scalars, and the front quantities.
//
// The records are read back exactly as the writers of phypostprocessenergyfront write them, in text
// or binary. A record cut short or a value that does not read stops the process naming the file
// and the record; the end of the file is only allowed between records.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "physics/postprocess/phypostprocessenergyfront.h"

namespace qb {

// Where an element record belongs: the first line of the record.
struct ElementLocation {
  std::int64_t patchID = 0; // binary files keep its low 32 bits
  int elementLocInPatch = 0;
  int elementLevel = 0;
  double patchTimeMin = 0.0;
  double patchTimeMax = 0.0;

  enum class ReadResult { Read, End, Cut };
  // Text: five values with the stream's extraction; binary: three 32-bit integers and two
  // doubles. End when the stream ends before the first value, Cut when it ends or fails later.
  ReadResult read(std::istream& in, bool text);
};

// The sum and the maximum of one quantity over the elements, with where the maximum was.
struct EnergyStatistic {
  double sum = 0.0;
  double max = std::numeric_limits<double>::lowest();
  ElementLocation location; // all zeros until a value becomes the maximum

  // Adds x; a NaN or infinite x is reported on the console and added all the same. Only a value
  // strictly above the maximum moves it, so the first of equal maxima keeps its location.
  void add(const ElementLocation& at, double x);
  // "sum\t" and the sum; full adds the maximum and its location. No line end.
  void write(std::ostream& out, bool full) const;
};

// One line of an element record: n_et e_t values, then n_ex e_x values.
struct EnergyTX {
  int n_et = -1, n_ex = -1; // -1: not sized
  std::vector<double> et, ex;

  EnergyTX() = default;
  EnergyTX(int n_et, int n_ex);
  void resize(int n_et, int n_ex);
  // False when a value could not be read (the stream ends or holds no number there). Reading
  // before the sizes are set stops with "Sizes must have been set before reading energy_tx".
  bool read(std::istream& in, bool text);
  double total() const;     // all e_t and e_x values
  double fluxTotal() const; // the e_x values
};

// The facet kinds of an element record, which decide the lines its blocks hold.
struct EnergyRecordFlags {
  bool hasInitial = false;
  bool hasInterior = false;
  bool hasBoundary = false;
};

// The sums of one balance block (SS or EE) over all elements.
class EnergyBalanceAccumulator {
public:
  int n_et = -1, n_ex = -1, n_es = -1;
  std::vector<double> in;   // per e_t term: the initial-line values
  std::vector<double> loss; // per e_t term: outflow-line plus inflow-line values
  double inTotal = 0.0, lossTotal = 0.0;
  std::vector<double> exIn; // per e_x term: the boundary-line values
  double exTotal = 0.0;
  std::vector<double> es; // per e_s term; kept sized, never filled
  double gainTotal = 0.0;
  double Nin = 0.0, Nloss = 0.0, Nout = 0.0;
  EnergyStatistic PDsBdy, PDsIfc, PDsTtl, NumDiss, TotDiss;
  int kind = 0; // 0 the computed solution, 1 the exact one, 2 their difference
  const PPEnergyBalanceTerms* terms = nullptr; // the names that label it (not owned)

  explicit EnergyBalanceAccumulator(int kind = 0) : kind(kind) {}
  // Zeroes the totals and, once the counts are set, sizes and zeroes the arrays and the lines.
  void reset();
  // Reads one block of a record (outflow, inflow, initial, interior and boundary lines as the
  // flags ask, n_es source values, the balance value) and adds it. False when the block is cut.
  bool addElement(std::istream& in, bool text, const ElementLocation& at,
                  const EnergyRecordFlags& flags);

private:
  // The lines of a block, sized by reset and reused for every record.
  EnergyTX m_outflow, m_inflow, m_initial, m_interior, m_boundary;
  std::vector<double> m_sources;
};

// One front: sums of its front values over the elements and its value per element level.
struct FrontAccumulator {
  double vol = 0.0, outFront = 0.0, inflowsStar = 0.0, inflows = 0.0, errD = 0.0;
  double frontsMax = 0.0;
  int frontsArgMax = 0;
  double total = 0.0;
  std::vector<double> fronts; // one value per level
  bool fixedSize = false;     // a fixed size does not grow with the levels of the records

  int numLevels() const { return static_cast<int>(fronts.size()); }
  // Sizes the levels to count zeros.
  void setLevels(int count, bool fixed);
  // Adds the five front values of a record of the given level. A level beyond a fixed size (or a
  // negative one) stops, naming the level and the level count.
  void add(const double (&q)[5], int level);
};

// The energy post-processing of one sub-configuration: set up from its energy terms, fed one
// private physics file after another in serial order, then written.
class PostProcessBaseEnergies {
public:
  // Records read over all files; numbers the periodic outputs.
  int elementCount = 0;
  // Records between two periodic energy outputs; 0: none (the driver sets it to at least 1).
  int outputStep = 0;
  std::string prefix, runName, outputDirectory, outputBaseName;
  int subConfigIndex = 0;
  EnergyBalanceAccumulator fem{0}, exact{1};
  bool hasExactBlock = false; // whether the last record carried an EE block
  int n_et = -1, n_ex = -1, n_es = -1;
  EnergyStatistic errInf, errB, errInt, errEx, err;
  std::vector<EnergyStatistic> errEt; // one per e_t term
  int numErrScalars = 0;
  std::vector<EnergyStatistic> errScalars;
  std::vector<std::string> errScalarNames, errScalarNamesLatex;
  int numFrontTerms = 0, numAddedFrontTerms = 0, numTotalFronts = 0;
  std::vector<FrontAccumulator> fronts; // base fronts, then added fronts
  std::vector<std::string> frontNames, frontNamesLatex;
  const PPEnergyTerms* energyTerms = nullptr; // not owned
  const PPEnergyBalanceTerms* balanceTerms = nullptr;
  bool hasExactSolution = false;

  // Takes the sizes and names of the set-up and sizes every sum and line once.
  void setTerms(const PPEnergyTerms* terms);
  // Reads and adds every record of one private physics file; fileName names it in messages. An
  // empty file adds nothing and says so on the error stream.
  void processPhysicsFile(std::istream& in, bool text, const std::string& fileName = "");

  // The whole end-of-run pass (see energyoutput.h): every private physics file of serial 0,
  // serialStep, ... up to maxSerial, until one does not open; then the final energies and fronts.
  std::ostream& processPhysicsOutput(const std::string& runName,
                                     const std::string& outputDirectory,
                                     const std::string& prefix, int subConfigIndex,
                                     int serialStep, int maxSerial, int outputStep,
                                     bool hasExactSolution, bool text, int numLevels);
  // The energies file of element count n, or the final one for n below 1.
  void writeEnergies(int n) const;
  // Sums the base fronts over the levels, forms the added fronts and writes the fronts files.
  void finalizeFronts();
  // The names of the fronts and of the e_t, e_x and e_s terms.
  void writeFrontNumbersNames(std::ostream& out) const;

  // The name of the energies file k (k < 0: the final one), the fronts file and the detailed file
  // of front j.
  std::string energiesFileName(int k) const;
  std::string frontsFileName() const;
  std::string detailedFrontFileName(int j) const;

private:
  EnergyTX m_jjLines[4]; // inflow, initial, interior, boundary lines of the JJ block
  std::vector<double> m_eSum;
};

}  // namespace qb
