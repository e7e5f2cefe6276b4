/*
 * Turns the final-front files of a numbered series of folders into plain text tables. For each
 * folder number, processDispersionFronts reads the front elements from the folder of that name one
 * level up, gathers them in a set and writes two tables into a folder of the same name in the
 * working directory. One table keeps the points of each element apart; the other merges the ends
 * of neighbouring elements into a single value. Reading goes by position: label words are skipped
 * unread, so the layout of the files must match the order of the read calls. Broken input ends the
 * run.
 */
#include "postprocess/dispersionfronts.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/fileiomacros.h"

namespace qb {

namespace {

// Vertices of a front element have as many coordinates as there are vertices: space and time of a
// spacetime mesh have at most four.
constexpr int kMaxVertices = 4;

std::string inFile(const std::string& path) { return path.empty() ? std::string() : " in " + path; }

// Skips one label without comparing it to anything; only a missing word is an error.
void readWord(std::istream& in, const std::string& path) {
  std::string word;
  if (!(in >> word)) QB_FATAL("invalid file format for reading word" + inFile(path) + "\n");
}

int readInteger(std::istream& in, const std::string& path) {
  int value = 0;
  if (!(in >> value)) QB_FATAL("invalid file format for reading integer" + inFile(path) + "\n");
  return value;
}

double readDouble(std::istream& in, const std::string& path) {
  double value = 0.0;
  if (!(in >> value)) QB_FATAL("invalid file format for reading double" + inFile(path) + "\n");
  return value;
}

// Pads to eight digits: 12 gives the stem followed by 00000012.
std::string folderName(int i) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08d", i);
  return std::string(kDispersionFolderStem) + serial;
}

// The index counts from 0, so index 1 needs points with at least two values.
double valueOf(const FinalFrontElement::Point& p, int valueIndex) {
  if (valueIndex < 0 || valueIndex >= static_cast<int>(p.values.size()))
    QB_FATAL("value " + std::to_string(valueIndex) + " of a final-front point that has " +
             std::to_string(p.values.size()) + " values\n");
  return p.values[static_cast<std::size_t>(valueIndex)];
}

std::ofstream openOutput(const std::string& path) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) QB_FATAL("cannot open the final-front output " + path + "\n");
  return out;
}

}  // namespace

// False means that the stream ended before another element began; input that breaks off later
// inside the element is fatal. The vertex count, vertices and points are all replaced, so one
// object can be read into repeatedly.
bool FinalFrontElement::read(std::istream& in, int numValues, const std::string& path) {
  // 1. The element's word and the rest of its identifier line.
  std::string word;
  if (!(in >> word)) return false;
  std::string idLine;
  // Drops the rest of the line, however many words the identifier has.
  std::getline(in, idLine);
  // 2.
  readWord(in, path);
  readInteger(in, path);
  // 3.
  readWord(in, path);
  const int numIntCell = readInteger(in, path);
  if (numIntCell != 1) {
    console() << "numIntCell\t" << numIntCell << "\n";
    QB_FATAL("numIntCell must be 1 in the implementation\n");
  }
  // 4.
  readWord(in, path);
  readInteger(in, path);
  readWord(in, path);
  // This number is both the count of vertices and the count of coordinates per vertex, so n = 2 is
  // followed by four numbers.
  n = readInteger(in, path);
  if (n < 1 || n > kMaxVertices)
    QB_FATAL("a final-front element with " + std::to_string(n) + " vertices" + inFile(path) +
             "\n");
  vertices.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
  for (std::vector<double>& v : vertices)
    for (double& x : v) x = readDouble(in, path);
  // 5.
  readWord(in, path);
  const int m = readInteger(in, path);
  if (m < 0)
    QB_FATAL("a final-front element with " + std::to_string(m) + " points" + inFile(path) + "\n");
  // 7. Points are read one by one, so that a count larger than the file holds ends at its end.
  points.clear();
  for (int d = 0; d < m; ++d) {
    Point p;
    // A point is three labels, n - 1 coordinates, a label, the last coordinate, four labels and
    // then the values. With n = 2 and two values that makes eight labels and four numbers.
    for (int k = 0; k < 3; ++k) readWord(in, path);
    for (int k = 0; k < n - 1; ++k) p.coords.push_back(readDouble(in, path));
    readWord(in, path);
    p.coords.push_back(readDouble(in, path));
    for (int k = 0; k < 4; ++k) readWord(in, path);
    for (int k = 0; k < numValues; ++k) p.values.push_back(readDouble(in, path));
    points.push_back(std::move(p));
  }
  // 6. Points run with increasing first coordinate.
  if (n == 2 && vertices[0][0] > vertices[1][0]) std::reverse(points.begin(), points.end());
  return true;
}

