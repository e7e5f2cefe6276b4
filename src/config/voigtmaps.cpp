/*
 * Builds the lookup tables between tensor index pairs, Voigt indices and packed storage positions
 * for 2-D and 3-D, writes them to a text file and then calls an optional hook. The tables are
 * process-wide globals; a small struct of references selects the set of one dimension, so that the
 * same code fills, prints and empties both. The pair tables come first, from the constant Voigt
 * order, because the storage tables look up their Voigt indices in them. A reset empties the
 * tables and clears the built flag, and a separate registration removes the hook.
 */
#include "config/voigtmaps.h"

#include <fstream>
#include <string>

#include "common/binaryio.h"
#include "common/blitzarrayio.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "tensor/phytensor.h"
#include "tensor/tensorops.h"

namespace qb {

blitz::Array<int, 2> g_voigtM2V;
blitz::Array<int, 2> g_voigtV2M;
blitz::Array<int, 2> g_voigtM2V2D;
blitz::Array<int, 2> g_voigtV2M2D;
std::vector<int> v2Imapd2, v2Imapd3;
std::vector<int> I2vmapd2, I2vmapd3;
std::vector<bool> vIsDiagd2, vIsDiagd3;
std::vector<bool> IIsDiagd2, IIsDiagd3;
std::vector<int> posIDiagd2, posIDiagd3;
std::vector<int> posvDiagd2, posvDiagd3;
std::vector<int> posINonDiagd2, posINonDiagd3;
std::vector<int> posvNonDiagd2, posvNonDiagd3;

namespace {

bool g_voigtBuilt = false;
VoigtMapsFollowUp g_followUp = nullptr;

const char* const kVoigtMapsFile = "_symTensorMapsIndices.txt";

// The tables of one dimension, so that 2-D and 3-D are built and written by the same code.
struct VoigtTables {
  // The members are references, so a copy of the struct still names the same globals. That is why
  // the functions below can take it by value and still change the tables.
  blitz::Array<int, 2>& m2v;
  blitz::Array<int, 2>& v2m;
  std::vector<int>& v2I;
  std::vector<int>& I2v;
  std::vector<bool>& vIsDiag;
  std::vector<bool>& IIsDiag;
  std::vector<int>& posIDiag;
  std::vector<int>& posvDiag;
  std::vector<int>& posINonDiag;
  std::vector<int>& posvNonDiag;
};

VoigtTables tables2D() {
  return {g_voigtM2V2D, g_voigtV2M2D, v2Imapd2,   I2vmapd2,      vIsDiagd2,
          IIsDiagd2,    posIDiagd2,   posvDiagd2, posINonDiagd2, posvNonDiagd2};
}

VoigtTables tables3D() {
  return {g_voigtM2V, g_voigtV2M, v2Imapd3,   I2vmapd3,      vIsDiagd3,
          IIsDiagd3,  posIDiagd3, posvDiagd3, posINonDiagd3, posvNonDiagd3};
}

// Fills the pair tables from the Voigt order.
void fillPairTables(const int (*pairs)[2], int dim, VoigtTables t) {
  // The number of distinct pairs of a symmetric tensor: 2*3/2 = 3 in 2-D and 3*4/2 = 6 in 3-D. The
  // array passed as pairs must have that many rows.
  const int numVoigt = dim * (dim + 1) / 2;
  t.m2v.resize(dim, dim);
  t.v2m.resize(numVoigt, 2);
  for (int v = 0; v < numVoigt; ++v) {
    const int i = pairs[v][0], j = pairs[v][1];
    t.v2m(v, 0) = i;
    t.v2m(v, 1) = j;
    // Both orders of the pair are entered, so callers need not sort i and j: in 3-D, v = 3 is
    // (1,2), and m2v(1,2) and m2v(2,1) both become 3.
    t.m2v(i, j) = v;
    t.m2v(j, i) = v;
  }
}

// Fills the storage tables by asking a packed symmetric tensor for the pair of each position.
void fillStorageTables(int dim, VoigtTables t) {
  // This tensor serves for its layout only; its values are not used. Asking it keeps the tables in
  // step with the packed storage, whatever order that has.
  vTensor<double> shape;
  shape.setOrderDimType(2, dim, tenSYM);
  const int n = shape.numComponents();
  // Assigning and clearing drop the results of an earlier build; without the clears the appended
  // position lists would double on a second run.
  t.v2I.assign(n, 0);
  t.I2v.assign(n, 0);
  t.vIsDiag.assign(n, false);
  t.IIsDiag.assign(n, false);
  t.posIDiag.clear();
  t.posvDiag.clear();
  t.posINonDiag.clear();
  t.posvNonDiag.clear();
  for (int c = 0; c < n; ++c) {
    indexTriple index{};
    shape.data->refAtWithIndices(c, index);
    const int i = index[0], j = index[1];
    const int v = t.m2v(i, j);
    // The two maps are inverse to each other: I2v[v2I[v]] == v. The pair table of the same
    // dimension must already be filled, since v comes from it.
    t.v2I[v] = c;
    t.I2v[c] = v;
    t.vIsDiag[v] = (i == j);
    t.IIsDiag[c] = (i == j);
    if (i == j) {
      // The two lists grow together, so entry k of both means the same component; c rises through
      // the loop, which leaves the storage positions ascending.
      t.posIDiag.push_back(c);
      t.posvDiag.push_back(v);
    } else {
      t.posINonDiag.push_back(c);
      t.posvNonDiag.push_back(v);
    }
  }
}

// The suffixes complete the printed labels to the names of the globals: "2D" and "d2" give
// g_voigtM2V2D and v2Imapd2, while "" and "d3" give g_voigtM2V and v2Imapd3.
void writeTables(std::ostream& out, const VoigtTables& t, const std::string& matrixSuffix,
                 const std::string& vectorSuffix) {
  out << "g_voigtM2V" << matrixSuffix << '\n';
  writeArray2Text(out, t.m2v);
  out << '\n';
  out << "g_voigtV2M" << matrixSuffix << '\n';
  writeArray2Text(out, t.v2m);
  out << '\n';
  out << "v2Imap" << vectorSuffix << '\n' << t.v2I << '\n';
  out << "I2vmap" << vectorSuffix << '\n' << t.I2v << '\n';
  out << "vIsDiag" << vectorSuffix << '\n' << t.vIsDiag << '\n';
  out << "IIsDiag" << vectorSuffix << '\n' << t.IIsDiag << '\n';
  out << "posIDiag" << vectorSuffix << '\n' << t.posIDiag << '\n';
  out << "posvDiag" << vectorSuffix << '\n' << t.posvDiag << '\n';
  out << "posINonDiag" << vectorSuffix << '\n' << t.posINonDiag << '\n';
  out << "posvNonDiag" << vectorSuffix << '\n' << t.posvNonDiag << '\n';
}

void writeVoigtMapsFile() {
  std::ofstream out(kVoigtMapsFile);
  if (!out) QB_FATAL(std::string("cannot open ") + kVoigtMapsFile + " for writing\n");
  const std::array<int, 3>& c2 = symTensorComponents2D;
  const std::array<int, 6>& c3 = symTensorComponents3D;
  out << "========================\n2D\n\n";
  out << "I00d2\t" << c2[0] << "\tI01d2\t" << c2[1] << "\tI11d2\t" << c2[2] << '\n';
  writeTables(out, tables2D(), "2D", "d2");
  out << "\n========================\n3D\n\n";
  out << "I00d3\t" << c3[0] << "\tI01d3\t" << c3[1] << "\tI11d3\t" << c3[2] << '\n';
  out << "I02d3\t" << c3[3] << "\tI12d3\t" << c3[4] << "\tI22d3\t" << c3[5] << '\t';
  writeTables(out, tables3D(), "", "d3");
  if (!out) QB_FATAL(std::string("cannot write ") + kVoigtMapsFile + "\n");
}

} // namespace

void initVoigtIndexMaps() {
  fillPairTables(kVoigtPairs2D, 2, tables2D());
  fillPairTables(kVoigtPairs3D, 3, tables3D());
  fillStorageTables(2, tables2D());
  fillStorageTables(3, tables3D());
  // Set before the follow-up runs, so that voigtIndexMapsBuilt() already answers true inside it.
  g_voigtBuilt = true;
  // The component positions printed with the tables belong to the symmetric index maps; they are
  // built here when the run has not built them yet, so that the file never shows unset positions.
  if (symTensorMaps.size() < 4) initSymTensorMaps(3);
  writeVoigtMapsFile();
  // Last, because the follow-up may read the finished tables; it runs again on every call of this
  // function.
  if (g_followUp != nullptr) g_followUp();
}

void resetVoigtIndexMaps() {
  // The loop variable is a copy, but its references reach the globals. The installed follow-up
  // stays in place here, so a later build calls it again.
  for (VoigtTables t : {tables2D(), tables3D()}) {
    t.m2v.free();
    t.v2m.free();
    t.v2I.clear();
    t.I2v.clear();
    t.vIsDiag.clear();
    t.IIsDiag.clear();
    t.posIDiag.clear();
    t.posvDiag.clear();
    t.posINonDiag.clear();
    t.posvNonDiag.clear();
  }
  g_voigtBuilt = false;
}

bool voigtIndexMapsBuilt() { return g_voigtBuilt; }

// Replaces the follow-up installed before; it is not called here, even when the tables are already
// built.
void setVoigtMapsFollowUp(VoigtMapsFollowUp followUp) { g_followUp = followUp; }

namespace {
// Per process: the tables depend on nothing a run sets.
const StateResetRegistrar kVoigtMapsReset("Voigt index maps", StateScope::PerProcess,
                                          &resetVoigtIndexMaps);
// Installed once at start-up by the solid code.
const StateResetRegistrar kVoigtFollowUpReset("Voigt maps follow-up", StateScope::PerProcess,
                                              [] { g_followUp = nullptr; });
} // namespace

}  // namespace qb
