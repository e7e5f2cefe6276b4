// Two small enumerations of the slab solver with their text names: the kind of initial data of one
// slab solve (also part of slab output file names) and the stage the slab solver is in. Both are
// written to and read from the slab solver's state text.
#pragma once

#include <iosfwd>
#include <string>

namespace qb {

// Int-based, so that a value without a name can be held and reported.
// sict_none has no name: file names leave their type part out for it.
enum slabICT : int { sict_nz = 0, sict_z = 1, sict_none = 2 };
enum slabAnalysisStageT : int { sas_FEM = 0, sas_PPa_TimeIntValsAp = 1, sas_none = 2 };

// Value to name ("nz", "z"; "FEM", "PPa_TimeIntValsAp", "sas_none"). A value without a name
// writes the value and a line end to standard output and stops with "invalid dat".
void slabICTToString(int value, std::string& text);
void slabAnalysisStageToString(int value, std::string& text);
// Write the name (no separator, no line end); return the stream.
std::ostream& printSlabICT(std::ostream& out, slabICT value);
std::ostream& printSlabAnalysisStage(std::ostream& out, slabAnalysisStageT value);
// Read one comment-skipping token and store the value of that exact (case-sensitive) name. No
// token stops with "invalid file format for reading double", an unknown name with "invalid input
// parameter". Only "nz" and "z" read as a slabICT.
std::istream& readSlabICT(std::istream& in, slabICT& value);
std::istream& readSlabAnalysisStage(std::istream& in, slabAnalysisStageT& value);

}  // namespace qb
