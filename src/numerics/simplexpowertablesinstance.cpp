// The process-wide simplex power tables, built (and dumped to "_out_v2d.txt") during static
// initialisation. In its own file so that only programs that use v2d carry it: the unit-test
// binaries then write no file where they are started.
#include "numerics/simplexpowertables.h"

namespace qb {

SimplexPowerTables v2d;

}  // namespace qb
