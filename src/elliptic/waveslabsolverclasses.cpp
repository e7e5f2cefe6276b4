/*
 * Converts the slab solver's two enumerations to and from text through one name table each, so the
 * written and the accepted names stay the same. The print functions build the name with the
 * ToString functions and then stream it. The read functions share one template, which takes a
 * token, looks it up in the table and casts the number found to the enumeration.
 */
#include "elliptic/waveslabsolverclasses.h"

#include <istream>
#include <ostream>

#include "common/enumnames.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"

namespace qb {

namespace {

// sict_none has no row here, so printing it stops the program, whereas sas_none has one below and
// can be written and read back.
const EnumNameEntry kSlabICTNames[] = {{sict_nz, "nz"}, {sict_z, "z"}};
const EnumNameEntry kSlabAnalysisStageNames[] = {
    {sas_FEM, "FEM"}, {sas_PPa_TimeIntValsAp, "PPa_TimeIntValsAp"}, {sas_none, "sas_none"}};

template <typename E, std::size_t N>
void readEnumName(std::istream& in, const EnumNameEntry (&table)[N], E& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) QB_FATAL("invalid file format for reading double\n");
  int v = 0;
  if (!enumValueOf(table, word, v)) QB_FATAL("invalid input parameter\n");
  value = static_cast<E>(v);
}

}  // namespace

void slabICTToString(int value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(kSlabICTNames, value, text);
}

void slabAnalysisStageToString(int value, std::string& text) {
  QB_ENUM_NAME_OR_INVALID_DAT(kSlabAnalysisStageNames, value, text);
}

std::ostream& printSlabICT(std::ostream& out, slabICT value) {
  std::string text;
  slabICTToString(value, text);
  return out << text;
}

std::ostream& printSlabAnalysisStage(std::ostream& out, slabAnalysisStageT value) {
  std::string text;
  slabAnalysisStageToString(value, text);
  return out << text;
}

std::istream& readSlabICT(std::istream& in, slabICT& value) {
  readEnumName(in, kSlabICTNames, value);
  return in;
}

std::istream& readSlabAnalysisStage(std::istream& in, slabAnalysisStageT& value) {
  readEnumName(in, kSlabAnalysisStageNames, value);
  return in;
}

}  // namespace qb
