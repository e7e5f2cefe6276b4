/*
 * Compares doubles under several tolerance rules, converts integers to text, keeps sorted lists
 * free of near-duplicates, splits strings, moves brace lists to and from streams and enumerates
 * the index combinations of a box. The functions keep no state between calls; results go into
 * containers owned by the caller. The list readers empty their container and then hand the parsing
 * to a KeywordBlock whose handlers store the converted values, while the combinations are built
 * one dimension at a time by repeated extension.
 */
#include "common/commonfunctions.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

bool areClose(double a, double b, double tol) {
  // With a = 1000, b = 1001, tol = 1e-3 the left side is 1000 and the bound 1001, so they are
  // close; 0 and 0.002 give 2 against 1 and are not. tol must not be 0, as equal arguments would
  // then give 0/0, which compares false.
  return std::fabs((a - b) / tol) < std::max({1.0, std::fabs(a), std::fabs(b)});
}

bool isCloseAbsolute(double a, double b, double tol) {
  if (tol < 0) tol = 2.220446049250313e-16;
  return std::fabs(a - b) < tol;
}

bool checkRelativeError(double a, double b, double tol, double& err) {
  const double m = std::max(std::fabs(a), std::fabs(b));
  const double r = m / tol;
  // The divisor runs from 1 at m = 0 to m at m = tol, so the two branches meet without a jump, and
  // two zeros give err = 0 instead of 0/0. For a = 0.005, b = 0, tol = 0.01: r = 0.5, the divisor
  // is 0.5025 and err is about 0.00995, just within tol.
  if (r < 1)
    err = std::fabs(a - b) / (1 - r * (1 - m));
  else
    err = std::fabs(a - b) / m;
  return err < tol;
}

int signOf(double x) {
  if (x > 0) return 1;
  if (x < 0) return -1;
  return 0;
}

std::string intToString(int value, int base) {
  if (base < 2 || base > 16) return std::string();
  static const char digits[] = "0123456789abcdef";
  std::string text;
  int q = value;
  do {
    // The remainder takes the sign of value, so each digit is made positive on its own; negating
    // value up front would overflow for INT_MIN. -37 in base 10 yields 7, 3 and '-', reversed to
    // "-37". The do loop makes 0 come out as "0".
    const int r = q % base;
    text.push_back(digits[r < 0 ? -r : r]);
    q /= base;
  } while (q != 0);
  if (base == 10 && value < 0) text.push_back('-');
  std::reverse(text.begin(), text.end());
  return text;
}

void insertSortedUnique(std::vector<double>& values, double x, double tol, int& index,
                        bool& found) {
  if (index == -1) {
    found = false;
    const int n = static_cast<int>(values.size());
    for (int i = 0; i < n; ++i) {
      const double v = values[i];
      if (std::max({1.0, std::fabs(x), std::fabs(v)}) > std::fabs((v - x) / tol)) {
        found = true;
        index = i;
        break;
      }
    }
    if (!found) {
      // Position n, the end of the list, stands when no element exceeds x; otherwise x goes before
      // the first larger one. For {1, 3} and x = 2 the index is 1.
      index = n;
      for (int i = 0; i < n; ++i) {
        if (values[i] > x) {
          index = i;
          break;
        }
      }
    }
  }
  // An index supplied by the caller with found false must lie in 0..values.size() and keep the
  // order, since it is used as it is. Afterwards values[index] is the match or x itself.
  if (!found) values.insert(values.begin() + index, x);
}

int tokenize(const std::string& text, std::vector<std::string>& tokens,
             const std::string& delimiters) {
  // At each loop test pos is the first character of a token, so runs of delimiters produce no
  // empty ones. "a,,b" split at "," gives "a" from 0 to 1, then pos = 3 and the rest "b".
  std::size_t pos = text.find_first_not_of(delimiters);
  while (pos != std::string::npos) {
    const std::size_t end = text.find_first_of(delimiters, pos);
    tokens.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = text.find_first_not_of(delimiters, end);
  }
  return static_cast<int>(tokens.size());
}

namespace {

template <typename T>
T convertListEntry(const std::string& token, const char* message) {
  T value{};
  if (!fromString(token, value)) {
    console() << "buf\t" << token << "\n";
    QB_FATAL(message);
  }
  return value;
}

// "{ v v ... }": every word up to the closing one is a value; the end of the input fails like an
// empty value.
template <typename T, typename Store>
void readBraceList(std::istream& in, const char* message, Store store) {
  // One failure object serves both the end of input and a word that does not convert. What a
  // repeated value does is left to store: the vectors keep both, the set keeps one.
  const BlockFailure notAValue(message, BlockStop::Fatal, "buf\t");
  KeywordBlock list("list");
  list.opening(BlockOpen::Read, "istream should start with {")
      .endOfInput(notAValue)
      .otherWords([&](std::istream&, const std::string& word) {
        T value{};
        if (!fromString(word, value)) notAValue.raise(word);
        store(value);
      });
  list.read(in);
}

template <typename Container>
void writeBraceList(std::ostream& out, const Container& values) {
  out << "{";
  for (const auto& v : values) out << '\t' << v;
  out << "\t}";
}

} // namespace

