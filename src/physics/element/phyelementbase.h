// The element of a patch as the physics side holds it. The element proper derives from this
// class; field-value holders borrow it by pointer.
#pragma once

#include <iosfwd>

#include "numerics/phyelementaccess.h"

namespace qb {

class PhyElementBase : public PhyElementAccess {
public:
  // The element as messages name it: the ids of its interior cells.
  void printID(std::ostream& out) const { printInteriorCellIDs(out); }
};

}  // namespace qb
