// The energy set-up of one physics (which post-solution term values make up the energy balance of
// an element, which error scalars and front quantities are kept) and the writers of the energy
// lines of an element record.
//
// The balance is N = e_t dt + e_x dX integrated over the element boundary minus e_s integrated over
// the element: the element's energy gain, zero for an exact solution. Every written value is in
// LOSS form: minus the boundary integrals of e_t and e_x, plus the element integral of e_s. Three
// blocks use the same terms with their own term numbers: SS (the computed solution), JJ (the jump
// terms, no sources) and EE (the exact solution).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "linalg/lafuncs.h"
#include "physics/core/phyphysics.h"

namespace qb {

// The block a term number or a total belongs to.
enum class PPEnergyBlock { SS, JJ, EE };

// One e_t, e_x or e_s term.
struct PPEnergyTerm {
  std::string name = "none";
  std::string nameLatex;
  double factor = 1.0;  // multiplies the physics' term value
  bool gain = true;     // for e_s terms: energy brought in (true) or dissipated (false)
  int ppTermNoJJ = -1;  // the physics' term number per block; -1: no value in that block
  int ppTermNoSS = -1;
  int ppTermNoEE = -1;

  int termNumber(PPEnergyBlock block) const;
};

// The e_t, e_x and e_s lists with their names and the totals of the three blocks.
struct PPEnergyBalanceTerms {
  std::vector<PPEnergyTerm> etTerms, exTerms, esTerms;
  int n_et = 0, n_ex = 0, n_es = 0;
  std::string name_et, name_ex, name_es;
  std::string name_etLatex, name_exLatex, name_esLatex;
  bool hasJump = true;   // read and printed only
  bool hasExact = false; // allows the EE block
  // Totals of SS, JJ, EE. The computation mode forms the balance value: 1 from the term record
  // with the total term number, 2 from the derived value with that number, else from the terms.
  double factorSSTotal = 1.0, factorJJTotal = 1.0, factorEETotal = 1.0;
  int computationModeppSSTotal = 0, computationModeppJJTotal = 0, computationModeppEETotal = 0;
  int ppTermNoSSTotal = -1, ppTermNoJJTotal = -1, ppTermNoEETotal = -1;

  // Sets the counts and resizes the lists; new entries take the defaults, old ones stay.
  void setSizes(int n_et, int n_ex, int n_es);
  // type "SS"/"S", "JJ"/"J" or "EE"/"E"; any other stops with "invalid type".
  void getTotal(const std::string& type, double& factor, int& mode, int& ppTermNoTotal) const;
  bool hasExactBlock() const { return hasExact; }
  // The largest ppTermNoEE of all terms; -1 when every list is empty.
  int maxPPTermNoEE() const;
};

// A front quantity: it uses the term numbers ppTermNoUmuStarIni, + 1 and + 2.
struct PPFrontTerm {
  std::string name = "none";
  std::string nameLatex;
  int ppTermNoUmuStarIni = 0;

  void termNumbers(int& p, int& p1, int& p2) const;
};

// One factor of an error scalar: factor x operation(value), the value being the derived value
// (derived true) or the total of the term record with the number term.
struct PPScalarTermFactor {
  double factor = 1.0;
  MatrixOperationType operation = mo_Iden;
  bool derived = true;
  int term = 0;
};

// One error scalar ("PPterm"): the sum over its factors.
struct PPScalarTerm {
  std::vector<PPScalarTermFactor> factors;
  int numFactors = 0;
  std::string nameBase = "none";
  std::string nameLatex = "none";
};

// The energy set-up of one physics.
struct PPEnergyTerms {
  std::vector<PPScalarTerm> scalarTerms;
  int numScalarTerms = 0;
  PPEnergyBalanceTerms energyBalance;
  bool hasExactTermsFront = false; // front values are written only when set
  int numFrontTerms = 0;
  std::vector<PPFrontTerm> frontTerms;
  // Added fronts, each the sum of two fronts, as three parallel lists: names, LaTeX names and
  // (front index, base-front flag) pairs; a pair with flag false names an earlier added front.
  int numAddedFrontTerms = 0;
  std::vector<std::string> addedFrontNames;
  std::vector<std::string> addedFrontNamesLatex;
  std::vector<std::vector<std::pair<int, bool>>> addedFrontIndices;

