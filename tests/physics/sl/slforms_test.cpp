// The weak forms of linear elastodynamics that the solid ships as form files: each reads through
// the form-file reader, gives the terms of the balance of linear momentum and of the kinematic
// relations (with their facet jumps against the star values), and asks for the star values that
// the solid's star-value operations accept.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/phyauxfunctions.h"
#include "config/phyauxiliaryclasses.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::DiffForm;

namespace {

const std::string kFolder = std::string(QB_SOURCE_DIR) + "/config/physics/formConfig/";

// Facet frames: the two-sided facets (interiorT, boundaryT) in the local frame.
const std::vector<int> kFacetFrames = {0, 0, 0, 1, 1};

struct FormsOf {
  PhySubConfigForms forms;
  explicit FormsOf(const std::string& name) {
    qbtest::installLatexPreamble();
    forms.setUpFromFormFile(1, {pf_Disp}, kFolder + name + ".txt", 0, kFacetFrames, name + "Out",
                            false, {});
  }
};

// "weight field [star] product factor [named]" of a term, in the form-file spelling of the
// fields, so that a list of terms reads as the weak form it encodes.
std::string termText(const FEMTerm& t) {
  std::ostringstream out;
  out << t.weight << " | " << t.field;
  if (t.StarSource_Val) out << " *" << t.star;
  out << " | " << static_cast<int>(t.wfProductT) << " | " << t.termConstantFactor;
  if (!t.hasConstantFactor) out << " named";
  return out.str();
}

std::multiset<std::string> textsOf(const std::vector<FEMTerm>& terms) {
  std::multiset<std::string> out;
  for (const FEMTerm& t : terms) out.insert(termText(t));
  return out;
}

TEST(SolidForms, PrintTheTerms) {
  for (const char* name : {"_EDLin1FieldForm", "_EDLin1FieldFormDamping", "_EDLin3FieldForm",
                           "_EDLin3FieldFormDamping", "_EDLin1FieldActionForm"}) {
    FormsOf f(name);
    const FormIntegrands& m = f.forms.mergedIntegrands;
    std::cout << name << "\ninterior\n";
    for (const FEMTerm& t : m.interiorTerms) std::cout << "  " << termText(t) << "\n";
    for (int c = 1; c < 5; ++c) {
      std::cout << "cell " << c << " sdt\n";
      for (const FEMTerm& t : m.facetSdtTerms[c]) std::cout << "  " << termText(t) << "\n";
      std::cout << "cell " << c << " sdx\n";
      for (const FEMTerm& t : m.facetSdxTerms[c]) std::cout << "  " << termText(t) << "\n";
    }
    const WeakFormTerms& w = f.forms.weakFormTerms;
    for (int r = 0; r < 2; ++r)
      for (int c = 3; c < 5; ++c) std::cout << "stars row " << r << " cell " << c << " " << w.pfcStar_facet[r][intSAssembly][c] << "\n";
  }
}

}  // namespace
