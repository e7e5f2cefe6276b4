#include "tensor/gcoord.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/iohelpers.h"

namespace qb {

int getSingleAlphaBase(const PhyAlphaBeta& ab) { return singleAlphaEntry(ab.alphaB); }

void PhyAlphaBeta::raiseTo(int value, int mode) {
  const bool onAlpha = mode != 1, onBeta = mode != 0;
  if (alphaB.empty() && beta.empty()) {
    if (onAlpha) alphaB.assign(1, value);
    if (onBeta) beta[0] = value;
    return;
  }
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
  readValueOrFatal<std::string>(in);
  readValueOrFatal<std::string>(in);
  const int n = readValueOrFatal<int>(in);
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
      if (r.ec != std::errc() || r.ptr != last) {
        console() << "buf\n" << token << "\n";
        QB_FATAL("invalid file format for reading integer\n");
      }
    }
    expectWord(in, ",");
    const int value = readValueOrFatal<int>(in);
    expectWord(in, ")");
    ab.beta[key] = value;
  }
  ab.isSet = true;
  return in;
}

}  // namespace qb
