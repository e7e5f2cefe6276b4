// The six prepared variants of a form component (field and weight, each as value, star value and
// jump), the whole form built from its space and time parts, and the copy of forms and
// integrands to another equation system.
#include <cstddef>
#include <string>
#include <utility>

#include "common/fatalerror.h"
#include "physics/forms/differentialforms.h"

namespace qb {
namespace DiffForm {

namespace {

const Rational kOne(1, 1);

// Field and star hold separate phyF values, so each is tested by itself; other fields in the part
// stay as they are.
void renameFactorFields(tensorialPart& part, phyF fromField, phyF toField) {
  for (TensorFactor& factor : part.tensors) {
    if (factor.field.phyF == fromField) factor.field.phyF = toField;
    if (factor.star.phyF == fromField) factor.star.phyF = toField;
  }
}

// Re-added term by term: renaming may make two parts of one basis equal.
void renameTermFields(FormSingleTerms& terms, phyF fromField, phyF toField) {
  // The new terms are collected in a separate object, so the list being walked does not change
  // under the walk. The copied names still show the old field until the callers replace them.
  FormSingleTerms renamed;
  renamed.latexName = terms.latexName;
  renamed.name = terms.name;
  terms.forEachTerm([&](const FormBasisKey&, const STFormTerm& term) {
    STFormTerm copy = term;
    renameFactorFields(copy.part, fromField, toField);
    renamed.addTerm(copy, kOne);
  });
  terms = std::move(renamed);
}

// The result refers into form and is valid only as long as form lives. A number outside the
// enumeration, possible after a cast, falls through to the fatal error.
const STFormComponent& componentAt(const STForm& form, FormPartSelection part) {
  switch (part) {
  case fps_xPart: return form.xPart;
  case fps_tPart: return form.tPart;
  case fps_whole: return form.whole;
  }
  QB_FATAL("form part " + std::to_string(static_cast<int>(part)) + " outside 0..2\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Components.

void STFormComponent::set(int order, bool isTimePart, bool topSide, const PhyFldC& field,
                          compT starCT, const Rational& factorIn, bool eDependence) {
  // The factor stays with the component and is not multiplied into parts or variants. combineParts
  // applies it, so putting it in here as well would count it twice.
  factor = factorIn;
  setTensorialParts(field.phyF, field.cT, starCT, order > 0 ? dlo_wedge : dlo_juxtaposition,
                    eDependence);
  buildVariants(order, isTimePart, topSide);
}

void STFormComponent::setTensorialParts(phyF phyFIn, compT cT, compT starCT, DiffLinkOp linkOp,
                                        bool eDependence) {
  for (int w = 0; w < 2; ++w) {
    const bool isWeight = w == 1;
    auto& row = parts[static_cast<std::size_t>(w)];
    // Each part is reset, so that a second call starts from an empty part and does not add to the
    // old tensor factors.
    for (tensorialPart& part : row) part = tensorialPart();
    // The value, the star value as a plain field, and the value carrying its star.
    row[0].addTensorFactor(phyFIn, cT, linkOp, kOne, Val, eDependence, isWeight);
    // The star column passes false for eDependence, while the two other columns pass on the
    // caller's flag.
    row[1].addTensorFactor(phyFIn, starCT, linkOp, kOne, Val, false, isWeight);
    row[2].addTensorFactor(phyFIn, cT, linkOp, kOne, starCT, eDependence, isWeight);
  }
}

void STFormComponent::buildVariants(int order, bool isTimePart, bool topSide) {
  for (std::size_t w = 0; w < 2; ++w)
    for (std::size_t f = 0; f < 3; ++f) {
      // The variants are derived data: each call discards them and starts again from parts, so a
      // change to parts shows only after this has run.
      FormSingleTerms& variant = variants[w][f];
      variant.clear();
      STFormTerm term;
      term.part = parts[w][f];
      // An invalid basis clears the part: the variant stays empty.
      term.setBasis(order, isTimePart ? 1 : 0, topSide);
      // The variant is named by its symbol text; the value variant also names the component.
      std::string expandedLatexIn, symbolLatexIn, expandedTextIn, symbolTextIn;
      // The texts are taken after setBasis, because tableTexts writes the basis from the side and
      // the orders held by the term.
      term.tableTexts(expandedLatexIn, symbolLatexIn, 0, 0, false);
      term.tableTexts(expandedTextIn, symbolTextIn, 1, 0, false);
      variant.latexName = symbolLatexIn;
      variant.name = symbolTextIn;
      if (w == 0 && f == 0) {
        expandedLatex = expandedLatexIn;
        expandedText = expandedTextIn;
        symbolLatex = symbolLatexIn;
        symbolText = symbolTextIn;
      }
      // Terms go in with factor one. The component's own factor is left for the step that joins
      // both parts.
      variant.addTerm(term, kOne);
    }
}

void STFormComponent::setNames(const std::string& formName) {
  // The form name written as a vector field: its star value in column 1, the weight in row 1, the
  // jump in column 2.
  for (std::size_t w = 0; w < 2; ++w)
    for (std::size_t f = 0; f < 3; ++f) {
      FormSingleTerms& variant = variants[w][f];
      // The jump column keeps the cT of the value and differs from it only by the brackets that
      // fieldSymbol adds.
      const compT cT = f == 1 ? Star : Val;
      fieldSymbol(variant.name, formName, 1, cT, w == 1, f == 2, 1, true);
      fieldSymbol(variant.latexName, formName, 1, cT, w == 1, f == 2, 0, true);
    }
}

// Both stores are renamed: the parts because later rebuilds start from them, and the variants
// because they hold their own copies of the terms.
void STFormComponent::renameField(phyF fromField, phyF toField) {
  for (auto& row : parts)
    for (tensorialPart& part : row) renameFactorFields(part, fromField, toField);
  for (auto& row : variants)
    for (FormSingleTerms& variant : row) renameTermFields(variant, fromField, toField);
}

// ---------------------------------------------------------------------------------------------
// Forms.

void STForm::combineParts(STFormComponent& whole, const STFormComponent& xPart,
                          const STFormComponent& tPart, const std::string& name) {
  // Each variant of the whole is the sum of the same variant of both parts, scaled by the factor
  // of the part it comes from. A time part with factor -1 thus enters the weight row and the jump
  // column with a minus too.
  for (std::size_t w = 0; w < 2; ++w)
    for (std::size_t f = 0; f < 3; ++f) {
      FormSingleTerms sum;
      for (const STFormComponent* part : {&xPart, &tPart}) {
        const Rational scale = part->factor;
        part->variants[w][f].forEachTerm([&sum, &scale](const FormBasisKey&,
                                                        const STFormTerm& term) {
          sum.addTerm(term, scale);
        });
      }
      // Only the terms are moved over; the names of the whole come from setNames, after all
      // variants are filled.
      whole.variants[w][f].terms = std::move(sum.terms);
    }
  whole.setNames(name);
}

void STForm::rebuildVariants() {
  // An order zero form has no time part. The whole is built first and then copied over xPart, so
  // its tensorial parts must be set in whole; whatever xPart held is lost.
  if (formOrder == 0) {
    whole.buildVariants(0, false, topSide);
    xPart = whole;
    return;
  }
  if (topSide && formOrder > 2) QB_RAISED_ERROR("(formOrder > 2) for topSide == true)!\n");
  // Only the time part is left at this order, with space order 1 and time order 1. As for order
  // zero, whole is the source and the component is its copy.
  if (topSide && formOrder == 2) {
    whole.buildVariants(1, true, true);
    tPart = whole;
    return;
  }
  // The space and time orders of each part add up to the form order: order 2 gives (2, 0) and (1,
  // 1). Both parts must be built before they are combined, since combineParts reads their
  // variants.
  xPart.buildVariants(formOrder, false, topSide);
  tPart.buildVariants(formOrder - 1, true, topSide);
  combineParts(whole, xPart, tPart, name);
}

void STForm::copyForSystem(const STForm& source, phyF fromField, phyF toField) {
  *this = source;
  // Renaming comes before the rebuild, because the rebuild takes terms and symbol names from the
  // renamed parts.
  for (STFormComponent* component : {&xPart, &tPart, &whole})
    component->renameField(fromField, toField);
  rebuildVariants();
}

// ---------------------------------------------------------------------------------------------
// Integrands.

void FormU::copyForSystem(const FormU& source, int systemIndexIn, phyF fromField, phyF toField,
                          const STForms& forms) {
  *this = source;
  systemIndex = systemIndexIn;
  renameTermFields(value, fromField, toField);
  // The tests run from left to right and stop at the first failure, so the inner list is not
  // indexed before systemIndex has proved valid.
  const bool known = systemIndex >= 0 && systemIndex < static_cast<int>(forms.forms.size()) &&
                     formIndex >= 0 &&
                     formIndex < static_cast<int>(forms.forms[static_cast<std::size_t>(
                                                      systemIndex)].size()) &&
                     part >= fps_xPart && part <= fps_whole && weightRow >= 0 &&
                     weightRow < 2 && fsjColumn >= 0 && fsjColumn < 3;
  if (!known)
    QB_FATAL("system " + std::to_string(systemIndex) + " has no form " +
             std::to_string(formIndex) + " (part " + std::to_string(static_cast<int>(part)) +
             ", row " + std::to_string(weightRow) + ", column " + std::to_string(fsjColumn) +
             ") to copy a factor for\n");
  const STForm& form =
      forms.forms[static_cast<std::size_t>(systemIndex)][static_cast<std::size_t>(formIndex)];
  // The renamed terms still carry the names of the source form. The entry with the same part, row
  // and column in the target system supplies the new ones, so that system's forms must be ready
  // before integrands are copied.
  const FormSingleTerms& entry = componentAt(form, part)
                                     .variants[static_cast<std::size_t>(weightRow)]
                                              [static_cast<std::size_t>(fsjColumn)];
  value.name = entry.name;
  value.latexName = entry.latexName;
}

void FormWedge::copyForSystem(const FormWedge& source, int systemIndex, phyF fromField,
                              phyF toField, const STForms& forms) {
  *this = source;
  // The assignment gave formUs the size of the source, so one index pairs both lists. The factor
  // and name of the wedge itself are taken over unchanged.
  for (std::size_t i = 0; i < formUs.size(); ++i)
    formUs[i].copyForSystem(source.formUs[i], systemIndex, fromField, toField, forms);
}

void FormSum::copyForSystem(const FormSum& source, int systemIndex, phyF fromField,
                            phyF toField, const STForms& forms) {
  *this = source;
  for (std::size_t i = 0; i < wedges.size(); ++i)
    wedges[i].copyForSystem(source.wedges[i], systemIndex, fromField, toField, forms);
}

void FormIntegrands::copyForSystem(const FormIntegrands& source, int systemIndex,
                                   phyF fromField, phyF toField, const STForms& forms) {
  *this = source;
  // Interior and facet sums get the same system and field pair, so that both refer to the same
  // forms after the copy.
  interior.copyForSystem(source.interior, systemIndex, fromField, toField, forms);
  for (std::size_t c = 0; c < facets.size(); ++c)
    facets[c].copyForSystem(source.facets[c], systemIndex, fromField, toField, forms);
}

void WeakForm::copyForSystem(const WeakForm& source, int systemIndex, phyF fromField,
                             phyF toField, const STForms& forms) {
  *this = source;
  weakForm.copyForSystem(source.weakForm, systemIndex, fromField, toField, forms);
  // The error measures and post-processing sums refer to forms as well, so they have to move to
  // the new system together with the weak form.
  for (std::size_t i = 0; i < errorMeasures.size(); ++i)
    errorMeasures[i].copyForSystem(source.errorMeasures[i], systemIndex, fromField, toField,
                                   forms);
  for (std::size_t i = 0; i < postProcess.size(); ++i)
    postProcess[i].copyForSystem(source.postProcess[i], systemIndex, fromField, toField, forms);
}

}  // namespace DiffForm
}  // namespace qb
