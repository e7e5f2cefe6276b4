#include "common/differentialforms.h"

#include <cstdlib>
#include <iostream>
#include <map>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/processstate.h"

namespace qb {

namespace {

// The table the owning library installed, as given, and the lookup built from it.
std::vector<std::pair<int, std::string>>& installedPhyFNames() {
  static std::vector<std::pair<int, std::string>> installed;
  return installed;
}

std::map<int, std::string>& phyFNames() {
  static std::map<int, std::string> names;
  return names;
}

// The names are a constant table: a process reset brings back the whole installed table, never
// an empty one.
void restorePhyFShortNames() {
  phyFNames().clear();
  for (const auto& entry : installedPhyFNames()) phyFNames()[entry.first] = entry.second;
}

const StateResetRegistrar kPhyFNamesReset("field-kind names", StateScope::PerProcess,
                                          &restorePhyFShortNames);

} // namespace

void setPhyFShortNames(const std::vector<std::pair<int, std::string>>& names) {
  installedPhyFNames() = names;
  restorePhyFShortNames();
}

void resetPhyFShortNames() {
  installedPhyFNames().clear();
  restorePhyFShortNames();
}

phyF read_phyFld(const std::string& word) {
  if (word == "-1" || word == "None") return static_cast<phyF>(-1);
  if (word == "0" || word == "Void") return static_cast<phyF>(0);
  const int number = std::atoi(word.c_str());
  if (number != 0) return static_cast<phyF>(number);
  for (const auto& entry : phyFNames()) {
    if (entry.second == word) return static_cast<phyF>(entry.first);
  }
  QB_RAISED_ERROR("read_phyFld cannot read fld!\n");
}

phyF readPhyF(std::istream& in, bool withComments) {
  std::string word;
  if (!withComments) {
    in >> word;
    return read_phyFld(word);
  }
  return read_phyFld(readCommentedToken(in));
}

int getPhyFTensorOrder(phyF value) {
  const int v = static_cast<int>(value);
  if (v == -1 || (v >= 7 && v <= 9) || (v >= 11 && v <= 13) || v == 15 || (v >= 18 && v <= 20) ||
      (v >= 70 && v <= 72) || (v >= 122 && v <= 127))
    return 0;
  if ((v >= 0 && v <= 2) || v == 4 || v == 10 || v == 14 || v == 16 || (v >= 40 && v <= 65) ||
      (v >= 73 && v <= 75))
    return 1;
  if (v == 3 || v == 5 || v == 6 || (v >= 76 && v <= 78) || (v >= 80 && v <= 98) ||
      (v >= 109 && v <= 112))
    return 2;
  QB_FATAL("unknown phyF!\n");
}

int getPhyFTensorType(phyF value) {
  const int v = static_cast<int>(value);
  return (v == 3 || v == 5 || v == 6) ? 1 : 0;
}

void getPhyFName(phyF value, std::string& out, int printOption) {
  if (printOption != 1) QB_RAISED_ERROR("LaTeX field-kind symbols are not available\n");
  const auto it = phyFNames().find(static_cast<int>(value));
  if (it == phyFNames().end()) QB_RAISED_ERROR("unknown phyF!\n");
  out = it->second;
}

void compTTimeDecoration(compT value, const std::string& text, std::string& out, int printOption,
                         bool /*wrap*/) {
  if (value == Val) {
    out = text;
    return;
  }
  if (printOption != 1) QB_RAISED_ERROR("LaTeX computation-type decorations are not available\n");
  compTName(out, value);
}

void compTSpaceDecoration(compT value, const std::string& text, std::string& out,
                          int printOption) {
  if (printOption != 1 && value != Val)
    QB_RAISED_ERROR("LaTeX computation-type decorations are not available\n");
  out = text;
}

bool isStarCompT(compT value) {
  switch (value) {
  case TFluxStar:
  case XFluxStar:
  case Star:
  case StarDot:
  case DXSymStar: return true;
  default: return false;
  }
}

compT starCompT2BaseOrNone(compT value) {
  switch (value) {
  case TFluxStar: return TFlux;
  case XFluxStar: return XFlux;
  case Star: return Val;
  case StarDot: return DT;
  case DXSymStar: return DXSym;
  default: return static_cast<compT>(57);
  }
}

compT baseCompT2Star(compT value) {
  switch (value) {
  case DT: return StarDot;
  case TFlux: return TFluxStar;
  case XFlux: return XFluxStar;
  case DXSym: return DXSymStar;
  default: return Star;
  }
}

compT baseCompT2Exact(compT value) {
  switch (value) {
  case TFlux: return TFluxExact;
  case XFlux: return XFluxExact;
  default: return Exact;
  }
}

}  // namespace qb
