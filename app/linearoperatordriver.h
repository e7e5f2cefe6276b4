// The command-line entries of the slab solvers ("-af" solves with an iterative-solver
// configuration, "-afs" tests the black-box operator). The slab solvers are not built yet: each
// entry stops with status 1, naming its option.
#pragma once

#include <string>

namespace qb {

void runLinearOperatorDriver(const std::string& laConfigName);
void testBlackboxLinearOperator();

}  // namespace qb