// Orders elements by the first coordinate of their first vertex as read. Two elements that agree
// there are equivalent in this order.
bool finalFrontLess(const FinalFrontElement& a, const FinalFrontElement& b) {
  if (a.n != 2 || b.n != 2) QB_FATAL("Function not implemented in 2D/3D\n");
  return a.vertices[0][0] < b.vertices[0][0];
}

// Adds to the set without clearing it. A missing header gives false and leaves the set as it was,
// but a header without its front file is fatal. The header has to be read first, because its
// second number tells how many values follow every point.
bool readFinalFronts(FinalFrontSet& set, const std::string& folder) {
  // 1.-3.
  const std::string headerPath = "../" + folder + "/_finalFront.header";
  std::ifstream header(headerPath);
  if (!header.is_open()) return false;
  const std::string frontPath = "../" + folder + "/_finalFront.txt";
  std::ifstream front(frontPath);
  if (!front.is_open()) QB_FATAL("cannot open the final-front file " + frontPath + "\n");
  readWord(header, headerPath);
  readInteger(header, headerPath);
  readWord(header, headerPath);
  const int numValues = readInteger(header, headerPath);
  if (numValues < 0)
    QB_FATAL("a final-front header with " + std::to_string(numValues) + " values per point in " +
             headerPath + "\n");
  header.close();
  // 4.
  std::string word;
  // The leading word of the file belongs to no element and must be taken off before the loop. A
  // file without even that gives false; one with nothing after it gives true and adds no element.
  if (!(front >> word)) return false;
  // 5.
  FinalFrontElement element;
  while (element.read(front, numValues, frontPath)) set.insert(element);
  return true;
}

// Writes the point count and then six rows with one column per point: first coordinate, value,
// element number, position in the element, and the first and last column of that element. Elements
// of 3 and 2 points give a count of 5, element numbers 0 0 0 1 1, positions 0 1 2 0 1, first
// columns 0 0 0 3 3 and last columns 2 2 2 4 4.
void writeNonSmoothenedFront(const FinalFrontSet& set, std::ostream& out, int valueIndex) {
  // 22 digits are more than the 17 a double needs to be read back unchanged. The caller's
  // precision is restored at the end.
  const std::streamsize precision = out.precision(22);
  std::size_t total = 0;
  for (const FinalFrontElement& e : set) total += e.points.size();
  out << total << "\n";
  // Walks the whole set again for each row, with the counters starting from zero, so that column k
  // means the same point in all six rows.
  const auto line = [&](auto&& entry) {
    int position = 0;
    std::size_t first = 0;
    for (const FinalFrontElement& e : set) {
      const std::size_t next = first + e.points.size();
      for (std::size_t k = 0; k < e.points.size(); ++k) {
        out << "\t";
        entry(e, k, position, first, next);
      }
      first = next;
      ++position;
    }
    out << "\n";
  };
  line([&](const FinalFrontElement& e, std::size_t k, int, std::size_t, std::size_t) {
    out << e.points[k].coords[0];
  });
  line([&](const FinalFrontElement& e, std::size_t k, int, std::size_t, std::size_t) {
    out << valueOf(e.points[k], valueIndex);
  });
  line([&](const FinalFrontElement&, std::size_t, int position, std::size_t, std::size_t) {
    out << position;
  });
  line([&](const FinalFrontElement&, std::size_t k, int, std::size_t, std::size_t) { out << k; });
  line([&](const FinalFrontElement&, std::size_t, int, std::size_t first, std::size_t) {
    out << first;
  });
  line([&](const FinalFrontElement&, std::size_t, int, std::size_t, std::size_t next) {
    out << static_cast<long long>(next) - 1;
  });
  out.precision(precision);
}

