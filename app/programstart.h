// What every start of the program does before it looks at its command line: the debug and log
// files of the working folder, the simplex power tables with their dump, and the services that
// the upper libraries install in the lower ones.
#pragma once

namespace qb {

// Opens (and empties) the start-up files, writes "_out_v2d.txt" and installs every library's
// services. Installing again gives the same result.
void startProgram();

}  // namespace qb
