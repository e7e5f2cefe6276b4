// The statistical grid, its points and its three file formats.
#include "functions/statisticaldomain.h"

#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "functions/statgridio.h"
#include "functions/statisticsparams.h"

namespace qb {

// ---- reading helpers shared by the grid files and blocks ----

template <typename T>
T readGridValue(std::istream& in, const char* what) {
  std::string token;
  T value{};
  // A stream already at its end is not read again; the token stays empty and gives the error
  // below, which names the item that was expected.
  if (!in.eof()) readFlag(in, token, value);
  if (token.empty()) QB_INPUT_ERROR(std::string("end of input while reading ") + what);
  return value;
}

// The template body lives in this source while the header only declares it, so other sources can
// link just the types instantiated here. A further type needs its own line.
template int readGridValue<int>(std::istream&, const char*);
template double readGridValue<double>(std::istream&, const char*);
template std::string readGridValue<std::string>(std::istream&, const char*);

namespace {

void requireInput(std::istream& in) {
  if (!in.good()) QB_INPUT_ERROR("istream object not accessible for input operation.");
}

void requireOutput(std::ostream& out) {
  if (!out.good()) QB_INPUT_ERROR("ostream object not accessible for output operation.");
}

std::int32_t readInt32(std::istream& in) {
  std::string text;
  std::int32_t v = 0;
  readBinary(in, text, v);
  return v;
}

double readFloat64(std::istream& in) {
  std::string text;
  double v = 0;
  readBinary(in, text, v);
  return v;
}

std::uint32_t readUInt32(std::istream& in) {
  std::string text;
  std::uint32_t v = 0;
  readBinary(in, text, v);
  return v;
}

// A count of values or coordinates read from a file, checked before it sizes anything.
void checkValueCount(long long m) {
  // Tested before any conversion to an unsigned size, where -1 would turn into a huge count.
  if (m < 0) QB_INPUT_ERROR("value count must not be negative: " + std::to_string(m));
  checkInputCount(m, "a grid point", "values");
}

// Bytes from the read position to the end of the stream; the largest value when it cannot tell.
unsigned long long bytesLeft(std::istream& in) {
  const std::streampos here = in.tellg();
  if (here == std::streampos(-1)) return std::numeric_limits<unsigned long long>::max();
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  // Puts the read position back; otherwise the caller's next record would be read from the end of
  // the stream.
  in.seekg(here);
  if (end == std::streampos(-1) || end < here) return std::numeric_limits<unsigned long long>::max();
  return static_cast<unsigned long long>(end - here);
}

// The smallest binary point record: i, j, id, coordinate count and value count.
constexpr unsigned long long kMinBinaryRecordBytes = 5 * 4;

// A length scale of 0 or less is written as 1, so that the file reads back.
double writtenLengthScale(double v) { return v <= 0.0 ? 1.0 : v; }

} // namespace

// ---- StochStats ----

std::istream& readStochStats(std::istream& in, StochStats& stats) {
  KeywordBlock block = stochStatsBlock();
  block.key("std", stats.std)
      .key("mean", stats.mean)
      .key("eff", stats.eff)
      .key("log", stats.log);
  block.read(in);
  return in;
}

// ---- points ----

void StatGridPoint::storeValue(int k, double r, const std::map<int, StochStats>& stats,
                               double scaleFactor) {
  // The sums take the value as read, before the statistics and the scale factor change it. They
  // live in the owning grid, so the readers must set owner before they read a point.
  if (owner != nullptr && owner->meanScaling) {
    owner->valueSums[k] += r;
    owner->valueCounts[k] += 1;
  }
  const auto found = stats.find(k);
  const StochStats s = found != stats.end() ? found->second : StochStats();
  double g = 0.0;
  // The plain case is linear: with std 2, mean 0.5 and r = 3, g is 6.5. An index without an entry
  // in the map uses the defaults of StochStats.
  if (!s.log) {
    g = s.std * r + s.mean;
  } else {
    // Treats r as a standard normal value and picks mu and sigma so that the lognormal result has
    // the given mean and std. Mean 2 and std 1 give f = 1.25, mu about 0.582 and sigma about
    // 0.472, so r = 0 yields about 1.79. The mean must be positive for the division and the
    // logarithm.
    const double f = 1.0 + s.std * s.std / (s.mean * s.mean);
    const double mu = std::log(s.mean / std::sqrt(f));
    const double sigma = std::sqrt(std::log(f));
    g = std::exp(mu + sigma * r);
  }
  // eff is added after the lognormal step, so it shifts the result without entering the
  // distribution. The entry k must exist already; read resizes values first.
  values[static_cast<std::size_t>(k)] = (s.eff + g) * scaleFactor;
}

// Reads one record in the order id, coordinate count, coordinates, value count, values. The row
// and column indices in front belong to the grid, which consumes them to find the point. Version 0
// is text and 1 is binary, and both share this one path so that their field order cannot drift
// apart.
std::istream& StatGridPoint::read(std::istream& in, const std::map<int, StochStats>& stats,
                                  int version, double scaleFactor) {
  requireInput(in);
  if (version != 0 && version != 1) QB_INPUT_ERROR("unrecognized version.");
  const bool text = version == 0;
  id = text ? readGridValue<int>(in, "a point id") : readInt32(in);
  const int q = text ? readGridValue<int>(in, "a coordinate count") : readInt32(in);
  // The point's coordinate has a fixed size here: a record may give fewer coordinates, and the
  // rest keep their values, but more would write past its end.
  if (q > coordinate.size())
    QB_INPUT_ERROR("dimensions of coordinate to read does not agree with problem dimensions.");
  for (int d = 0; d < q; ++d)
    coordinate[d] = text ? readGridValue<double>(in, "a coordinate") : readFloat64(in);
  const int m = text ? readGridValue<int>(in, "a value count") : readInt32(in);
  checkValueCount(m);
  values.resize(static_cast<std::size_t>(m), 0.0);
  for (int k = 0; k < m; ++k)
    storeValue(k, text ? readGridValue<double>(in, "a value") : readFloat64(in), stats, scaleFactor);
  return in;
}

// Writes the record that read expects, without the indices. Values go out as stored, that is after
// the statistics were applied, and multiplied by the owner's mean ratio; a point without an owner
// uses 1.
std::ostream& StatGridPoint::write(std::ostream& out, int version) const {
  requireOutput(out);
  if (version != 0 && version != 1) QB_INPUT_ERROR("unrecognized version.");
  const int m = static_cast<int>(values.size());
  if (version == 0) {
    if (coordinate.size() < 2)
      QB_INPUT_ERROR("subscript:=[2] is out of range, crd size:=[" +
                     std::to_string(coordinate.size()) + "].");
    // The text form writes exactly two coordinates whatever the point holds, hence the size check
    // above; the binary form writes the actual count.
    out << id << "  " << 2 << "  " << coordinate[0] << "  " << coordinate[1] << "  " << m << "  ";
    for (int k = 0; k < m; ++k)
      out << values[static_cast<std::size_t>(k)] * (owner ? owner->meanRatio(k) : 1.0) << "  ";
    out << "\n";
    return out;
  }
  writeBinary(out, static_cast<std::int32_t>(id));
  writeBinary(out, static_cast<std::int32_t>(coordinate.size()));
  for (int d = 0; d < coordinate.size(); ++d) writeBinary(out, coordinate[d]);
  writeBinary(out, static_cast<std::int32_t>(m));
  for (int k = 0; k < m; ++k)
    writeBinary(out, values[static_cast<std::size_t>(k)] * (owner ? owner->meanRatio(k) : 1.0));
  return out;
}

double StatGridPoint::valueAt(int k) const {
  if (k < 0 || k >= static_cast<int>(values.size())) QB_INPUT_ERROR("Index out of range.");
  return values[static_cast<std::size_t>(k)];
}

// ---- grid ----

StatGrid::StatGrid() = default;

// Copies the members listed here and leaves the angular modifier out, so a copy starts without
// one. A new member must be added to this list by hand, or copies will keep its default.
StatGrid::StatGrid(const StatGrid& other)
    : RandomField(other), fieldIndex(other.fieldIndex), formatVersion(other.formatVersion),
      loaded(other.loaded), transformed(other.transformed), scaled(other.scaled),
      scale(other.scale), points(other.points), lengthScale(other.lengthScale),
      length(other.length), bounds(other.bounds), stochStats(other.stochStats),
      meanScaling(other.meanScaling), valueSums(other.valueSums), valueCounts(other.valueCounts),
      targetMeans(other.targetMeans), xScaling(other.xScaling), defaultValues(other.defaultValues) {
  // The copied points still refer to the source grid. Without this loop they would take their mean
  // ratio from it, and would dangle once it is destroyed.
  for (auto& row : points)
    for (StatGridPoint& p : row) p.owner = this;
}

StatGrid::~StatGrid() = default;

void StatGrid::resize(int rows, int columns) {
  // Multiplied as long long, because two int counts such as 100000 x 100000 overflow an int before
  // the limit could be checked.
  checkInputCount(static_cast<long long>(rows) * columns, "a statistical grid", "points");
  // Discards all former points. The new ones are not tied to this grid yet; the readers set owner
  // as they fill each point.
  points.assign(static_cast<std::size_t>(rows),
                std::vector<StatGridPoint>(static_cast<std::size_t>(columns)));
}

// Direction 0 counts rows and 1 counts columns. The first row speaks for all, as resize makes them
// equally long; an empty grid has 0 columns.
int StatGrid::getNumPoints(int direction) const {
  if (direction < 0 || direction >= 2) QB_INPUT_ERROR("grid dimensions out of range.");
  if (direction == 0) return static_cast<int>(points.size());
  return points.empty() ? 0 : static_cast<int>(points[0].size());
}

double StatGrid::getLength(int direction) const {
  if (direction < 0 || direction >= 2) QB_INPUT_ERROR(" coordComponent must be non-negative integer.");
  if (direction >= static_cast<int>(length.size()))
    QB_INPUT_ERROR("the grid has no length in direction " + std::to_string(direction) + ".");
  return length[static_cast<std::size_t>(direction)];
}

double StatGrid::getBound(int direction, int side) const {
  if (direction < 0 || direction >= 2 || side < 0 || side >= 2)
    QB_INPUT_ERROR("coordComponent must be non-negative integer.");
  return bounds[static_cast<std::size_t>(direction)][static_cast<std::size_t>(side)];
}

void StatGrid::setLength(int direction, double value) {
  if (direction < 0 || direction >= 2) QB_INPUT_ERROR(" coordComponent must be non-negative integer.");
  // Written as a negated comparison so that NaN is rejected too, not only 0 and negative values.
  if (!(value > 0.0)) QB_INPUT_ERROR("length must be nonzero positive double.");
  // Setting direction 1 first pads direction 0 with 0, so both lengths must be set before the grid
  // is evaluated.
  if (static_cast<int>(length.size()) <= direction)
    length.resize(static_cast<std::size_t>(direction) + 1, 0.0);
  length[static_cast<std::size_t>(direction)] = value;
}

void StatGrid::setLengthScale(int direction, double value) {
  if (direction < 0 || direction >= 2) QB_INPUT_ERROR(" coordComponent must be non-negative integer.");
  if (!(value > 0.0)) QB_INPUT_ERROR("lengthScale must be nonzero positive double.");
  // A direction passed over is marked with -1, which writtenLengthScale turns into 1 on output.
  if (static_cast<int>(lengthScale.size()) <= direction)
    lengthScale.resize(static_cast<std::size_t>(direction) + 1, -1.0);
  lengthScale[static_cast<std::size_t>(direction)] = value;
}

// Forwards to the const version to keep one bounds check. Casting const away is fine here because
// this overload is only called on a non-const grid.
StatGridPoint& StatGrid::pointAt(int i, int j) {
  return const_cast<StatGridPoint&>(static_cast<const StatGrid&>(*this).pointAt(i, j));
}

const StatGridPoint& StatGrid::pointAt(int i, int j) const {
  // The row is tested before points[0] is touched: in an empty grid each i fails that test, so the
  // missing first row is not accessed.
  if (i < 0 || j < 0 || i >= static_cast<int>(points.size()) ||
      j >= static_cast<int>(points[0].size()))
    QB_INPUT_ERROR("index out of range.");
  return points[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

double StatGrid::meanRatio(int k) const {
  // The ratio is 1 unless scaling is on and component k has both a target and a sum. The lookups
  // use find, so asking for a component adds no entry to the maps.
  if (!meanScaling) return 1.0;
  const auto target = targetMeans.find(k);
  const auto sum = valueSums.find(k);
  if (target == targetMeans.end() || sum == valueSums.end()) return 1.0;
  return target->second / sum->second;
}

// Grows the box around the points read so far. The first point sets both ends of each direction,
// so that bounds from an earlier read or the initial values do not widen the new box.
void StatGrid::updateBounds(const StatGridPoint& p, bool first) {
  const std::vector<double> c = toVector(p.coordinate);
  for (std::size_t d = 0; d < 2 && d < c.size(); ++d) {
    if (first) {
      bounds[d][0] = bounds[d][1] = c[d];
    } else {
      bounds[d][0] = std::min(c[d], bounds[d][0]);
      bounds[d][1] = std::max(c[d], bounds[d][1]);
    }
  }
}

void StatGrid::readFile(std::istream& in, int hint, double scaleFactor) {
  requireInput(in);
  int localVersion = hint;
  // With hint 2 the version is the grid's own formatVersion: it supplies the default, and a
  // version keyword in the file overwrites it for good. With other hints the keyword affects this
  // call only.
  int& version = hint == 2 ? formatVersion : localVersion;
  // Binary input is not searched for a keyword, since skipping white space and comments could
  // swallow bytes that belong to the first number.
  if (hint != 1) {
    const int c = skipWhitespaceAndComments(in);
    if (c == 'V' || c == 'v') {
      const std::string keyword = readGridValue<std::string>(in, "the version keyword");
      if (keyword != "version" && keyword != "ver")
        QB_INPUT_ERROR("Ambiguous file version specification.");
      version = readGridValue<int>(in, "the file version");
    }
  }
  if (version == 0)
    readText(in, version, scaleFactor);
  else if (version == 1)
    readBinaryGrid(in, scaleFactor);
  else
    QB_INPUT_ERROR("unrecognized version.");
}

void StatGrid::readText(std::istream& in, int version, double scaleFactor) {
  console() << "Reading StatGrid file in ASCII format..." << std::endl;
  if (version != 0) QB_INPUT_ERROR("Incompatible file version.");
  const int nLen = readGridValue<int>(in, "the number of lengths");
  if (nLen > 2) QB_INPUT_ERROR("Domain length size must be less 2.");
  for (int d = 0; d < nLen; ++d) setLength(d, readGridValue<double>(in, "a length"));
  const int nScale = readGridValue<int>(in, "the number of length scales");
  if (nScale < 0 || nScale > 2) QB_INPUT_ERROR(" coordComponent must be non-negative integer.");
  // A count of 0 keeps the length scales the grid already has, whereas the binary reader empties
  // the list in that case.
  if (nScale != 0) lengthScale.resize(static_cast<std::size_t>(nScale));
  for (int d = 0; d < nScale; ++d) setLengthScale(d, readGridValue<double>(in, "a length scale"));
  const int rows = readGridValue<int>(in, "the number of rows");
  const int columns = readGridValue<int>(in, "the number of columns");
  if (rows < 1 || columns < 1)
    QB_INPUT_ERROR("number of data fields must be non-negative nonzero integer.");
  resize(rows, columns);
  // Each record carries its own row and column, so the records may come in any order, but exactly
  // rows * columns of them are read.
  for (long long n = 0; n < static_cast<long long>(rows) * columns; ++n) {
    const int i = readGridValue<int>(in, "a row index");
    const int j = readGridValue<int>(in, "a column index");
    if (i < 0 || j < 0 || i >= rows || j >= columns)
      QB_INPUT_ERROR("coordinate point index out of range.");
    StatGridPoint& p = points[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    // Set before the read, because storeValue adds to the owner's sums.
    p.owner = this;
    p.read(in, stochStats, 0, scaleFactor);
    updateBounds(p, n == 0);
  }
  // Set only once the whole grid is in; interpolate refuses an angle grid without this mark.
  loaded = true;
}

void StatGrid::readBinaryGrid(std::istream& in, double scaleFactor) {
  console() << "Reading StatGrid file in Binary format..." << std::endl;
  const std::int32_t nLen = readInt32(in);
  if (nLen > 2) QB_INPUT_ERROR("Domain length size must be less than 2.");
  for (int d = 0; d < nLen; ++d) setLength(d, readFloat64(in));
  const std::int32_t nScale = readInt32(in);
  if (nScale < 0 || nScale > 2) QB_INPUT_ERROR(" coordComponent must be non-negative integer.");
  lengthScale.resize(static_cast<std::size_t>(nScale));
  for (int d = 0; d < nScale; ++d) setLengthScale(d, readFloat64(in));
  const std::uint32_t rows = readUInt32(in);
  const std::uint32_t columns = readUInt32(in);
  if (rows == 0 || columns == 0)
    QB_INPUT_ERROR("number of data fields must be non-negative nonzero integer.");
  // A corrupt count must not size the grid: every record takes at least 20 bytes.
  const unsigned long long records = static_cast<unsigned long long>(rows) * columns;
  const unsigned long long left = bytesLeft(in);
  // The byte count is divided rather than the record count multiplied, which cannot overflow. With
  // 100 bytes left at most 5 records fit, so a 2 x 3 grid is turned down before any memory is
  // taken.
  if (records > left / kMinBinaryRecordBytes)
    QB_INPUT_ERROR("binary grid file too short for " + std::to_string(rows) + " x " +
                   std::to_string(columns) + " points (" + std::to_string(left) + " bytes left)");
  // The grid's sizes and indices are int, so a larger unsigned count would become negative in the
  // casts below.
  if (rows > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      columns > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    QB_INPUT_ERROR("number of data fields must be non-negative nonzero integer.");
  resize(static_cast<int>(rows), static_cast<int>(columns));
  for (unsigned long long n = 0; n < records; ++n) {
    const std::int32_t i = readInt32(in);
    const std::int32_t j = readInt32(in);
    if (i < 0 || j < 0 || static_cast<std::uint32_t>(i) >= rows ||
        static_cast<std::uint32_t>(j) >= columns)
      QB_INPUT_ERROR("coordinate point index out of range.");
    StatGridPoint& p = points[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    p.owner = this;
    p.read(in, stochStats, 1, scaleFactor);
    updateBounds(p, n == 0);
  }
  loaded = true;
}

// Fills the grid from a list that gives indices instead of coordinates: positions are computed
// from the minima and the domain lengths. Values are stored with only the scale factor applied;
// they bypass storeValue, so neither the statistics nor the mean sums see them.
void StatGrid::readCoordinateList(std::istream& in, const std::vector<double>& coordMin,
                                  const std::vector<double>& domain, double scaleFactor) {
  requireInput(in);
  if (domain.size() >= 3) QB_INPUT_ERROR("function only implemted for maximum 2D problem.");
  if (domain.size() < 2)
    QB_INPUT_ERROR("a coordinate list needs two domain lengths, " + std::to_string(domain.size()) +
                   " given.");
  if (coordMin.size() < 2)
    QB_INPUT_ERROR("a coordinate list needs two coordinate minima, " +
                   std::to_string(coordMin.size()) + " given.");
  const int rows = readGridValue<int>(in, "the number of rows");
  const int columns = readGridValue<int>(in, "the number of columns");
  if (rows <= 0 || columns <= 0)
    QB_INPUT_ERROR("number of data fields must be non-negative nonzero integer.");
  setLength(0, domain[0]);
  setLength(1, domain[1]);
  resize(rows, columns);
  const int counts[2] = {rows, columns};
  const long long total = static_cast<long long>(rows) * columns;
  for (long long n = 0; n < total; ++n) {
    std::string token, word;
    // The list may end early at a record boundary, which is why the first token is read here and
    // not with readGridValue, where the end of input is an error. Points not listed stay as resize
    // made them.
    if (!in.good()) break;
    readFlag(in, token, word);
    if (token.empty()) break;
    // The whole token must be an integer.
    std::size_t used = 0;
    int index[2] = {0, 0};
    try {
      index[0] = std::stoi(token, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // stoi stops at the first character that does not fit, so the used length must match the
    // token: "3.5" converts to 3 with one character used out of three and is rejected. Words and
    // numbers too large for an int throw and arrive here with 0.
    if (used == 0 || used != token.size())
      QB_INPUT_ERROR("Invalid location index:(" + token + ").");
    index[1] = readGridValue<int>(in, "a column index");
    // The list counts rows and columns from 1, the grid from 0. The value indices further down
    // already count from 0.
    index[0] -= 1;
    index[1] -= 1;
    if (index[0] < 0 || index[1] < 0 || index[0] >= rows || index[1] >= columns)
      QB_INPUT_ERROR("coordinate point index out of range.");
    StatGridPoint& p = points[static_cast<std::size_t>(index[0])][static_cast<std::size_t>(index[1])];
    p.id = static_cast<int>(n);
    p.owner = this;
    if (p.coordinate.size() != 2)
      QB_INPUT_ERROR("dimensions of coordinate to read does not agree with problem dimensions.");
    for (int d = 0; d < 2; ++d) {
      // A direction with one point has no spacing: the point sits at the minimum.
      const double spacing = counts[d] > 1 ? domain[static_cast<std::size_t>(d)] / (counts[d] - 1) : 0.0;
      // For minimum 1, length 4 and 3 points the spacing is 2, so listed index 2, now 1, lies at 1
      // + 1 * 2 = 3.
      p.coordinate[d] = coordMin[static_cast<std::size_t>(d)] + index[d] * spacing;
    }
    const int m = readGridValue<int>(in, "a value count");
    checkValueCount(m);
    p.values.resize(static_cast<std::size_t>(m), 0.0);
    for (int e = 0; e < m; ++e) {
      const int k = readGridValue<int>(in, "a value index");
      double v = 0.0;
      if (!(in >> v)) QB_INPUT_ERROR("invalid file format for reading double\n");
      if (k < 0 || k >= m) QB_INPUT_ERROR("Index out of range.");
      p.values[static_cast<std::size_t>(k)] = v * scaleFactor;
    }
    updateBounds(p, n == 0);
  }
  loaded = true;
}

// Writes lengths, length scales, grid size and then the records row by row, in the order the
// readers expect. No version keyword is written, so whoever reads the file must pass the right
// hint. An unknown version writes nothing and raises no error.
void StatGrid::writeFile(std::ostream& out, int version) const {
  requireOutput(out);
  if (version != 0 && version != 1) return;
  const int rows = getNumPoints(0), columns = getNumPoints(1);
  if (version == 0) {
    out << length.size() << " ";
    for (double v : length) out << v << "  ";
    out << "\n\n" << lengthScale.size() << " ";
    for (double v : lengthScale) out << writtenLengthScale(v) << "  ";
    out << "\n\n" << rows << "  " << columns << "\n\n";
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) {
        out << i << "  " << j << "  ";
        pointAt(i, j).write(out, 0);
      }
    return;
  }
  writeBinary(out, static_cast<std::int32_t>(length.size()));
  for (double v : length) writeBinary(out, v);
  writeBinary(out, static_cast<std::int32_t>(lengthScale.size()));
  for (double v : lengthScale) writeBinary(out, writtenLengthScale(v));
  // Rows and columns are unsigned in the binary layout, unlike the other counts, to match
  // readUInt32 in readBinaryGrid.
  writeBinary(out, static_cast<std::uint32_t>(rows));
  writeBinary(out, static_cast<std::uint32_t>(columns));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      // The indices are written here because a point does not know its own place. Together with
      // the id and the two counts they make up the minimum record size that the reader checks
      // against.
      writeBinary(out, static_cast<std::int32_t>(i));
      writeBinary(out, static_cast<std::int32_t>(j));
      pointAt(i, j).write(out, 1);
    }
}

}  // namespace qb