// Mode 1 takes the larger of the two values that meet at a shared node, mode -1 the smaller, and
// any other mode their mean. Elements that follow each other in the set are taken as neighbours on
// the front; their end coordinates are not compared.
void writeSmoothenedFront(const FinalFrontSet& set, std::ostream& out, int valueIndex, int mode) {
  const std::streamsize precision = out.precision(22);
  const int E = static_cast<int>(set.size());
  // The one node of an empty front is written as a point of zeros.
  if (E == 0) {
    // Keeps the shape of a filled table: the count, then six rows of that many columns.
    out << 1 << "\n";
    for (int k = 0; k < 6; ++k) out << "\t" << 0 << "\n";
    out.precision(precision);
    return;
  }
  // 1. Node e is the left end of element e, node e + 1 its right end.
  std::vector<std::vector<double>> collected(static_cast<std::size_t>(E) + 1);
  int e = 0;
  for (const FinalFrontElement& element : set) {
    // With a single point, the front and back below would be the same point and would feed both
    // nodes.
    if (element.points.size() < 2)
      QB_FATAL("a final-front element with " + std::to_string(element.points.size()) +
               " points has no two ends to join\n");
    // Inner nodes collect two values, the outer two nodes one. If element 0 ends with 3 and
    // element 1 starts with 5, node 1 becomes 4 as the mean, 5 in mode 1 and 3 in mode -1.
    collected[static_cast<std::size_t>(e)].push_back(valueOf(element.points.front(), valueIndex));
    collected[static_cast<std::size_t>(e) + 1].push_back(
        valueOf(element.points.back(), valueIndex));
    ++e;
  }
  std::vector<double> node(collected.size(), 0.0);
  // No list is empty here, since every node is the end of at least one element. The dereferences
  // and the division by the size rely on that.
  for (std::size_t k = 0; k < collected.size(); ++k) {
    const std::vector<double>& c = collected[k];
    if (mode == 1) {
      node[k] = *std::max_element(c.begin(), c.end());
    } else if (mode == -1) {
      node[k] = *std::min_element(c.begin(), c.end());
    } else {
      double sum = 0.0;
      for (double v : c) sum += v;
      node[k] = sum / static_cast<double>(c.size());
    }
  }
  // 2. Each element writes its first and inner points; the last one also its last point.
  struct Entry {
    double x, value;
    int element, position;
    // Columns of the merged table at which the element starts and, in the next field, ends.
    std::size_t first;
    long long last;
  };
  std::vector<Entry> entries;
  std::size_t i = 0;
  e = 0;
  for (const FinalFrontElement& element : set) {
    const std::size_t m = element.points.size();
    const bool lastElement = e == E - 1;
    // Last column the element writes. Elements of 3 and 2 points give 0 + 3 - 2 = 1 for the first
    // and 2 + 2 - 1 = 3 for the last, so the table has four columns instead of five.
    const long long h = static_cast<long long>(i + m) - (lastElement ? 1 : 2);
    // The merged value stands at the coordinate of this element's own first point.
    entries.push_back({element.points[0].coords[0], node[static_cast<std::size_t>(e)], e, 0, i, h});
    for (std::size_t k = 1; k + 1 < m; ++k)
      entries.push_back({element.points[k].coords[0], valueOf(element.points[k], valueIndex), e,
                         static_cast<int>(k), i, h});
    if (lastElement)
      entries.push_back({element.points[m - 1].coords[0], node[static_cast<std::size_t>(E)], e,
                         static_cast<int>(m - 1), i, h});
    // The right end is not counted, because the next element writes it as its first point.
    i += m - 1;
    ++e;
  }
  // 3.
  out << entries.size() << "\n";
  // The rows come in the same order as in writeNonSmoothenedFront, so both tables can be read
  // alike.
  const auto line = [&](auto&& entry) {
    for (const Entry& p : entries) {
      out << "\t";
      entry(p);
    }
    out << "\n";
  };
  line([&](const Entry& p) { out << p.x; });
  line([&](const Entry& p) { out << p.value; });
  line([&](const Entry& p) { out << p.element; });
  line([&](const Entry& p) { out << p.position; });
  line([&](const Entry& p) { out << p.first; });
  line([&](const Entry& p) { out << p.last; });
  out.precision(precision);
}

void processDispersionFronts() {
  for (int i = 0; i < kDispersionFolderCount; ++i) {
    // 1.-2.
    const std::string folder = folderName(i);
    // A new set for each folder keeps the fronts of different folders apart.
    FinalFrontSet set;
    // The result is not needed: without input the set stays empty, and both tables are still
    // written, one with a count of 0 and the other with a single point of zeros.
    readFinalFronts(set, folder);
    if (makeFolder(folder)) QB_FATAL("cannot make the final-front output folder " + folder + "\n");
    // 3.-4.
    {
      std::ofstream out = openOutput(folder + "/_finalFrontNonSmoothened.txt");
      // Both tables show value 1, the second value of a point. A front that has points but fewer
      // than two values for each therefore ends the run here.
      writeNonSmoothenedFront(set, out, 1);
    }
    {
      std::ofstream out = openOutput(folder + "/_finalFrontSmoothened.txt");
      // Mode 0 selects the mean at shared nodes.
      writeSmoothenedFront(set, out, 1, 0);
    }
    // 5.
    console() << i << "\t";
  }
}

}  // namespace qb