void readVectorDouble(std::istream& in, std::vector<double>& values) {
  values.clear();
  readBraceList<double>(in, "Value must be double\n", [&values](double v) { values.push_back(v); });
}

void readVectorInt(std::istream& in, std::vector<int>& values) {
  values.clear();
  readBraceList<int>(in, "Value must be integer\n", [&values](int v) { values.push_back(v); });
}

void readSetInt(std::istream& in, std::set<int>& values) {
  values.clear();
  readBraceList<int>(in, "Value must be integer\n", [&values](int v) { values.insert(v); });
}

void readMapIntDouble(std::istream& in, std::map<int, double>& values) {
  values.clear();
  KeywordBlock map("map");
  map.opening(BlockOpen::Read, "istream should start with {")
      .endOfInput("Entry for map should be enclosed in (\n")
      .unknownWords("Entry for map should be enclosed in (\n")
      .key("(", [&values](std::istream& s) {
        // The handler starts behind the "(" and must take exactly the tokens key, comma, value and
        // ")", so that the block next meets another "(" or its closing brace.
        const int key = convertListEntry<int>(readCommentedToken(s), "key must be integer\n");
        if (readCommentedToken(s) != ",") QB_FATAL("Entries must be separated by , (\n");
        const double value =
            convertListEntry<double>(readCommentedToken(s), "val must be double\n");
        if (readCommentedToken(s) != ")") QB_FATAL("Entry for map should be enclosed in )\n");
        values[key] = value;
      });
  map.read(in);
}

void writeVectorDouble(std::ostream& out, const std::vector<double>& values) {
  writeBraceList(out, values);
}
void writeVectorInt(std::ostream& out, const std::vector<int>& values) {
  writeBraceList(out, values);
}
void writeSetInt(std::ostream& out, const std::set<int>& values) { writeBraceList(out, values); }
void writeArrayDouble(std::ostream& out, const blitz::Array<double, 1>& values) {
  out << "{";
  // Blitz arrays may start at a base other than 0, hence the loop over the array's own bounds.
  for (int i = values.lbound(0); i <= values.ubound(0); ++i) out << '\t' << values(i);
  out << "\t}";
}

void extendIndexCombinations(const std::vector<int>& starts, const std::vector<int>& ends,
                             const std::vector<int>& steps, std::vector<std::vector<int>>& out,
                             const std::vector<std::vector<int>>& in, int d, bool inclusive) {
  if (in.empty()) QB_FATAL("sz == 0");
  QB_CHECK(d >= 0 && d < static_cast<int>(starts.size()) && d < static_cast<int>(ends.size()) &&
               d < static_cast<int>(steps.size()),
           "index combination dimension out of range\n");
  QB_CHECK(steps[d] > 0, "index combination step must be positive\n");
  // Moving the limit by one step lets the end itself in when the steps land on it: start 0, end 4,
  // step 2 gives 0, 2, 4 if inclusive and 0, 2 if not.
  const int e = inclusive ? ends[d] + steps[d] : ends[d];
  out.clear();
  for (int v = starts[d]; v < e; v += steps[d]) {
    for (const std::vector<int>& c : in) {
      std::vector<int> combination;
      combination.reserve(c.size() + 1);
      combination.push_back(v);
      combination.insert(combination.end(), c.begin(), c.end());
      out.push_back(std::move(combination));
    }
  }
}

int makeIndexCombinations(const std::vector<int>& starts, const std::vector<int>& ends,
                          const std::vector<int>& steps, std::vector<std::vector<int>>& out,
                          bool inclusive) {
  // The seed is one empty combination, not an empty list, which the extension rejects. With no
  // dimensions it remains, and the result is 1.
  out.assign(1, std::vector<int>());
  // Values are put in front, so the last dimension goes first. Ends {2, 3} from 0 give {0}, {1},
  // {2}, then 00, 01, 02, 10, 11, 12. An empty range in dimension 0 returns 0; in a later one it
  // leaves nothing to extend, which is fatal.
  for (int d = static_cast<int>(starts.size()) - 1; d >= 0; --d) {
    // The copy is needed because the extension clears out before it reads in.
    const std::vector<std::vector<int>> in = out;
    extendIndexCombinations(starts, ends, steps, out, in, d, inclusive);
  }
  return static_cast<int>(out.size());
}

}  // namespace qb
