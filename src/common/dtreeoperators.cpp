/*
 * Reads the settings of an index-value generator, prints a generator as labelled lines, and builds
 * a tree of output files. Reading registers its keys with a KeywordBlock, and two small readers
 * stop with a fatal report when a token is missing or is not an integer. Building starts at
 * openStreams, recurses from the root through openOutputs, and opens each file through the root,
 * which holds the stem, extension and mode of the whole tree.
 */
#include "common/dtreeoperators.h"

#include <filesystem>
#include <iostream>
#include <string>

#include "common/binaryio.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

int readBlockInt(std::istream& in) {
  int value = 0;
  if (!(in >> value)) QB_FATAL("invalid file format for reading integer\n");
  return value;
}

void skipLabel(std::istream& in) {
  std::string label;
  if (!(in >> label)) QB_FATAL("dTreeIndValGenIO ends before its closing }\n");
}

} // namespace

std::istream& operator>>(std::istream& in, dTreeIndValGenIO& io) {
  KeywordBlock block("dTreeIndValGenIO");
  block.values(BlockValues::Plain)
      .opening(BlockOpen::Read, "dTreeIndValGenIO does not start with {")
      .endOfInput("dTreeIndValGenIO ends before its closing }\n")
      .warnUnknownWords("dTreeIndValGenIO: skipping unknown key ")
      .key("inclusiveIntervals",
           [&io](std::istream& s) { io.inclusiveIntervals = readBlockInt(s) != 0; })
      .key("opSetFixedStartVal", io.opSetFixedStartVal)
      .alias("opSetFixedVal")
      .key("opSetFixedEndVal", io.opSetFixedEndVal)
      .key("flexIndexValueStart", io.flexIndexValueStart)
      .key("flexIndexValueEnd", io.flexIndexValueEnd)
      .key("indMaxVals",
           [&io](std::istream& s) {
             // Both labels are read and dropped, whatever they say: "indMaxVals a 2 b 5 7" gives
             // {5, 7}. The list is built aside and replaces the old one only once all n values
             // were read.
             skipLabel(s);
             const int n = readBlockInt(s);
             if (n < 0) QB_FATAL("negative count of indMaxVals\n");
             checkInputCount(n, "indMaxVals", "entries");
             skipLabel(s);
             std::vector<int> maxima;
             for (int k = 0; k < n; ++k) maxima.push_back(readBlockInt(s));
             io.indMaxVals = std::move(maxima);
           })
      .marks(io.hasIndMaxVals);
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const dTreeIndValGen& gen) {
  out << "inclusiveIntervals\t" << (gen.inclusiveIntervals ? 1 : 0);
  out << std::endl << "indMin\t" << gen.indMin;
  out << std::endl << "indMax\t" << gen.indMax;
  out << std::endl << "indStep\t" << gen.indStep;
  const std::pair<const char*, const dTreeIndValGen::valueSource*> sources[] = {
      {"opSetMin\t", &gen.opSetMin}, {"opSetMax\t", &gen.opSetMax}, {"opSetStep\t", &gen.opSetStep}};
  for (const auto& s : sources)
    out << std::endl << s.first << "fixV\t" << s.second->fixV << "\tflexIV\t" << s.second->flexIV;
  out << std::endl;
  return out;
}

void dTreeOutput::openStream(dTreeNode& node) const {
  if (node.val)
    QB_FATAL("outPtr cannot be set at this point - may not be an error, if not NULL we need to "
             "delete and \"re=new\" it\n");
  const std::filesystem::path file(fileName(node));
  std::ios::openmode mode = std::ios::out | std::ios::trunc;
  if (binary) mode |= std::ios::binary;
  // The stream moves into the node only once it is open, so a failed open leaves node.val null.
  auto stream = std::make_unique<std::ofstream>(file, mode);
  if (!stream->is_open())
    QB_FATAL("cannot open the output file " + file.string() + " for writing\n");
  node.val = std::move(stream);
}

int openOutputs(const std::vector<int>& counts, dTreeNode& node, const dTreeOutput& root,
                int minLevel, int maxLevel) {
  // The cap at counts.size() exists because a level needs a count to get children. With counts {2,
  // 3} and both limits -1, M is 2 and 1 + 2 + 6 = 9 files open on levels 0 to 2.
  int M = maxLevel == -1 ? INT_MAX : maxLevel;
  if (M > static_cast<int>(counts.size())) M = static_cast<int>(counts.size());
  if (M < node.level) return M;
  const int m = minLevel == -1 ? 0 : minLevel;
  if (node.level >= m) root.openStream(node);
  // Past this return node.level is below counts.size(), which keeps the index into counts valid.
  if (node.level >= M) return M;
  for (int i = 0; i < counts[node.level]; ++i) {
    openOutputs(counts, node.getChild(i), root, minLevel, maxLevel);
  }
  return M;
}

int dTreeOutput::openStreams(const std::vector<int>& counts) {
  maxLevel = openOutputs(counts, *this, *this, minLevel, maxLevel);
  return maxLevel;
}

}  // namespace qb
