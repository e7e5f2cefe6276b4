/*
 * Creates dispersion records and answers questions about a term by reading the record its level-2
 * entry holds. Both public queries of a term go through data(), which stops unless that record is
 * a gADE. registerEMBase installs createDatGL2 as the factory, so it has to run before anything
 * asks that factory for a record.
 */
#include "physics/em/ade.h"

#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

gADE::~gADE() = default;

void gADE::setUpFromNumber(const gNumberL2& number, int) {
  if (number.numbers.size() < 2)
    QB_FATAL("ADE should have both numerator (set a) and denominator(set 1)\n");
  std::ostream& out = console();
  out << "numerator\t";
  printgNumberL1(out, number.numbers[0]);
  out << "\n";
  out << "denominator\t";
  printgNumberL1(out, number.numbers[1]);
  out << "\n";
  out.flush();
  QB_FATAL("Check the line maxPowerB. The logic is not correct (for example if fails for Drude "
           "model). There is one more instance of this in the code. Look for ++maxPowerB in the "
           "code.\n");
}

std::unique_ptr<datGL2> createDatGL2(int type) {
  if (type != kADEDataType) QB_FATAL("invalid type");
  return std::make_unique<gADE>();
}

const gADE& ADETerm::data() const {
  // The cast gives null both for an entry without a record and for a record of another type.
  const gADE* ade = dynamic_cast<const gADE*>(entry_->ade.get());
  if (ade == nullptr) QB_FATAL("this pointer should not be equal to NULL at this point\n");
  return *ade;
}

// Index 0 counts, so a default record contributes.
bool ADETerm::contributesToJ() const { return data().currentIndex >= 0; }

bool ADETerm::isEntryActive(int i) const {
  const gADE& ade = data();
  if (i < 0 || static_cast<std::size_t>(i) >= ade.counts.size())
    QB_FATAL("dispersive sub-term " + std::to_string(i) + " is outside the " +
             std::to_string(ade.counts.size()) + " sub-terms of its record\n");
  return ade.counts[static_cast<std::size_t>(i)] > 0;
}

void registerEMBase() { setDatGL2Factory(&createDatGL2); }

}  // namespace qb
