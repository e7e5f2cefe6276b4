/*
 * Holds tensor code that does not depend on the element type: the text form of storage types, the
 * index arithmetic of packed symmetric pairs, and helpers for reading tensors from text. The pair
 * functions rely on the layout of packedPairIndex, so a change to that layout has to reach all of
 * them.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "tensor/phytensor.h"

namespace qb {

namespace {
// Indexed by the enum's value, so the order has to match tTensorType.
const char* const kTensorTypeNames[] = {"tenFULL", "tenSYM", "tenSYM01", "tenSYM12"};
}

std::ostream& operator<<(std::ostream& output, tTensorType tp) {
  if (tp >= 0 && tp <= 3) return output << kTensorTypeNames[tp];
  console() << "tp\t" << static_cast<int>(tp) << std::endl;
  QB_FATAL("update ostream& operator<<(ostream& output, tTensorType tp)!\n");
}

std::istream& operator>>(std::istream& input, tTensorType& tp) {
  std::string word;
  input >> word;
  if (word == "0") {
    tp = tenFULL;
    return input;
  }
  // Optional sign and leading digits, 0 when there are none (as atoi, without its overflow).
  const long value = std::strtol(word.c_str(), nullptr, 10);
  // strtol gives 0 for a name as well, so 0 sends the word on to the name search; a plain "0" was
  // already taken above.
  if (value != 0) {
    tp = static_cast<tTensorType>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, value)));
    return input;
  }
  for (int k = 0; k < 4; ++k) {
    if (word == kTensorTypeNames[k]) {
      tp = static_cast<tTensorType>(k);
      return input;
    }
  }
  console() << "buf\t" << word << "\n";
  QB_FATAL("update istream& operator>>(istream& input, tTensorType tp)!\n");
}

void unpackPairIndex(int p, int n, int& first, int& second) {
  // With p = 4 and n = 3, row 2 starts at 3, which gives the pair (2, 1).
  int r = n - 1;
  while (r >= 0 && r * (r + 1) / 2 > p) --r;
  first = r;
  second = p - r * (r + 1) / 2;
}

double packedPairSymmetryFactor(int p) {
  for (int r = 1; r <= 99; ++r) {
    // Rows end at 0, 2, 5, 9 and so on: p = 4 lies before 5 and weighs 2, while p = 5 weighs 1.
    const int diagonal = r * (r + 1) / 2 - 1;
    if (diagonal >= p) return p == diagonal ? 1.0 : 2.0;
  }
  QB_FATAL("\nRange Exceeded in symmetry factor \n");
}

namespace vtensor_detail {

int readDimension(std::istream& in) {
  int n = 0;
  if (!(in >> n)) QB_FATAL("invalid file format for reading integer\n");
  if (n < 0) QB_FATAL("tensor dimension must not be negative\n");
  return n;
}

void checkTextComponents(std::initializer_list<long long> factors) {
  // The bound applies to the full product, which is never smaller than what a symmetric form
  // stores; a zero dimension counts as one, since the sizes of the other levels are still formed.
  long long product = 1;
  bool over = false;
  std::string dims;
  for (long long f : factors) {
    // Multiplying stops once the bound is passed, but the loop runs on so that the message lists
    // every factor. Factors 3, 0, 4 count as 12.
    if (!over) product *= std::max(f, 1LL);
    over = over || product > kMaxInputEntries;
    dims += (dims.empty() ? "" : " x ") + std::to_string(f);
  }
  if (over)
    QB_FATAL("tensor text dimensions " + dims + " exceed the bound of " +
             std::to_string(kMaxInputEntries) + " components\n");
}

void skipLabels(std::istream& in, int count) {
  std::string label;
  // A failed read is not tested here; the stream stays failed for whoever reads next.
  for (int k = 0; k < count; ++k) in >> label;
}

std::string nextToken(std::istream& in) {
  std::string token;
  if (readValueSkipComments<std::string>(in, token, token, false, '#', "\\#") == kTokenUnconverted) {
    console() << "buf\n" << token << "\n";
    QB_FATAL("invalid file format for reading double\n");
  }
  return token;
}

} // namespace vtensor_detail

}  // namespace qb
