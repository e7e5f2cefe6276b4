// Form files shared by the reader and set-up tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qbtest {

// One form file: a 0-form on the system's field and a top-side 1-form F with its space part a
// spatial flux and its time part a time flux; the weak form is -F ^ d(w) inside and F* ^ w on
// every facet (outflow: F ^ w), with one error measure of empty integrands.
inline const char* const kFormFile = R"(STForms AllSystemsSameForm 1
SysNo 0 NumSTForms 2 STForms
form0 0 top0 0 { Field fld 0 ct Val endField }
form1 1 top1 1 nameF F
xPart { Field ct XFlux endField StarCt XFluxStar }
tPart { Field ct TFlux endField StarCt TFluxStar }
SystemIntegrands AllSystemsSameForm 1 SysNo 0 ReadSysNo 1
WeakForm FormIntegrands Interior [ [ < -1 > { [ F1 ] } ^ { ( d ) [ F0 w ] } ] ]
Facets OneFacetInput 1 { generalFacet [ [ { [ F1 s ] } ^ { [ F0 w ] } ] ] }
errorMeasure num_errorMeasure 1 ErrorMeasureNo 0 name energy
FormIntegrands Interior [ ] Facets OneFacetInput 0 { boundary [ ] }
postProcess num_postProcess 0
)";

// Two systems with forms of their own; the second system's weak form is left empty.
inline const char* const kTwoSystemFile = R"(STForms AllSystemsSameForm 0 NumSysInputs 2
SysNo 0 NumSTForms 1 STForms f 0 t 0 { Field ct Val endField }
SysNo 1 NumSTForms 1 STForms f 0 t 0 { Field fld Vel ct DT endField < 1 / 2 > }
SystemIntegrands AllSystemsSameForm 0
SysNo 0 ReadSysNo 1 WeakForm FormIntegrands Interior [ [ { [ F0 w ] } ^ { [ S1 F0 ] } ] ]
Facets OneFacetInput 0 { inflow [ ] interior [ [ { [ F0 wJ ] } ] ] }
errorMeasure num_errorMeasure 0 postProcess num_postProcess 0
SysNo 1 ReadSysNo 0
)";

inline std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The text with the word at (nth occurrence of anchor) + offset replaced by replacement (which
// may hold several words).
inline std::string mutated(const std::string& text, const std::string& anchor, int nth, int offset,
                    const std::string& replacement) {
  std::vector<std::string> words = wordsOf(text);
  int seen = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != anchor || seen++ != nth) continue;
    words[i + static_cast<std::size_t>(offset)] = replacement;
    std::string out;
    for (const std::string& w : words) out += w + " ";
    return out;
  }
  ADD_FAILURE() << "no occurrence " << nth << " of " << anchor;
  return text;
}

}  // namespace qbtest
