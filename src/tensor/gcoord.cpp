/*
 * Keeps, combines, writes and reads integer order requirements, held as a list by position and a
 * map by key. The combining methods differ in how they treat entries found in one record only, and
 * several of them let an empty record start as a copy of the source. Assignment merges the map
 * instead of replacing it, so methods that need an exact map clear it first or assign only into an
 * empty record. The text reader and printAlphaBeta share one layout and must be changed together.
 */
#include "tensor/gcoord.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/iohelpers.h"

namespace qb {

int getSingleAlphaBase(const PhyAlphaBeta& ab) { return singleAlphaEntry(ab.alphaB); }

PhyAlphaBeta& PhyAlphaBeta::operator=(const PhyAlphaBeta& src) {
  if (this == &src) return *this;
  alphaB = src.alphaB;
  // Writing entry by entry keeps keys that src lacks; assigning the whole map would drop them.
  for (const auto& entry : src.beta) beta[entry.first] = entry.second;
  isSet = src.isSet;
  return *this;
}

void PhyAlphaBeta::mergeMax(const PhyAlphaBeta& src, int raise) {
  // Since beta is empty here, the merging assignment yields an exact copy, flag included. On the
  // path below the flag stays as it was.
  if (alphaB.empty() && beta.empty()) {
    *this = src;
    if (raise != 0) {
      for (int& a : alphaB) a += raise;
      for (auto& entry : beta) entry.second += raise;
    }
    return;
  }
  const std::size_t n = std::min(alphaB.size(), src.alphaB.size());
  // With {2, 5} here, {4, 1, 7} in src and raise 1 the result is {5, 5}: the 7 has no partner and
  // is dropped.
  for (std::size_t i = 0; i < n; ++i) alphaB[i] = std::max(alphaB[i], src.alphaB[i] + raise);
  for (auto& entry : beta) {
    const auto found = src.beta.find(entry.first);
    if (found != src.beta.end()) entry.second = std::max(entry.second, found->second + raise);
  }
}

void PhyAlphaBeta::setScaled(const PhyAlphaBeta& src, int factor) {
  // Scaling in place needs its own branch, because the general path clears beta before reading the
  // source and would lose the entries.
  if (this == &src) {
    for (int& a : alphaB) a *= factor;
    for (auto& entry : beta) entry.second *= factor;
    return;
  }
  alphaB.resize(src.alphaB.size());
  for (std::size_t i = 0; i < alphaB.size(); ++i) alphaB[i] = factor * src.alphaB[i];
  beta.clear();
  for (const auto& entry : src.beta) beta[entry.first] = factor * entry.second;
}

namespace {

int entryOrZero(const std::vector<int>& list, std::size_t i) {
  return i < list.size() ? list[i] : 0;
}

int entryOrZero(const std::map<int, int>& map, int key) {
  const auto found = map.find(key);
  return found == map.end() ? 0 : found->second;
}

} // namespace

void PhyAlphaBeta::setLinearCombination(const PhyAlphaBeta& P, int a, const PhyAlphaBeta& Q,
                                        int b) {
  // Taking P also brings over its set flag, which the sums below do not touch.
  if (alphaB.empty() && beta.empty()) *this = P;
  // Computed aside first: P or Q may be this record.
  std::vector<int> sumAlpha(std::max(P.alphaB.size(), Q.alphaB.size()));
  // With P = {1, 2}, Q = {3}, a = 2 and b = 1 the sums are 2 + 3 = 5 and 4 + 0 = 4.
  for (std::size_t i = 0; i < sumAlpha.size(); ++i)
    sumAlpha[i] = a * entryOrZero(P.alphaB, i) + b * entryOrZero(Q.alphaB, i);
  std::map<int, int> sumBeta;
  // A key found in both maps is computed twice with the same result, so the second pass does no
  // harm.
  for (const std::map<int, int>* keys : {&P.beta, &Q.beta})
    for (const auto& entry : *keys)
      sumBeta[entry.first] =
          a * entryOrZero(P.beta, entry.first) + b * entryOrZero(Q.beta, entry.first);
  alphaB = std::move(sumAlpha);
  // Entries of this record under keys that neither P nor Q has stay in place.
  for (const auto& entry : sumBeta) beta[entry.first] = entry.second;
}

void PhyAlphaBeta::addScaled(const PhyAlphaBeta& src, int factor, int offset, int code) {
  if (alphaB.empty() && beta.empty()) *this = src;
  const std::size_t n = std::min(alphaB.size(), src.alphaB.size());
  // The old entries are replaced, not added to; positions beyond the shorter list keep their
  // values.
  for (std::size_t i = 0; i < n; ++i) alphaB[i] = offset + factor * src.alphaB[i];
  // Without a source entry the largest order of this record, already scaled, is scaled again.
  const int largest = alphaB.empty() ? -1 : *std::max_element(alphaB.begin(), alphaB.end());
  auto setKey = [&](int key) {
    const auto found = src.beta.find(key);
    // With factor 2, offset 1 and a source of alphaB {3} without beta, alphaB[0] becomes 7 and the
    // key gets 1 + 2 * 7 = 15.
    const int g = found == src.beta.end() ? largest : found->second;
    beta[key] = offset + factor * g;
  };
  if (code == 1 || code == 3) setKey(0);
  if (code == 2 || code == 3) setKey(1);
}

void PhyAlphaBeta::raiseTo(int value, int mode) {
  const bool onAlpha = mode != 1, onBeta = mode != 0;
  if (alphaB.empty() && beta.empty()) {
    if (onAlpha) alphaB.assign(1, value);
    if (onBeta) beta[0] = value;
    return;
  }
  // A record with only one of the two parts filled does not gain the other: mode 1 leaves a record
  // without beta unchanged.
  if (onAlpha)
    for (int& a : alphaB) a = std::max(a, value);
  if (onBeta)
    for (auto& entry : beta) entry.second = std::max(entry.second, value);
}

std::ostream& printAlphaBeta(std::ostream& out, const PhyAlphaBeta& ab) {
  out << "alphaB\tsz\t" << ab.alphaB.size() << '\t';
  for (int a : ab.alphaB) out << a << '\t';
  out << "beta\tsz\t" << ab.beta.size() << '\t';
  for (const auto& pair : ab.beta) out << "\t(" << pair.first << " , " << pair.second << " )";
  return out;
}

namespace {

// Counts read from text index nothing larger than this.
constexpr int kMaxOrderEntries = 1000000;

int readCount(std::istream& in, const char* what) {
  // The two label words are read and dropped without comparing them, so only their number matters.
  readValueOrFatal<std::string>(in);
  readValueOrFatal<std::string>(in);
  const int n = readValueOrFatal<int>(in);
  // The limit is tested before the caller sizes a list by the count, so a damaged record cannot
  // ask for a huge allocation.
  if (n < 0 || n > kMaxOrderEntries)
    QB_FATAL(std::string("invalid ") + what + " count " + std::to_string(n) +
             " in an order record\n");
  return n;
}

void expectWord(std::istream& in, const char* word) {
  const std::string token = readValueOrFatal<std::string>(in);
  if (token != word)
    QB_FATAL(std::string("expected \"") + word + "\" in an order record, found \"" + token +
             "\"\n");
}

} // namespace

std::istream& operator>>(std::istream& in, PhyAlphaBeta& ab) {
  const int na = readCount(in, "alphaB");
  ab.alphaB.resize(na);
  for (int i = 0; i < na; ++i) ab.alphaB[i] = readValueOrFatal<int>(in);
  const int nb = readCount(in, "beta");
  // Old keys must go, because the loop below only adds or overwrites entries.
  ab.beta.clear();
  for (int i = 0; i < nb; ++i) {
    // The writer glues "(" to the key; a separate "(" is read as well.
    std::string token = readValueOrFatal<std::string>(in);
    if (token.size() < 1 || token[0] != '(')
      QB_FATAL("expected \"(\" in an order record, found \"" + token + "\"\n");
    int key = 0;
    if (token.size() == 1) {
      key = readValueOrFatal<int>(in);
    } else {
      const char* first = token.data() + 1;
      const char* last = token.data() + token.size();
      const std::from_chars_result r = std::from_chars(first, last, key);
      // The number must fill the rest of the word: "(3" gives key 3, while "(3x" is refused
      // because parsing stops early.
      if (r.ec != std::errc() || r.ptr != last) {
        console() << "buf\n" << token << "\n";
        QB_FATAL("invalid file format for reading integer\n");
      }
    }
    // The writer puts spaces around the comma and before the closing bracket, so each is read as a
    // word of its own.
    expectWord(in, ",");
    const int value = readValueOrFatal<int>(in);
    expectWord(in, ")");
    ab.beta[key] = value;
  }
  ab.isSet = true;
  return in;
}

}  // namespace qb
