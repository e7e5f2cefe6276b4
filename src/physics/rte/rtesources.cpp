#include "physics/rte/rtesources.h"

#include <cmath>
#include <istream>
#include <string>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

const char* const kWrongSourceFormat = "Wrong format of RTE source\n";

// The next word must be `word`.
void expectWord(std::istream& in, const char* word) {
  if (readValueOrFatal<std::string>(in) != word) QB_FATAL(kWrongSourceFormat);
}

// A count of the source file: an integer, neither negative nor beyond the bound of input counts.
int readCount(std::istream& in, const char* noun) {
  const int n = readValueOrFatal<int>(in);
  if (n < 0) QB_FATAL("invalid file format for reading integer\n");
  checkInputCount(n, "the RTE source file", noun);
  return n;
}

void readSourceBlock(std::istream& in, std::vector<RTESource>& sources) {
  expectWord(in, "sz");
  const int n = readCount(in, "sources");
  sources.assign(static_cast<std::size_t>(n), RTESource());
  for (RTESource& s : sources) {
    expectWord(in, "intensity");
    s.intensity = readValueOrFatal<double>(in);
    expectWord(in, "loc");
    expectWord(in, "space_size");
    const int k = readCount(in, "location values");
    for (int i = 0; i < k; ++i) s.loc.push_back(readValueOrFatal<double>(in));
    expectWord(in, "angle_size");
    const int m = readCount(in, "angle ranges");
    for (int i = 0; i < m; ++i) {
      RTEAngleRange r;
      r.lo = readValueOrFatal<double>(in);
      r.hi = readValueOrFatal<double>(in);
      r.extended = std::fabs(r.hi - r.lo) >= kRTERangeTolerance;
      s.angleRanges.push_back(r);
    }
  }
}

} // namespace

std::istream& readRTESources(std::istream& in, std::vector<RTESource>& sources) {
  KeywordBlock block("RTE source file");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, "istream should start with {")
      .warnUnknownWords()
      .key("source", [&sources](std::istream& s) { readSourceBlock(s, sources); });
  block.read(in);
  return in;
}

std::istream& readRTEExactSolution(std::istream& in) {
  if (readValueOrFatal<std::string>(in) != "I") QB_FATAL("istream should start with 'I'");
  readValueOrFatal<std::string>(in);
  readValueOrFatal<std::string>(in);
  return in;
}

}  // namespace qb
