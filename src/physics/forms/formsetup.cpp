// The weak-form set-up of a sub-configuration from its form file: the FEM terms of the merged
// integrands, the frame flags and the field requests of every system; and the upkeep of the
// request tables that the set-up from FEM terms shares.
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "physics/forms/differentialforms.h"

namespace qb {
namespace DiffForm {

namespace {

// The three top-side bases that integrands use.
bool isOmega(const FormBasisKey& key) {
  return key.topSide && key.spaceOrder == 0 && key.timeOrder == 0;
}
// The three tests exclude one another. A key with spaceOrder 1 and timeOrder 1 passes none of
// them, which makes the callers stop if it carries terms.
bool isSdX(const FormBasisKey& key) {
  return key.topSide && key.spaceOrder == 1 && key.timeOrder == 0;
}
bool isSdt(const FormBasisKey& key) {
  return key.topSide && key.spaceOrder == 0 && key.timeOrder == 1;
}

fCrdSys frameOf(int crdSys) {
  QB_CHECK(crdSys >= cartSys && crdSys <= rotNotDecided,
           "frame flag " + std::to_string(crdSys) + " is no frame\n");
  return static_cast<fCrdSys>(crdSys);
}

FEMTerm femTermOf(const tensorialPart& part, int crdSys) {
  // Starts from placeholder values that toFEMTerm replaces; that call stops unless part has two
  // factors with a weight among them.
  FEMTerm term(0, 0, 0, 0, cartSys, true, 0.0, false, false, wfp_L, -4);
  part.toFEMTerm(term, frameOf(crdSys));
  return term;
}

// The kind of a facet term, or a stop when its basis is neither sdX nor sdt.
int facetKindOf(const FormBasisKey& key) {
  if (isSdX(key)) return ftk_sdX;
  if (isSdt(key)) return ftk_sdt;
  QB_RAISED_ERROR("facet integrand does not have sdX or sdt form part!\n");
}

const int kRequestStages[] = {intSAssembly, intSPostSol};

} // namespace

// ---- FEM terms of the merged integrands ----

void FormIntegrands::collectInteriorTerms(std::vector<FEMTerm>& out, int crdSys) const {
  const FormSingleTerms evaluated = interior.evaluate();
  out.clear();
  for (const auto& group : evaluated.terms) {
    // An empty group is skipped before its basis is tested, so a basis left without terms does not
    // stop the set-up.
    if (group.second.empty()) continue;
    if (!isOmega(group.first))
      QB_RAISED_ERROR("the Form has terms that do not correspond to inteior integrand!\n");
    for (const STFormTerm& term : group.second) out.push_back(femTermOf(term.part, crdSys));
  }
}

// Replaces the contents of both lists and sorts by basis: groups with spaceOrder 1 go to sdx,
// those with timeOrder 1 to sdt. A non-empty group of another basis prints the form's name and
// stops.
void FormSingleTerms::collectFacetTerms(std::vector<FEMTerm>& sdx, std::vector<FEMTerm>& sdt,
                                        int crdSys) const {
  sdx.clear();
  sdt.clear();
  for (const auto& group : terms) {
    if (group.second.empty()) continue;
    std::vector<FEMTerm>* list =
        isSdX(group.first) ? &sdx : (isSdt(group.first) ? &sdt : nullptr);
    if (list == nullptr) {
      console() << "name\n" << name << "\n";
      QB_RAISED_ERROR("the Form has terms that do not correspond to boundary integrand, check the "
                      "input file for possible errors!\n");
    }
    for (const STFormTerm& term : group.second) list->push_back(femTermOf(term.part, crdSys));
  }
}

// ---- field requests ----

void tensorialPart::registerFieldRequests(WeakFormTerms& terms, int stage, int cellType,
                                          int kind) const {
  for (int i = 0; i < num_tensorFactors; ++i) {
    const TensorFactor& factor = tensors[static_cast<std::size_t>(i)];
    PhyFldC pfc = factor.field;
    // The last factor is reported as the contracted one: with two factors, i = 1 is contracting
    // and i = 0 is not, the same convention as wfp_R in requestTermFields.
    terms.addFieldRequest(pfc, factor.star, factor.hasStar, stage, cellType, kind,
                          i == num_tensorFactors - 1, e_Index, false, true);
  }
}

// Evaluates the sum and lets the basis of each term choose its kind: the interior accepts Omega
// only, a facet only sdX or sdt.
void FormSum::registerFieldRequests(WeakFormTerms& terms, int stage, int cellType,
                                    bool isInterior) const {
  evaluate().forEachTerm([&](const FormBasisKey& key, const STFormTerm& term) {
    int kind = ftk_Omega;
    if (isInterior) {
      if (!isOmega(key))
        QB_RAISED_ERROR("interior integrand does not have Omega as it's form part!\n");
    } else {
      kind = facetKindOf(key);
    }
    term.part.registerFieldRequests(terms, stage, cellType, kind);
  });
}

void WeakForm::registerStageTerms(WeakFormTerms& terms, int stage) const {
  // The 3 just has to pass the cell-type range check, because Omega requests are filed by stage
  // alone.
  weakForm.interior.registerFieldRequests(terms, stage, 3, true);
  for (int c = 1; c < kNumFormCellTypes; ++c) {
    if (c == 2 && !weakForm.hasOutflow) continue;
    weakForm.facets[static_cast<std::size_t>(c)].registerFieldRequests(terms, stage, c, false);
  }
}

// The order matters: both later steps read pfcStar_facet, and the second also
// starNotOnlyContracting, which registerStageTerms fills.
void WeakForm::registerFieldRequests(WeakFormTerms& terms) const {
  registerStageTerms(terms, intSAssembly);
  terms.copyStarToValueRequests();
  terms.collectContractingStarRequests();
}

// Derives the base type behind each requested star. Lists are cleared first, so the call can be
// repeated as further weak forms add stars. Entries are not merged: entry i of pfcStar2Val_facet
// belongs to entry i of pfcStar_facet. Outflow is left out because it takes no star.
void WeakFormTerms::copyStarToValueRequests() {
  for (int c = 1; c < kNumFormCellTypes; ++c) {
    if (c == 2) continue;
    for (int r = 0; r < 2; ++r) {
      if (r == 1 && c == 1) continue;
      for (const int stage : kRequestStages) {
        const PhyFldCList& stars = pfcStar_facet[r][stage][c];
        PhyFldCList& values = pfcStar2Val_facet[r][stage][c];
        values.clear();
        for (const PhyFldC& star : stars)
          values.emplace_back(star.phyF, starCompT2BaseOrNone(star.cT));
      }
    }
  }
}

void WeakFormTerms::collectContractingStarRequests() {
  for (const int c : {3, 4})
    for (int r = 0; r < 2; ++r)
      for (const int stage : kRequestStages) {
        // A star is contracting-only when it is requested on the facet but absent from
        // starNotOnlyContracting. With stars [p, q] and [q] in that list, p is inserted.
        const PhyFldCList& notOnly = starNotOnlyContracting[r][stage][c];
        for (const PhyFldC& star : pfcStar_facet[r][stage][c])
          if (findPhyFldCIndex(notOnly, star) < 0)
            pfcStarBndryTOnlyContracting_sdX[r][stage][c].insert(star);
      }
  b_pfcStarOnlyContracting_sdx = true;
}

// ---- the set-up ----

void PhySubConfigForms::setCoordSystemFlags(int interiorRotated,
                                            const std::vector<int>& facetRotated) {
  QB_CHECK(facetRotated.size() >= static_cast<std::size_t>(kNumFormCellTypes),
           "the facet frame flags have " + std::to_string(facetRotated.size()) +
               " entries; the cell types need 5\n");
  WeakFormTerms& t = weakFormTerms;
  t.interiorCoordSystem.assign(kNumFormStages, 0);
  // Only the value 1 switches the flag on; any other frame value gives 0.
  for (const int stage : kRequestStages) t.interiorCoordSystem[stage] = interiorRotated == 1;
  t.coordSystem.assign(kNumFormStages, std::vector<int>(kNumFormCellTypes, 0));
  for (int c = 1; c < kNumFormCellTypes; ++c)
    if (facetRotated[static_cast<std::size_t>(c)] == 1)
      for (const int stage : kRequestStages) t.coordSystem[stage][c] = 1;
}

// Reads the form file, builds the FEM terms of the merged integrands, files the requests of each
// weak form in the one shared weakFormTerms and writes the descriptions. With writeOneSystemFirst
// it runs itself twice with that argument false, so the recursion is one level deep.
void PhySubConfigForms::setUpFromFormFile(int numSystemsIn, const std::vector<phyF>& systemFields,
                                          const std::string& fileName, int interiorRotated,
                                          const std::vector<int>& facetRotated,
                                          const std::string& outName, bool writeOneSystemFirst,
                                          const FormTermListCheck& femTermsCheck) {
  if (writeOneSystemFirst) {
    // The description of a single system first, on a copy that is then discarded.
    PhySubConfigForms oneSystem;
    oneSystem.descriptionSink = descriptionSink;
    // With outName form this run writes form0.tex and form0.txt, so the full run that follows does
    // not overwrite them.
    oneSystem.setUpFromFormFile(1, {pf_Void}, fileName, interiorRotated, facetRotated,
                                outName + "0", false, femTermsCheck);
    setUpFromFormFile(numSystemsIn, systemFields, fileName, interiorRotated, facetRotated, outName,
                      false, femTermsCheck);
    return;
  }
  QB_CHECK(facetRotated.size() >= static_cast<std::size_t>(kNumFormCellTypes),
           "the facet frame flags have " + std::to_string(facetRotated.size()) +
               " entries; the cell types need 5\n");
  numSystems = numSystemsIn;
  stForms.setSystems(numSystemsIn, systemFields);

  InputFile in(fileName);
  if (!in) {
    console() << "cannot open the file " << fileName << "!\n";
    QB_RAISED_ERROR("open failed! (file " + fileName + ")\n");
  }
  readFormFile(in);

  FormIntegrands& merged = mergedIntegrands;
  merged.collectInteriorTerms(merged.interiorTerms, interiorRotated);
  // One list per cell type, emptied on each set-up; without an outflow integrand the lists at
  // index 2 stay empty.
  merged.facetSdxTerms.assign(kNumFormCellTypes, std::vector<FEMTerm>());
  merged.facetSdtTerms.assign(kNumFormCellTypes, std::vector<FEMTerm>());
  for (int c = 1; c < kNumFormCellTypes; ++c) {
    if (c == 2 && !merged.hasOutflow) continue;
    const std::size_t k = static_cast<std::size_t>(c);
    merged.facets[k].evaluate().collectFacetTerms(merged.facetSdxTerms[k], merged.facetSdtTerms[k],
                                                  facetRotated[k]);
  }

  // Runs once the merged FEM terms exist and before this set-up files any request. An empty
  // callback is skipped.
  if (femTermsCheck) femTermsCheck(*this);
  setCoordSystemFlags(interiorRotated, facetRotated);
  for (const WeakForm& weak : weakForms) weak.registerFieldRequests(weakFormTerms);
  writeDescriptions(outName);
}

// Both texts are built in memory before a file is opened, so a failure while formatting leaves
// existing files untouched. With a descriptionSink set, nothing is written to disk here.
void PhySubConfigForms::writeDescriptions(const std::string& outName) const {
  std::ostringstream tex;
  startLatexDocument(tex);
  writeLatex(tex, 0, false, true, true, true, true, true);
  tex << "\n\n\n\\end{document}\n";
  std::ostringstream text;
  writeLatex(text, 1, false, true, true, true, true, true);
  const std::pair<std::string, std::string> files[] = {{outName + ".tex", tex.str()},
                                                        {outName + ".txt", text.str()}};
  for (const auto& file : files) {
    if (descriptionSink) {
      descriptionSink(file.first, file.second);
      continue;
    }
    std::ofstream out(file.first, std::ios::out | std::ios::trunc);
    if (!out) QB_FATAL("cannot open " + file.first + " for writing\n");
    out << file.second;
    // Closing flushes the buffer, so the test after it also catches write errors that show up only
    // at that point.
    out.close();
    if (!out) QB_FATAL("cannot write " + file.first + "\n");
  }
}

}  // namespace DiffForm
}  // namespace qb
