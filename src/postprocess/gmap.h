// An array of items addressed by a multi-index over one or more directions, direction 0 varying
// fastest, with its text form. The grids keep their elements in one, and each element its points.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/commongp_classes.h"
#include "common/fatalerror.h"

namespace qb {

namespace gmap_detail {

// The item count of sizes; a negative size or a count beyond the input bound stops (the sizes
// usually come from a file).
int checkedItemCount(const std::vector<int>& sizes);
// "(i<i>/<count>)" and "(m0,m1,...)".
void writeItemLabels(std::ostream& out, int i, int count, const std::vector<int>& strides,
                     char separator);
// The positional head of the text: brace, label, indexDepth, label, the sizes.
void readHead(std::istream& in, std::vector<int>& sizes);
// One token, comments skipped.
void skipToken(std::istream& in);
[[noreturn]] void cannotReadPointer();
[[noreturn]] void cannotGrowElements();

}  // namespace gmap_detail

template <class Item>
class gMap {
public:
  std::vector<int> directionalSizes;
  std::vector<int> strides;
  int indexDepth = 0;
  int datSize = 0;
  std::vector<Item> dat;

  gMap() = default;
  virtual ~gMap() = default;
  gMap(gMap&&) noexcept = default;
  gMap& operator=(gMap&&) noexcept = default;
  gMap(const gMap&) = default;
  gMap& operator=(const gMap&) = default;

  // "{", indexDepth, directionalSizes, "dat sz <n>", per item its two labels and the item
  // (separated by separator), "}".
  virtual std::ostream& print(std::ostream& out, char separator) const;
  // Reads that text positionally; the item count comes from the sizes, not from the text.
  virtual void read(std::istream& in);

  // New sizes: strides, item count and dat follow (new items default). Items that cannot be
  // copied (elements) are sized once: growing a non-empty array of them stops.
  void setDirectionalSizes(const std::vector<int>& sizes);
  // The multi-index of linear position i.
  void multiIndex(int i, std::vector<int>& index) const { linearToMultiIndex(i, index, strides); }
};

template <class Item>
void gMap<Item>::setDirectionalSizes(const std::vector<int>& sizes) {
  const int count = gmap_detail::checkedItemCount(sizes);
  if constexpr (!std::is_copy_constructible_v<Item>) {
    if (!dat.empty() && count > static_cast<int>(dat.size())) gmap_detail::cannotGrowElements();
  }
  directionalSizes = sizes;
  indexDepth = static_cast<int>(sizes.size());
  computeStrides(directionalSizes, strides);
  datSize = strides[indexDepth];
  dat.resize(static_cast<std::size_t>(datSize));
}

template <class Item>
std::ostream& gMap<Item>::print(std::ostream& out, char separator) const {
  out << "{\n" << "indexDepth\t" << indexDepth << "\n" << "directionalSizes";
  for (int size : directionalSizes) out << "\t" << size;
  out << "\n" << "dat\tsz\t" << datSize << "\n";
  for (int i = 0; i < datSize; ++i) {
    gmap_detail::writeItemLabels(out, i, datSize, strides, separator);
    if constexpr (std::is_pointer_v<Item>)
      out << reinterpret_cast<std::uintptr_t>(dat[i]);
    else
      out << dat[i];
  }
  return out << "\n" << "}\n";
}

template <class Item>
void gMap<Item>::read(std::istream& in) {
  std::vector<int> sizes;
  gmap_detail::readHead(in, sizes);
  setDirectionalSizes(sizes);
  for (int k = 0; k < 3; ++k) gmap_detail::skipToken(in);  // "dat", "sz" and the count
  if (datSize < 1) {
    gmap_detail::skipToken(in);  // the closing brace
    return;
  }
  for (int i = 0; i < datSize; ++i) {
    gmap_detail::skipToken(in);  // the item label
    gmap_detail::skipToken(in);  // the multi-index
    if constexpr (std::is_pointer_v<Item>)
      gmap_detail::cannotReadPointer();
    else
      in >> dat[i];
  }
  gmap_detail::skipToken(in);  // the closing brace
}

}  // namespace qb
