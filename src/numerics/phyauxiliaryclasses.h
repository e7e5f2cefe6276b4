// The field-component key of the run configuration, kept here because the integration-cell
// records print their averaged field components with it.
#pragma once

#include <iosfwd>

#include "common/phyauxfunctions.h"

namespace qb {

// A physical field and a computation type; the key of field maps, weight fields and outputs.
struct PhyFldC {
  qb::phyF phyF;
  compT cT;

  PhyFldC(int phyFIn, int cTIn) : phyF(static_cast<qb::phyF>(phyFIn)), cT(static_cast<compT>(cTIn)) {}
};

// "phyF\t<field name>\tcT\t<computation type name>", no line end.
std::ostream& operator<<(std::ostream& out, const PhyFldC& key);

}  // namespace qb
