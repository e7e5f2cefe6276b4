// The command-line entry of the dispersion-front processing ("-jcp"). Not built yet: the entry
// stops with status 1, naming its option.
#pragma once

namespace qb {

// Orders the final fronts of a series of one-dimensional runs along their line and writes them.
void processDispersionFronts();

}  // namespace qb
