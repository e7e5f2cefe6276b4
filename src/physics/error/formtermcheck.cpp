/*
 * Sorts the field terms of an error-measure expression by form kind and turns them into field
 * requests. checkFormTermLists collects four lists, stops on a list that the cell cannot carry,
 * and passes the rest to registerTerms, which writes into the caller's tables. The checks precede
 * registration, so a rejected expression adds no requests.
 */
#include "physics/error/formtermcheck.h"

#include <vector>

#include "common/fatalerror.h"

namespace qb {

namespace {

void registerTerms(const std::vector<FormTermRequest>& terms, int cellType, int kind,
                   DiffForm::WeakFormTerms& tables) {
  for (const FormTermRequest& term : terms) {
    // A constant term adds no request, though it still counts in the caller's emptiness checks.
    if (term.isConstant) continue;
    PhyFldC pfc = term.pfc;
    tables.addFieldRequest(pfc, term.pfcStar, term.needsStar, intSPostSol, cellType, kind,
                           term.contracting, term.e_Index, term.needsExact, true);
  }
}

}  // namespace

void checkFormTermLists(const PhyOperatorTreeNode& expression, int cellType, bool isInterior,
                        DiffForm::WeakFormTerms& tables) {
  std::vector<FormTermRequest> zeroForms, sdxTerms, sdtTerms, omegaForms;
  collectFormTerms(expression, zeroForms, sdxTerms, sdtTerms, omegaForms);
  if (!zeroForms.empty()) QB_FATAL("(zeroForms.size() > 0)\n");
  if (isInterior) {
    if (!sdxTerms.empty()) QB_FATAL("(sdxTerms.size() > 0)\n");
    if (!sdtTerms.empty()) QB_FATAL("(sdtTerms.size() > 0)\n");
    registerTerms(omegaForms, cellType, DiffForm::ftk_Omega, tables);
    return;
  }
  if (!omegaForms.empty()) QB_FATAL("(omegaForms.size() > 0)\n");
  registerTerms(sdxTerms, cellType, DiffForm::ftk_sdX, tables);
  registerTerms(sdtTerms, cellType, DiffForm::ftk_sdt, tables);
}

}  // namespace qb
