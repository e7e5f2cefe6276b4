// The material maps of radiative transfer: per region descriptor, tensors of flags (int) or of
// parameters (double) by an integer key, as the material file gives them.
#pragma once

#include <iosfwd>
#include <map>

#include "common/gpdescriptor.h"
#include "tensor/phytensor.h"

namespace qb {

// Ordered as descriptors are, by their first flag: two descriptors with the same first flag share
// one entry.
template <class T>
using GPDescriptorTensorMap = std::map<GPDescriptor, std::map<int, vTensor<T>>>;

// Reads one map block: "{", then "Desc" "sz" n and n descriptors (each added with no entries, or
// kept as it is when present), and "entrySize" m followed by m times "key" k and a tensor, which
// becomes entry k of every descriptor that the map holds at that point; up to "}". Other words
// are skipped with a note. Defined for int and double.
template <class T>
std::istream& readGPDescriptorMap(std::istream& in, GPDescriptorTensorMap<T>& map);

}  // namespace qb
