// Voigt index maps: conversions between a pair of tensor indices, its Voigt index and its position
// in the packed symmetric storage of order-2 tensors, in 2-D and 3-D.
//
// Voigt order in 3-D: 0 (0,0), 1 (1,1), 2 (2,2), 3 (1,2), 4 (0,2), 5 (0,1); in 2-D: 0 (0,0),
// 1 (1,1), 2 (0,1). The tables are process-wide, built once per process by initVoigtIndexMaps and
// emptied by resetVoigtIndexMaps (resetProcessState runs it).
#pragma once

#include <vector>

#include <blitz/array.h>

namespace qb {

// The index pair of each Voigt index; the one source of the Voigt order.
constexpr int kVoigtPairs3D[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
constexpr int kVoigtPairs2D[3][2] = {{0, 0}, {1, 1}, {0, 1}};

// Voigt index of (i, j) (symmetric in i and j) and index pair of each Voigt index.
extern blitz::Array<int, 2> g_voigtM2V;    // 3 x 3
extern blitz::Array<int, 2> g_voigtV2M;    // 6 x 2
extern blitz::Array<int, 2> g_voigtM2V2D;  // 2 x 2
extern blitz::Array<int, 2> g_voigtV2M2D;  // 3 x 2

// Storage position of each Voigt index, and Voigt index of each storage position.
extern std::vector<int> v2Imapd2, v2Imapd3;
extern std::vector<int> I2vmapd2, I2vmapd3;
// Whether a Voigt index, or a storage position, is a diagonal component.
extern std::vector<bool> vIsDiagd2, vIsDiagd3;
extern std::vector<bool> IIsDiagd2, IIsDiagd3;
// Storage positions of the diagonal components (ascending) and their Voigt indices; the same for
// the off-diagonal components.
extern std::vector<int> posIDiagd2, posIDiagd3;
extern std::vector<int> posvDiagd2, posvDiagd3;
extern std::vector<int> posINonDiagd2, posINonDiagd3;
extern std::vector<int> posvNonDiagd2, posvNonDiagd3;

// Builds every table, writes them to "_symTensorMapsIndices.txt" in the working folder (a file
// that cannot be written is fatal, naming it) and then runs the installed follow-up. Running it
// again yields the same tables.
void initVoigtIndexMaps();
// Empties the tables (the state before any build).
void resetVoigtIndexMaps();
// True once initVoigtIndexMaps has built the tables.
bool voigtIndexMapsBuilt();

// What initVoigtIndexMaps calls when the tables are ready: the solid constitutive code installs
// its index-list set-up here (null: nothing is called).
using VoigtMapsFollowUp = void (*)();
void setVoigtMapsFollowUp(VoigtMapsFollowUp followUp);

}  // namespace qb