  // Sets both counts and resizes the front list and the three added-front lists.
  void setFrontSizes(int numFrontTerms, int numAddedFrontTerms);
  // -1 without front terms, else the highest term number the fronts use.
  int frontTermsEnd() const;
  // Whether an element record carries the EE block: the physics has an exact solution, the set-up
  // allows it and every EE term number indexes one of the numTermRecords records.
  bool exactBlockFollows(bool hasExactSolution, int numTermRecords) const;
  // Whether an element record carries front values: the physics has an exact solution, front
  // values are asked for and every front term number indexes one of the numTermRecords records.
  bool frontValuesFollow(bool hasExactSolution, int numTermRecords) const;
};

// ---- the set-up file ----

// The set-up text (a title word, the scalar-term block, the front flag, the balance block, the
// front terms and the added fronts); each reader returns the stream. Failures stop the process.
std::istream& readPPEnergyTerms(std::istream& in, PPEnergyTerms& terms);
std::istream& readPPScalarTerms(std::istream& in, PPEnergyTerms& terms);
std::istream& readPPScalarTerm(std::istream& in, PPScalarTerm& term);
std::istream& readPPScalarTermFactor(std::istream& in, PPScalarTermFactor& factor);
std::istream& readEnergyBalanceTerms(std::istream& in, PPEnergyBalanceTerms& balance);
std::istream& readEnergyTerm(std::istream& in, PPEnergyTerm& term);
std::istream& readFrontTerm(std::istream& in, PPFrontTerm& term);

// The print for people ("_energy_front_pp.txt"); it leaves out the title and the scalar terms and
// is not read back.
std::ostream& writePPEnergyTerms(std::ostream& out, const PPEnergyTerms& terms);
std::ostream& writeEnergyBalanceTerms(std::ostream& out, const PPEnergyBalanceTerms& balance);
std::ostream& writeEnergyTerm(std::ostream& out, const PPEnergyTerm& term);

// ---- element energy records ----

// The post-solution terms that every element record reads and that a post-solution
// configuration of numIntegral integral and numDerived derived terms lacks: the SS and JJ
// numbers of the e_t, e_x and e_s terms, the SS numbers of the first e_t and e_x terms (the facet
// flags come from them) and the SS and JJ totals that modes 1 and 2 read. One item per lack, such
// as "integral term 5 (K, SS)" or "derived term 1 (JJ total)", joined by ", "; empty when nothing
// lacks. The EE block and the front values are written only when their terms exist, so they are
// not asked for.
std::string missingEnergyRecordTerms(const PPEnergyTerms& terms, int numIntegral, int numDerived);


// Which facet kinds an element has, from the SS records of the first e_t and the first e_x term;
// they stand for all terms of their lists and for all three blocks.
struct PPEnergyFacetFlags {
  bool hasInitial = false;  // e_t record has an initial value
  bool hasInflow = false;   // e_t record has an inflow value
  bool hasInterior = false; // e_x record has an interior value
  bool hasBoundary = false; // e_x record has a boundary value
  bool exInitial = false, exInflow = false;
  bool etInterior = false, etBoundary = false;
};

PPEnergyFacetFlags energyFacetFlags(const PPEnergyBalanceTerms& balance,
                                    const PhyPostSolAccumulators& termRecords);

// The term records and factors of one block; a null record: the term has none in that block.
struct PPEnergyBlockRecords {
  std::vector<const PhyPostSolAccumulator*> etRecords, exRecords, esRecords;
  std::vector<double> etFactors, exFactors, esFactors;
  double totalFactor = 1.0;
  int computationMode = 0;
  int ppTermNoTotal = -1;
};

PPEnergyBlockRecords gatherEnergyBlock(const PPEnergyBalanceTerms& balance, PPEnergyBlock block,
                                       const PhyPostSolAccumulators& termRecords);

// "\t" and each e_t value, "\t" and each e_x value, "\n"; binary: the doubles alone.
void writeEnergyLine(std::ostream& out, bool text, int n_et, const double* etValues, int n_ex,
                     const double* exValues);

// The energy lines of one block: outflow (withOutflow), inflow, initial, interior, boundary, as
// the flags ask. A missing record or part gives 0.0, so every line has n_et + n_ex values. An
// element with neither initial nor inflow values stops with "no inflow facet for the element".
// Text mode first sets 20 significant digits.
void writeBalanceLines(const std::vector<const PhyPostSolAccumulator*>& etRecords,
                       const std::vector<double>& etFactors, int n_et,
                       const std::vector<const PhyPostSolAccumulator*>& exRecords,
                       const std::vector<double>& exFactors, int n_ex, std::ostream& out,
                       bool withOutflow, const PPEnergyFacetFlags& flags, bool text);

// The source values (when the first e_s term has a record) and the balance value, negated.
void writeSourceAndBalance(const PPEnergyBlockRecords& block, int n_et, int n_ex, int n_es,
                           const PhyPostSolAccumulators& termRecords,
                           const PhyPostSolTensors& derivedValues, std::ostream& out, bool text);

// One block of an element record: its lines (SS and EE with the outflow line) and its
// source-and-balance line.
void writeEnergyBlock(std::ostream& out, const PPEnergyBalanceTerms& balance, PPEnergyBlock block,
                      const PhyPostSolAccumulators& termRecords,
                      const PhyPostSolTensors& derivedValues, const PPEnergyFacetFlags& flags,
                      bool text);

// "\t" and each flag as 0 or 1 (initial, interior, boundary), "\n"; binary: one byte each.
void writeEnergyFacetFlags(std::ostream& out, const PPEnergyFacetFlags& flags, bool text);

// The five front values of one front term from the records p, p + 1, p + 2 (null: 0.0).
void writeFrontValues(std::ostream& out, bool hasInitial, bool hasInflow,
                      const PhyPostSolAccumulator* recordA, const PhyPostSolAccumulator* recordB,
                      const PhyPostSolAccumulator* recordC, bool text);
// writeFrontValues for every front term of the set-up.
void writeFrontTermValues(std::ostream& out, const PPEnergyTerms& terms,
                          const PhyPostSolAccumulators& termRecords,
                          const PPEnergyFacetFlags& flags, bool text);

// Where an element record belongs: its patch, its place in the patch, its level and the patch's
// time span.
struct PPEnergyRecordLocation {
  std::int64_t patchID = 0;
  int elementLocInPatch = 0;
  int elementLevel = 0;
  double patchTimeMin = 0.0;
  double patchTimeMax = 0.0;
};

// The location line: text with 16 significant digits; binary: the low 32 bits of the patch id,
// the two integers as 32-bit integers and the two times as doubles.
void writeEnergyRecordLocation(std::ostream& out, const PPEnergyRecordLocation& location, bool text);
// "\t", the count, "\t" and each value, "\n"; binary: a 32-bit count and the doubles.
void writeErrorScalarValues(std::ostream& out, const std::vector<double>& values, bool text);
// Whether the EE block follows: "\t1\n" or "\t0\n"; binary: a 32-bit 1 or 0.
void writeExactBlockFlag(std::ostream& out, bool follows, bool text);
// Whether front values follow: "\n\t1\n\n" or "\n\t0\n"; binary: a 32-bit 1 or 0.
void writeFrontFlag(std::ostream& out, bool follows, bool text);

// The element record up to its front values: location, facet flags, SS, JJ, the error scalars,
// the exact-block flag with the EE block. Returns the facet flags the blocks used.
PPEnergyFacetFlags writeElementEnergyFront(std::ostream& out, const PPEnergyTerms& terms,
                                           const PPEnergyRecordLocation& location,
                                           const PhyPostSolAccumulators& termRecords,
                                           const PhyPostSolTensors& derivedValues,
                                           const std::vector<double>& errorScalars,
                                           bool hasExactSolution, bool text);
// The end of an element record: the front flag with the front values.
void writeElementFrontValues(std::ostream& out, const PPEnergyTerms& terms,
                             const PhyPostSolAccumulators& termRecords,
                             const PPEnergyFacetFlags& flags, bool hasExactSolution, bool text);

// One whole element record in its order: location, facet flags, SS, JJ, the error scalars, the
// exact-block flag with the EE block, the front flag with the front values. errorScalars are the
// values of the set-up's scalar terms, as the physics evaluates them.
void writeElementEnergyRecord(std::ostream& out, const PPEnergyTerms& terms,
                              const PPEnergyRecordLocation& location,
                              const PhyPostSolAccumulators& termRecords,
                              const PhyPostSolTensors& derivedValues,
                              const std::vector<double>& errorScalars, bool hasExactSolution,
                              bool text);

// The record description ("_privateDataFormat.txt").
void writePrivateDataFormat(std::ostream& out);

}  // namespace qb
