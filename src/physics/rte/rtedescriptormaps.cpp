/*
 * Parses the text blocks that fill the per-descriptor tables of flags and parameters.
 * readGPDescriptorMap hands the block's two known words to readDescriptors and readEntries, which
 * change the caller's map in place. Order inside a block matters: an entry reaches just the
 * descriptors that are in the map when it is read.
 */
#include "physics/rte/rtedescriptormaps.h"

#include <istream>
#include <string>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

const char* const kWrongMapFormat = "Wrong map of GPDescriptor format\n";

int readMapCount(std::istream& in, const char* noun) {
  const int n = readValueOrFatal<int>(in);
  // The reading loops run while i < n, so a negative count that got through would pass for an
  // empty list.
  if (n < 0) QB_FATAL("invalid file format for reading integer\n");
  checkInputCount(n, "a GPDescriptor map", noun);
  return n;
}

template <class T>
void readDescriptors(std::istream& in, GPDescriptorTensorMap<T>& map) {
  if (readValueOrFatal<std::string>(in) != "sz") QB_FATAL(kWrongMapFormat);
  const int n = readMapCount(in, "descriptors");
  for (int i = 0; i < n; ++i) {
    GPDescriptor d;
    in >> d;
    map.emplace(d, std::map<int, vTensor<T>>());
  }
}

template <class T>
void readEntries(std::istream& in, GPDescriptorTensorMap<T>& map) {
  const int m = readMapCount(in, "entries");
  for (int i = 0; i < m; ++i) {
    if (readValueOrFatal<std::string>(in) != "key") QB_FATAL(kWrongMapFormat);
    const int key = readValueOrFatal<int>(in);
    vTensor<T> value;
    value.read(in, true);
    for (auto& entry : map) entry.second[key] = value;
  }
}

} // namespace

template <class T>
std::istream& readGPDescriptorMap(std::istream& in, GPDescriptorTensorMap<T>& map) {
  KeywordBlock block("GPDescriptor map");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, "istream should start with {")
      .warnUnknownWords()
      .key("Desc", [&map](std::istream& s) { readDescriptors(s, map); })
      .key("entrySize", [&map](std::istream& s) { readEntries(s, map); });
  block.read(in);
  return in;
}

// The template body lives in this source, so these instantiations are what other sources link
// against; another value type needs its own line.
template std::istream& readGPDescriptorMap<int>(std::istream&, GPDescriptorTensorMap<int>&);
template std::istream& readGPDescriptorMap<double>(std::istream&, GPDescriptorTensorMap<double>&);

}  // namespace qb
