/*
 * Wraps the operations on PhyPostSolutionConfig and PPEnergyTerms records in free functions and
 * stores them in the table returned by phySubConfigServices(), through which the sub-configuration
 * code calls them. installPhySubConfigServices() therefore has to run before a sub-configuration
 * uses an entry. The factories hand out raw owning pointers, and the matching delete functions are
 * registered as the release of each record type. The same installation fills two set-up steps of
 * the run for the exact norm study.
 */
#include "config/physubconfigservices.h"

#include <algorithm>
#include <array>
#include <istream>
#include <memory>
#include <string>
#include <ostream>
#include <sstream>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/runrecordreleases.h"
#include "physics/error/formtermcheck.h"
#include "physics/error/phypostsolution.h"
#include "physics/postprocess/energyoutput.h"
#include "physics/postprocess/phypostprocessenergyfront.h"

namespace qb {

namespace {

// Counterpart of newPostSolution(): the record comes from plain new, so it has to end in plain
// delete.
void releasePostSolution(PhyPostSolutionConfig* ops) { delete ops; }
void releaseEnergyTerms(PPEnergyTerms* terms) { delete terms; }

PhyPostSolutionConfig* newPostSolution() { return new PhyPostSolutionConfig(); }

void readPostSolutionFile(PhyPostSolutionConfig& ops, std::istream& in, fCrdSys interiorCrdSys,
                          const std::vector<fCrdSys>& facetCrdSys, bool perField,
                          const std::vector<phyF>& fields) {
  // The array is zeroed first, so facet kinds beyond the end of facetCrdSys keep frame 0. Entries
  // beyond kFacetKinds are ignored, which keeps the loop inside both containers.
  std::array<int, kFacetKinds> frames{};
  const std::size_t count = std::min(frames.size(), facetCrdSys.size());
  for (std::size_t i = 0; i < count; ++i) frames[i] = static_cast<int>(facetCrdSys[i]);
  ops.readPostSolutionFile(in, static_cast<int>(interiorCrdSys), frames, perField, fields);
}

bool readPostSolutionBlock(PhyPostSolutionConfig& ops, std::istream& in, double parameter,
                           bool noAnalysis) {
  // Only setFrontOrderTransfer is handed on from the result of readHpConfig; the rest of that
  // result is dropped here.
  return ops.readHpConfig(in, parameter, noAnalysis).setFrontOrderTransfer;
}

bool disableExactDependentTerms(PhyPostSolutionConfig& ops, bool hasExact) {
  return ops.disableExactDependentTerms(hasExact);
}

int computeEvalMaxima(PhyPostSolutionConfig& ops) { return ops.computeEvalMaxima(); }

void setPostSolutionParameter(PhyPostSolutionConfig& ops, double value) {
  ops.setTolerance(value);
}

void writePostSolution(const PhyPostSolutionConfig& ops, std::ostream& out) { out << ops; }

void postSolutionTermNames(const PhyPostSolutionConfig& ops, std::vector<std::string>& integral,
                           std::vector<std::string>& derived) {
  // The clamp to zero comes before the cast, because a negative count would turn into a huge
  // std::size_t.
  const std::size_t numIntegral = static_cast<std::size_t>(std::max(0, ops.nPostSolTermsIntegrals));
  const std::size_t numDerived = static_cast<std::size_t>(std::max(0, ops.nPostSolTermsDerived));
  integral.clear();
  derived.clear();
  // Bounded by the count and by the records present: a count of 3 with 2 records gives 2 names,
  // not a read past the end.
  for (std::size_t i = 0; i < numIntegral && i < ops.errorParFixedsInt.size(); ++i)
    integral.push_back(ops.errorParFixedsInt[i].name);
  for (std::size_t i = 0; i < numDerived && i < ops.postSolNamesDerived.size(); ++i)
    derived.push_back(ops.postSolNamesDerived[i].name);
}

// Every group holds one record per term; a level above "not evaluated" asks for the check.
void checkErrorTermsAgainstWeakForm(const PhyPostSolutionConfig& ops,
                                    DiffForm::WeakFormTerms& tables) {
  for (const std::vector<PhyOpsRecord>& group : ops.phyOpsInt) {
    for (const PhyOpsRecord& record : group) {
      if (record.interiorEval > oe_noEval)
        checkFormTermLists(record.interior, interiorT, true, tables);
      // The facet kinds are walked as consecutive integers, so inflowT to boundaryT must stay
      // contiguous. Only entry 0 of facetEval and facetOps is consulted, and the flag false marks
      // the list as a facet one, against true for the interior.
      for (int kind = inflowT; kind <= boundaryT; ++kind)
        if (record.facetEval[0][static_cast<std::size_t>(kind)] > oe_noEval)
          checkFormTermLists(record.facetOps[0][static_cast<std::size_t>(kind)], kind, false,
                             tables);
    }
  }
}

// Both output lists are rebuilt by the same lambda, once with the integral records and once with
// the derived ones.
void postSolutionTermSummaries(const PhyPostSolutionConfig& ops, int& numFields,
                               std::vector<TermSummaryLayout>& integral,
                               std::vector<TermSummaryLayout>& derived) {
  numFields = ops.nFieldsForTerm;
  const auto describe = [numFields](int count, const std::vector<std::vector<PhyErrorTol>>& tols,
                                    const std::vector<std::vector<StatRequest>>& requests,
                                    std::vector<TermSummaryLayout>& terms) {
    // Each term gets a layout even when it has no tolerances or requests, so the list length
    // equals the clamped count and index l means the same term in all three lists.
    terms.assign(static_cast<std::size_t>(std::max(0, count)), TermSummaryLayout());
    for (std::size_t l = 0; l < terms.size(); ++l) {
      if (l < tols.size()) {
        // At most numFields tolerances are kept per term: with numFields 2 and three stored
        // tolerances, two strings result.
        for (std::size_t j = 0; j < tols[l].size() && static_cast<int>(j) < numFields; ++j) {
          std::ostringstream text;
          text << tols[l][j];
          terms[l].tolerances.push_back(text.str());
        }
      }
      if (l < requests.size()) terms[l].requests = requests[l];
    }
  };
  describe(ops.nPostSolTermsIntegrals, ops.errorVarInt, ops.statRequestsInt, integral);
  describe(ops.nPostSolTermsDerived, ops.errorVarDerived, ops.statRequestsDerived, derived);
}

PPEnergyTerms* readEnergyTerms(std::istream& in) {
  // The unique_ptr frees the record if reading throws. After release() the caller owns it, and
  // releaseEnergyTerms is the matching way to free it.
  std::unique_ptr<PPEnergyTerms> terms = std::make_unique<PPEnergyTerms>();
  readPPEnergyTerms(in, *terms);
  return terms.release();
}

void writeEnergyTerms(const PPEnergyTerms& terms, std::ostream& out) {
  writePPEnergyTerms(out, terms);
}

void writeEnergyFrontNames(const PPEnergyTerms& terms, std::ostream& out) {
  // A temporary post-processor is enough here, since it is given the terms by address and only
  // writes the names; terms stays with the caller.
  PostProcessBaseEnergies energies;
  energies.setTerms(&terms);
  energies.writeFrontNumbersNames(out);
}

// Reads the sub-configuration's private physics files back and writes its energies and fronts.
void setUpPrivateOutput(PhySubConfig& sub, const std::string& runName,
                        const std::string& outputDirectory, const std::string& prefix, int index,
                        int serialStep, int lastSerial, int outputStep, bool hasExactSolution,
                        bool text, int maxElementLevel) {
  // Checked before the terms pointer is handed on, so that a missing record stops the run with the
  // sub-configuration's index in the message.
  QB_CHECK(sub.energyTerms != nullptr,
           "sub-configuration " + std::to_string(index) + " has no energy terms to post-process\n");
  PostProcessBaseEnergies energies;
  // sub keeps ownership; energies gets a plain pointer and is destroyed on return, before the
  // terms can go away.
  energies.setTerms(sub.energyTerms.get());
  energies.processPhysicsOutput(runName, outputDirectory, prefix, index, serialStep, lastSerial,
                                outputStep, hasExactSolution, text, maxElementLevel);
}

}  // namespace

void installPhySubConfigServices() {
  // The releases are registered from here because this code includes the headers of both record
  // types; delete on an incomplete type would not run its destructor.
  setRunRecordRelease<PhyPostSolutionConfig>(&releasePostSolution);
  setRunRecordRelease<PPEnergyTerms>(&releaseEnergyTerms);
  PhySubConfigServices& services = phySubConfigServices();
  services.newPostSolution = &newPostSolution;
  services.readPostSolutionFile = &readPostSolutionFile;
  services.readPostSolutionBlock = &readPostSolutionBlock;
  services.disableExactDependentTerms = &disableExactDependentTerms;
  services.computeEvalMaxima = &computeEvalMaxima;
  services.checkErrorTermsAgainstWeakForm = &checkErrorTermsAgainstWeakForm;
  services.setPostSolutionParameter = &setPostSolutionParameter;
  services.writePostSolution = &writePostSolution;
  services.postSolutionTermNames = &postSolutionTermNames;
  services.postSolutionTermSummaries = &postSolutionTermSummaries;
  services.readEnergyTerms = &readEnergyTerms;
  services.writeEnergyTerms = &writeEnergyTerms;
  services.writePrivateDataFormat = [](std::ostream& out) { writePrivateDataFormat(out); };
  services.writeEnergyFrontNames = &writeEnergyFrontNames;
  // Takes the two term counts out of the post-solution record, so the caller can pass the record
  // without knowing its members.
  services.missingEnergyTerms = [](const PPEnergyTerms& terms, const PhyPostSolutionConfig& ops) {
    return missingEnergyRecordTerms(terms, ops.nPostSolTermsIntegrals, ops.nPostSolTermsDerived);
  };
  services.setUpPrivateOutput = &setUpPrivateOutput;
  // The norm study of a damped-hyperbolic reference, written after the run's post-processing set-up.
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  // pdeNonElliptic is the switch for the study, and the next step writes it through
  // refSln.pde_nonE for the given times.
  steps.exactNormStudyOn = [](const PhySubConfig& sub) { return sub.refSln.pdeNonElliptic; };
  steps.setUpExactNormStudy = [](PhySubConfig& sub, const std::string& fileBase,
                                 const std::vector<double>& times) {
    sub.refSln.pde_nonE.writeStudy(fileBase, times);
  };
}

}  // namespace qb
