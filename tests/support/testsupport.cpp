/*
 * Gives tests whole-file reads and writes, a check on how the crash report grew, and a fatal
 * handler that throws instead of ending the process. Relative paths resolve against the current
 * working folder, while seeds and the LaTeX preamble are found through QB_SOURCE_DIR. A catcher
 * swaps the handler in on construction and puts the old one back on destruction.
 */
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace qbtest {

std::string readFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string fuzzSeed(const std::string& family, const std::string& name) {
  const std::string path = std::string(QB_SOURCE_DIR) + "/fuzz/corpus/" + family + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "no fuzzing seed " << path;
    return std::string();
  }
  std::string form;
  std::getline(in, form);
  std::ostringstream rest;
  rest << in.rdbuf();
  return rest.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string latexPreambleText() {
  const std::string path = std::string(QB_SOURCE_DIR) + "/config/physics/_LatexFileStart.tex";
  const std::string text = readFileOrEmpty(path);
  EXPECT_FALSE(text.empty()) << "cannot read " << path;
  return text;
}

void installLatexPreamble() { writeFile("_LatexFileStart.tex", latexPreambleText()); }

// For n = 2 this is h/3 * (f(a) + 4 f(middle) + f(b)). An odd n breaks the 4, 2, ..., 4 pattern of
// the weights.
double simpson(const std::function<double(double)>& f, double a, double b, int n) {
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += f(a + i * h) * ((i % 2 == 1) ? 4.0 : 2.0);
  return sum * h / 3.0;
}

bool gainedCrashEntry(const std::string& before, const std::string& after,
                      const std::string& message) {
  // Must come first: with after shorter than before, the substr below would throw
  // std::out_of_range.
  if (after.compare(0, before.size(), before) != 0) return false;
  const std::string added = after.substr(before.size());
  const std::string tail = " : " + message + " \n\n";
  if (added.compare(0, 3, "vn\t") != 0) return false;
  // Keeps the unsigned subtraction in the next check from wrapping round.
  if (added.size() < tail.size()) return false;
  if (added.compare(added.size() - tail.size(), tail.size(), tail) != 0) return false;
  // One entry: the "In " of the entry is the only one.
  return added.find("\tIn ") != std::string::npos &&
         added.find("vn\t", 1) == std::string::npos;
}

FatalCatcher::FatalCatcher()
    : m_previous(qb::setFatalHandler([](const qb::FatalEvent& event) { throw FatalStop{event}; })) {}

// Catchers must end in reverse order of creation, otherwise a throwing handler is left installed.
FatalCatcher::~FatalCatcher() { qb::setFatalHandler(std::move(m_previous)); }

} // namespace qbtest
