// The text form of the number database of an electromagnetic sub-configuration: its four tables
// (scalars, and the three levels of lists) read from a block and written out whole.
#pragma once

#include <iosfwd>

#include "tensor/gtensorfld.h"

namespace qb {

// "{ <table> { <key> <value> ... } ... }" with the tables "scalars"/"Scalars"/"scalar"/"Scalar",
// "l1s"/"L1s"/"l1"/"L1", "l2s"/"L2s"/"l2"/"L2" and "l3s"/"L3s"/"l3"/"L3". A value may refer to an
// entry read before it ("i <key>") when db is the shared database. A key word that is no integer
// ends its table (one line on the error stream names it). After each scalar, the current run
// configuration (when there is one) may replace its value; generator and random index stay.
std::istream& readgNumberDB(std::istream& in, gNumberDB& db);

// Every table in key order; only the scalars table reads back (the list printers start comments).
std::ostream& printgNumberDB(std::ostream& out, const gNumberDB& db);

}  // namespace qb
