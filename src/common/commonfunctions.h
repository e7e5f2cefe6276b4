// Small shared helpers: tolerance comparisons, integer text, sorted insertion, tokenizing,
// brace lists on streams and index combinations of a box of integer ranges.
#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <blitz/array.h>

namespace qb {

// |(a - b) / tol| < max(1, |a|, |b|): absolute below magnitude 1, relative above.
bool areClose(double a, double b, double tol);
// |a - b| < tol; a negative tol stands for 2^-52.
bool isCloseAbsolute(double a, double b, double tol);
// Error measure that moves from absolute (magnitudes near 0) to relative; returns err < tol.
bool checkRelativeError(double a, double b, double tol, double& err);
int signOf(double x);

// Digits of value in base 2..16 (sign only in base 10); "" for another base.
std::string intToString(int value, int base);

// Finds x (within tol, as areClose) in an ascending list, or inserts it in order. When index is -1
// on entry it is searched for; otherwise index and found are taken as given.
void insertSortedUnique(std::vector<double>& values, double x, double tol, int& index,
                        bool& found);

// Appends the non-empty tokens of text split at any delimiter character; returns tokens.size().
int tokenize(const std::string& text, std::vector<std::string>& tokens,
             const std::string& delimiters);

// Brace lists "{ v v ... }" (each symbol a token of its own); comments may stand between tokens.
void readVectorDouble(std::istream& in, std::vector<double>& values);
void readVectorInt(std::istream& in, std::vector<int>& values);
void readSetInt(std::istream& in, std::set<int>& values);
// "{ ( key , value ) ... }"; a repeated key keeps the last value.
void readMapIntDouble(std::istream& in, std::map<int, double>& values);
// "{", a tab and the value for each element, then "\t}"; no line break.
void writeVectorDouble(std::ostream& out, const std::vector<double>& values);
void writeVectorInt(std::ostream& out, const std::vector<int>& values);
void writeSetInt(std::ostream& out, const std::set<int>& values);
void writeArrayDouble(std::ostream& out, const blitz::Array<double, 1>& values);

// Every combination of one value per dimension (first dimension slowest); returns their number.
int makeIndexCombinations(const std::vector<int>& starts, const std::vector<int>& ends,
                          const std::vector<int>& steps, std::vector<std::vector<int>>& out,
                          bool inclusive);
// out = every value of dimension d put in front of every combination of in.
void extendIndexCombinations(const std::vector<int>& starts, const std::vector<int>& ends,
                             const std::vector<int>& steps, std::vector<std::vector<int>>& out,
                             const std::vector<std::vector<int>>& in, int d, bool inclusive);

}  // namespace qb
