#include "physics/error/phyerror.h"

#include <ostream>

#include "common/binaryio.h"
#include "common/coordinatefacts.h"

namespace qb {

femError_elementBaseTerm::femError_elementBaseTerm()
    : adaptivtyFlag(currentCoordinateFacts().initialAdaptivityFlag) {}

void femError_elementBaseTerm::assign(const femError_elementBaseTerm& other, bool clearFlag) {
  *this = other;
  if (clearFlag) adaptivtyFlag = 0;
}

void femError_elementBaseTerm::print(std::ostream& out) const {
  out << "adaptivtyFlag\t" << adaptivtyFlag << '\n'
      << "elementSize\n" << elementSize << '\n'
      << "physics_errorTerms\t" << physics_errorTerms.size() << '\n';
  for (std::size_t i = 0; i < physics_errorTerms.size(); ++i)
    out << "physics#_" << i << '\n' << physics_errorTerms[i] << '\n';
}

std::ostream& operator<<(std::ostream& out, const femError_computation& c) {
  out << "a\t" << c.a << "\tb\t" << c.b << "\tC\t" << c.C << "\teffective_inflow_C\t"
      << c.effective_inflow_C << "\tK-indicator\t" << c.K_indicator
      << "\teffective_inflow_k_indicator\t" << c.effective_inflow_k_indicator << "\tE\t" << c.E
      << "\te\t" << c.e << "\thSize\t" << c.hSize << "\tpUncut\t" << c.pUncut << "\tpTarget\t"
      << c.pTarget << "\tp\t" << c.p << "\ts\t" << c.s << "\tE_lowerMaker\t" << c.E_lowerMaker
      << "\tE_upperMaker\t" << c.E_upperMaker << "\tbTemporary\t" << c.bTemporary << '\n'
      << "\tbKCorrection\t" << c.bKCorrection << "\te_Norm\t" << c.e_Norm << "\ne_tNorm\n";
  if (c.e_tNorm)
    out << *c.e_tNorm;
  else
    out << "NULLTENSOR";
  return out << '\n';
}

std::ostream& operator<<(std::ostream& out, const femError_physicsTerm& t) {
  out << "pMin\t" << t.pMin << "\tpMax\t" << t.pMax << "\tp\t" << t.p << "\tpTarget\t"
      << t.pTarget << "\ts\t" << t.s << "\thSize\t" << t.hSize;
  out << "\nE_lower\t" << t.E_lower;
  out << "\nE_upper\t" << t.E_upper;
  out << "\nerror_errorTerms\t" << t.error_errorTerms.size() << '\n';
  for (std::size_t k = 0; k < t.error_errorTerms.size(); ++k) {
    const auto& computations = t.error_errorTerms[k];
    out << "error_" << k << "\tnumErrorComputations_" << computations.size() << '\n';
    for (std::size_t j = 0; j < computations.size(); ++j)
      out << "comp#_" << j << '\n' << computations[j] << '\n';
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const femError_elementBaseTerm& record) {
  record.print(out);
  return out;
}

}  // namespace qb
