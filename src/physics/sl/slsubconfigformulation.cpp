/*
 * Turns the form-config file name into the solid's formulation: the name is looked up in a fixed
 * table, and the row found sets option entries, the derivative levels asked of the coordinate
 * manager and, for the action form, extra velocity terms on facets. The order of steps matters.
 * The option list is filled out to six entries before entries 1 and 4 are read, the table row is
 * checked before its formulation code is used, and the facet terms come last, behind an early
 * return for the other two formulations. A name missing from the table is a fatal error.
 */
#include <algorithm>
#include <fstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "physics/sl/slsubconfig.h"

namespace qb {

namespace {

struct SolidForm {
  const char* name;
  int formulation;  // 0 one-field, 1 three-field, 2 one-field action
  // Goes into option entry 2, and just when the option list came with fewer than six entries.
  bool damping;
  // Makes the action form ask for interior derivative level 6; codes 0 and 1 ask for it whatever
  // this flag says.
  bool stressDivergence;
};

const SolidForm kSolidForms[] = {
    {"formConfig/_EDLin1FieldForm", 0, false, false},
    {"formConfig/_EDLin1FieldFormDamping", 0, true, false},
    {"formConfig/_EDLin1FieldFormDampingWDamage", 0, false, false},
    {"formConfig/_EDLin1FieldFormStressDiv", 0, false, true},
    {"formConfig/_EDLin1FieldFormStressDivDamping", 0, true, true},
    {"formConfig/_EDLin3FieldForm", 1, false, false},
    {"formConfig/_EDLin3FieldFormDamping", 1, true, false},
    {"formConfig/_EDLin3FieldFormStressDiv", 1, false, true},
    {"formConfig/_EDLin3FieldFormStressDivDamping", 1, true, true},
    {"formConfig/_EDLin1FieldActionForm", 2, false, false},
    {"formConfig/_EDLin1FieldActionFormDamping", 2, true, false},
    {"formConfig/_EDLin1FieldActionFormStressDiv", 2, false, true},
    {"formConfig/_EDLin1FieldActionFormStressDivDamping", 2, true, true}};

// The table grows on demand: when it is empty, stage 2 with cell type 4 makes three stages and
// five lists in the last of them. Each reference is taken after the resize of its own level,
// because a resize may move the elements. A key already in the list is left alone, so a second
// set-up adds no duplicate. Stage and cell type must not be negative.
void addOnce(DiffForm::StageCellLists& table, int stage, int cellType,
             const PhyFldC& key) {
  if (static_cast<int>(table.size()) <= stage) table.resize(static_cast<std::size_t>(stage) + 1);
  std::vector<DiffForm::PhyFldCList>& row = table[static_cast<std::size_t>(stage)];
  if (static_cast<int>(row.size()) <= cellType) row.resize(static_cast<std::size_t>(cellType) + 1);
  DiffForm::PhyFldCList& list = row[static_cast<std::size_t>(cellType)];
  if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

}  // namespace

void SLSubConfig::setupFormulation() {
  const SolidForm* form = nullptr;
  // Whole names are compared, folder included. A prefix test would pick wrong rows, since the
  // first name of the table also begins the next four.
  for (const SolidForm& candidate : kSolidForms)
    if (inputFormFileNameWOExt == candidate.name) form = &candidate;

  // 1-3: option entries.
  const int dampingFlag = form != nullptr && form->damping ? 1 : 0;
  if (physics_options.extent(0) < 6) {
    // Entries 0 and 1 are saved because the resize and the fill with zeros lose them. A list of 0,
    // 1 becomes 0, 1, damping flag, 0, -1, 0.
    const int f0 = option(0);
    const int f1 = option(1);
    physics_options.resize(6);
    physics_options = 0;
    physics_options(0) = f0;
    physics_options(1) = f1;
    physics_options(2) = dampingFlag;
    physics_options(3) = 0;
    physics_options(4) = -1;
  }
  numTensorFields = physics_options(4);
  // 4-5: the formulation.
  if (form == nullptr) QB_FATAL("the form config file not considered here\n");
  // The file name wins over any formulation code the options held in entry 0.
  physics_options(0) = form->formulation;
  const PhyConfig& run = runConfig();
  if (run.pdePseudoTimeMngr.make_basisFunctions_xDepOnly && form->formulation != 1) {
    console() << "for solid 1F formulation is used, but order of solution in time is zero. This "
                 "results in violation of balance of angular momentum and nonsensical solutions.\n"
                 "As a result, the formulation is changed to 3 field formulation.\n";
    QB_FATAL("Use a 3F formulation for this solid simulation so solution depending on space only "
             "can be supported\n");
  }
  // 6: the anti-plane flag for the post-processing scripts.
  {
    std::ofstream out("antiShearOut.txt", std::ios::out | std::ios::trunc);
    if (!out) QB_FATAL("cannot open the file antiShearOut.txt for writing\n");
    out << physics_options(1) << '\n';
  }
  // 7-9: derivative levels.
  PhySubConfig::setupFormulation();
  if (form->formulation == 0 || form->formulation == 2) {
    run.coordMng.setRequiredDerivatives(interiorCompL, 5, -1);
    run.coordMng.setRequiredDerivatives(facetCompL, 3, -1);
  }
  // The balance law of the one- and three-field forms differentiates the stress inside the
  // element, and the solid takes that divergence from the second space derivatives of the
  // displacement: without them the interior term could not be evaluated.
  if (form->stressDivergence || form->formulation != 2)
    run.coordMng.setRequiredDerivatives(interiorCompL, 6, -1);
  // 10: the action form.
  if (form->formulation != 2) return;
  const PhyFldC velocity(2, 0);
  const PhyFldC velocityStar(2, 14);
  DiffForm::WeakFormTerms& terms = weakFormTerms;
  for (int normalPart = 0; normalPart < 2; ++normalPart) {
    for (int cellType : {3, 4}) {
      for (int stage : {intSAssembly, intSPostSol}) {
        addOnce(terms.pfc_facet[static_cast<std::size_t>(normalPart)], stage, cellType, velocity);
        addOnce(terms.pfcStar_facet[static_cast<std::size_t>(normalPart)], stage, cellType,
                velocityStar);
        addOnce(terms.pfcStar2Val_facet[static_cast<std::size_t>(normalPart)], stage, cellType,
                velocity);
      }
    }
  }
  if (descData.genLoadT != 1 || !descData.polySolnFld) return;
  const PhyFldC displacement(1, 0);
  for (auto& [desc, flagMap] : descData.polySolnFld->bc_flags) {
    const auto found = flagMap.find(displacement);
    if (found == flagMap.end()) continue;
    // Taken before flagMap[velocity], which may insert an entry into the map being read.
    const vTensor<int> copy = found->second;  // a deep copy of every component
    vTensor<int>& target = flagMap[velocity];
    // Flags the velocity had before are dropped even when the displacement's are empty.
    target = vTensor<int>();
    if (!copy.isEmpty()) target = copy;
  }
}

}  // namespace qb
