// Operation records of tensor expressions, the index maps of symmetric order-2 tensors, and order-2
// tensors against dense matrices (inverse, products, rows).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "tensor/phytensor.h"
#include "linalg/lafuncs.h"

namespace qb {

// An operation on one tensor; intParam is read for "Contr" only, doubleParam for "." only.
struct UnaryTensorOp {
  MatrixOperationType kind = mo_L1;
  std::int32_t intParam = 0;
  double doubleParam = 0.0;
};

std::istream& operator>>(std::istream& in, UnaryTensorOp& op);
// The kind name and a blank, then the parameter and a blank where the kind has one.
std::ostream& operator<<(std::ostream& out, const UnaryTensorOp& op);

// An operation combining two tensors.
enum tBinaryTensorOp : std::int32_t {
  bto_Times = 0, bto_Dyad = 1, bto_Cross = 2, bto_Dot = 3, bto_Plus = 4, bto_Minus = 5,
  bto_PlusG = 6, bto_MinusG = 7, bto_t = 8, tBinaryTensorOp_SIZE = 9
};

// Reads one word; a word that is no symbol gives tBinaryTensorOp_SIZE (fatal once it is named).
std::istream& operator>>(std::istream& in, tBinaryTensorOp& op);
std::ostream& operator<<(std::ostream& out, tBinaryTensorOp op);
// The symbol of op ("*", "Dyad", "X", ".", "+", "-", "+G", "-G", "t"); another value is fatal.
std::string binaryTensorOpSymbol(tBinaryTensorOp op);

// Index maps of the order-2 tensors of one dimension. A copy shares pairWeights with its source.
class SymTensorMap {
public:
  int dim = -1;
  int symmetric = 0;
  int numComponents = 0;
  blitz::Array<double, 2> pairWeights;     // n x n: 1 on the diagonal, 2 off it when symmetric
  blitz::Array<int, 2> componentOfPair;    // n x n: the stored component of (i, j)
  blitz::Array<int, 2> pairOfComponent;    // m x 2: the pair of component g (smaller index first)
  blitz::Array<double, 1> componentWeights; // m: 2 for an off-diagonal symmetric component
  std::vector<bool> isDiagonal;            // m

  SymTensorMap() = default;
  // Built for dim >= 0; symmetric 1 for the packed storage, 0 for the full one.
  SymTensorMap(int dim, int symmetric);
  SymTensorMap(const SymTensorMap& other);
  SymTensorMap& operator=(const SymTensorMap& other);
};

// The process-wide maps, indexed by the dimension (entry 0 unbuilt).
extern std::vector<SymTensorMap> symTensorMaps;
// Components of (0,0), (0,1), (1,1) in dimension 2 and of (0,0), (0,1), (1,1), (0,2), (1,2), (2,2)
// in dimension 3 (-1 until built).
extern std::array<int, 3> symTensorComponents2D;
extern std::array<int, 6> symTensorComponents3D;
// Rebuilds the symmetric maps for dimensions 1 to n.
void initSymTensorMaps(int n);
// Back to the state before any build (tests; resetProcessState runs it).
void resetSymTensorMaps();
// A caller's table of maps: entry d = SymTensorMap(d, symmetric) for d = 1 to n, entry 0 unbuilt.
void buildTensorMaps(std::vector<SymTensorMap>& maps, int n, int symmetric);

// out := inverse of A; false (out untouched) when A is not a square order-2 tensor. An out of A's
// order, storage type and size that shares no storage is overwritten in place.
bool tensorInverse(const vTensor<double>& A, vTensor<double>& out);
// C := T B, C := B T (C resized when its sizes differ).
void tensorTimesMatrix(blitz::Array<double, 2>& C, const vTensor<double>& T,
                       const blitz::Array<double, 2>& B);
void matrixTimesTensor(blitz::Array<double, 2>& C, const blitz::Array<double, 2>& B,
                       const vTensor<double>& T);
// rows[i][j] = T(i, j).
void copyTensor2ToRows(const vTensor<double>& T, blitz::Array<blitz::Array<double, 1>, 1>& rows);

}  // namespace qb
