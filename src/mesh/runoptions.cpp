#include "mesh/runoptions.h"

namespace qb {

}  // namespace qb
