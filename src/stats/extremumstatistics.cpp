/*
 * Accumulates tensor samples component by component and derives averages and deviations from the
 * stored sums when asked. A sample travels from table to group to entry, where it enters the
 * solved accumulator and then either the accepted or the rejected one. Names have to be set, or a
 * table read, before updates, because that is what sizes the lists the indices are checked
 * against. The first sample fixes an accumulator's shape and later ones must have the same number
 * of components. The text form holds the deviation instead of the sum of squares, which the reader
 * rebuilds, so writer and reader must change together.
 */
#include "stats/extremumstatistics.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/keywordblock.h"
#include "tensor/phyextrmm_statn.h"

namespace qb {

namespace {

// Copies order, tensor type and dimensions but no values, so a location tensor can be shaped after
// a tensor of doubles. Order 0 is a scalar and has no dimensions to copy.
template <class A, class B>
void takeShape(vTensor<A>& target, const vTensor<B>& source) {
  const int order = source.getOrder();
  target.setOrderType(order, source.tensorType);
  if (order > 0) target.setDimensions(source.data->getDimensions());
}

void setShape(vTensor<double>& t, int order, tTensorType type, const int dims[3]) {
  t.setOrderType(order, type);
  if (order == 0) return;
  vTensorDims d(3);
  // The dimension list has three entries whatever the order, with -1 marking the unused ones:
  // order 2 with dims 3, 3 gives {3, 3, -1}.
  for (int k = 0; k < 3; ++k) d(k) = k < order ? dims[k] : -1;
  t.setDimensions(d);
}

void writeShape(std::ostream& out, const vTensor<double>& t) {
  const int order = t.getOrder();
  const int* dims = t.data->dimensionEntries();
  out << t.tensorType;
  for (int k = 0; k < order; ++k) out << "\t" << dims[k];
}

// Serves both the request reader and the request printer, so the words accepted are the same as
// the words written.
std::string stateName(solveStateT state) {
  std::string text;
  getName(state, text);
  return text;
}

std::string valueName(valT value) {
  std::string text;
  getName(value, text);
  return text;
}

// Mostly used to step over labels. A failed read is not reported here; callers test the stream
// later, before they rely on the numbers.
void readWord(std::istream& in, std::string& word) { in >> word; }

} // namespace

std::istream& operator>>(std::istream& in, StatRequest& request) {
  KeywordBlock block("statistics request");
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Consumed)
      .skipUnknownWords()
      .key("S", KeywordBlock::Handler([&request](std::istream& s) {
             std::string word;
             s >> word;
             // The word is compared with the printed state names, and a match returns at once.
             // Falling out of the loop means an unknown state, which stops the run instead of
             // leaving the previous state in place.
             for (solveStateT state : {slv_solved, slv_accepted, slv_rejected}) {
               if (word == stateName(state)) {
                 request.state = state;
                 return;
               }
             }
             QB_FATAL("invalid input\n");
           }))
      .streamKey("V", request.value);
  block.read(in);
  return in;
}

// Extremes are updated first, then the count, then the sums. An empty tensor returns before any of
// this, so it does not count as a sample.
void ExtrmmStat::updateMaxMin(const vTensor<double>& v, const gLoc& loc, double weight) {
  if (v.isEmpty()) return;
  const int n = v.numComponents();
  // The first sample sets an extreme everywhere; later ones replace it only when strictly beyond.
  auto track = [&](vTensor<double>& vals, vTensor<gLoc>& locs, bool maximum) {
    // Emptiness of the extremes, not the count, marks the first sample. Copying it whole avoids
    // artificial start values such as a very large minimum.
    if (vals.isEmpty()) {
      vals = v;
      if (locs.isEmpty()) takeShape(locs, v);
      for (int i = 0; i < n; ++i) locs[i] = loc;
      return;
    }
    // Checked before the loop, which would otherwise index past the end of the smaller tensor.
    QB_CHECK(vals.numComponents() == n, "sample of another shape than the statistic " + name);
    for (int i = 0; i < n; ++i) {
      if (maximum ? v[i] > vals[i] : v[i] < vals[i]) {
        vals[i] = v[i];
        locs[i] = loc;
      }
    }
  };
  track(maxVals, maxLocs, true);
  track(minVals, minLocs, false);
  ++count;
  // A negative numComp marks sums that have no shape yet. They take the shape of the sample and
  // are set to zero before the additions below.
  if (numComp < 0) {
    measure = 0.0;
    numComp = n;
    takeShape(sums, v);
    sums.setValue(0.0);
    takeShape(sumSquares, v);
    sumSquares.setValue(0.0);
  }
  QB_CHECK(numComp == n, "sample of another shape than the statistic " + name);
  // Weighted samples 2 and 4 with weights 1 and 3 give measure 4 and sum 14, so an average of 3.5.
  // Unweighted, the weights are ignored and the average is 3.
  if (useMeasure) {
    measure += weight;
    for (int i = 0; i < n; ++i) {
      sums[i] += weight * v[i];
      sumSquares[i] += weight * v[i] * v[i];
    }
  } else {
    for (int i = 0; i < n; ++i) {
      sums[i] += v[i];
      sumSquares[i] += v[i] * v[i];
    }
  }
}

// What the sums are divided by: the total weight or the number of samples. Without samples it is
// 1, which avoids a division by zero.
double ExtrmmStat::divisor() const {
  if (useMeasure) return count >= 1 ? measure : 1.0;
  return std::max(count, 1);
}

double ExtrmmStat::getSum(int i) const { return numComp < 1 ? 0.0 : sums[i]; }

double ExtrmmStat::getAverage(int i) const { return numComp < 1 ? 0.0 : sums[i] / divisor(); }

// Population deviation from the running sums, with no second pass over the samples. Samples 1 and
// 3 give sum 4 and squares 10, so (10 - 16 / 2) / 2 = 1 and the deviation is 1.
double ExtrmmStat::getSD(int i) const {
  if (numComp < 1) return 0.0;
  const double d = divisor();
  // For nearly equal samples rounding can make the difference slightly negative; the absolute
  // value keeps the square root from returning NaN.
  return std::sqrt(std::fabs(sumSquares[i] - sums[i] * sums[i] / d) / d);
}

double ExtrmmStat::getExtreme(int i, bool maximum) const {
  if (numComp < 1) return 0.0;
  return maximum ? maxVals[i] : minVals[i];
}

// Unlike the single-component getters, which return 0 for an accumulator without samples, this
// stops the run, so a request for an uncomputed field does not pass as a zero.
void ExtrmmStat::getValues(const StatRequest& request, std::vector<double>& values) const {
  if (numComp < 1) {
    console() << "name\t" << name << "\n";
    QB_FATAL("this is a field tht is not computed, for example the interior of the domain where "
             "the mesh is such that there is no interior, remove this field from stat\n");
  }
  values.resize(numComp);
  for (int i = 0; i < numComp; ++i) {
    switch (request.value) {
    case val_count: values[i] = std::max(count, 1); break;
    case val_sum: values[i] = getSum(i); break;
    case val_average: values[i] = getAverage(i); break;
    case val_min: values[i] = minVals[i]; break;
    case val_max: values[i] = maxVals[i]; break;
    case val_SD: values[i] = getSD(i); break;
    default: QB_FATAL("invalid value kind of a statistics request");
    }
  }
}

void ExtrmmStat::printValues(const StatRequest& request, std::ostream& out) const {
  out << "\tnumComp\t" << numComp;
  // Returning here keeps an accumulator without samples printable, since getValues would stop on
  // it.
  if (numComp <= 0) return;
  // The count is the same for all components, so it is printed once and without the shape.
  if (request.value == val_count) {
    out << "\t" << std::max(count, 1);
    return;
  }
  std::vector<double> values;
  getValues(request, values);
  out << "\ttensor\t" << sums.getOrder() << "\t";
  writeShape(out, sums);
  out << "\tval";
  for (double v : values) out << "\t" << v;
  // Locations follow just for minimum and maximum; a sum, average or deviation belongs to no
  // single place.
  if (request.value == val_min || request.value == val_max) {
    const vTensor<gLoc>& locs = request.value == val_min ? minLocs : maxLocs;
    out << "\tloc";
    for (int i = 0; i < numComp; ++i) out << "\t" << locs[i];
  }
}

std::ostream& operator<<(std::ostream& out, const ExtrmmStat& stat) {
  out << "useMeasure" << (stat.useMeasure ? 1 : 0) << "\tmeasuresum\t" << stat.measure << "\n";
  // 22 digits are more than the 17 a double needs to come back unchanged from text.
  out.precision(22);
  out << stat.name << "\t" << "count\t" << stat.count << "\n";
  // With no samples the tensors have no shape, so the text ends here. The reader returns at the
  // same point.
  if (stat.count == 0) return out;
  const vTensor<double>& sums = stat.sums;
  const int order = sums.getOrder();
  writeStatShapeLine(out, sums, stat.numComp);
  out << std::endl;
  for (int i = 0; i < stat.numComp; ++i) {
    indexTriple index = {0, 0, 0};
    // Turns the flat component number into one index per direction for the printed line. The
    // reader skips these indices and relies on the order of the components.
    sums.data->valueAtWithIndices(i, index);
    out << "index";
    for (int k = 0; k < order; ++k) out << "\t" << index[k];
    out << std::endl;
    // The reader steps over these labels by their number, not their text, so adding, removing or
    // reordering a field needs the same change there.
    out << "sum\t" << sums[i] << "\tAve\t" << stat.getAverage(i) << "\tmax" << "\tval\t"
        << stat.maxVals[i] << "\tloc\t" << stat.maxLocs[i] << "\tmin" << "\tval\t"
        << stat.minVals[i] << "\tloc\t" << stat.minLocs[i] << "\tSndrdDvt\t" << stat.getSD(i)
        << std::endl;
  }
  return out;
}

// Accepts two heads: one starting with useMeasure0 or useMeasure1, and one starting directly with
// the name, which is taken as unweighted. From the count on, both are read alike.
std::istream& operator>>(std::istream& in, ExtrmmStat& stat) {
  std::string word;
  readWord(in, word);
  if (word == "useMeasure0" || word == "useMeasure1") {
    stat.useMeasure = word == "useMeasure1";
    readWord(in, word);
    in >> stat.measure;
    readWord(in, stat.name);
  } else {
    stat.useMeasure = false;
    stat.measure = 0.0;
    stat.name = word;
  }
  readWord(in, word);
  in >> stat.count;
  if (stat.count == 0) return in;
  int order = 0;
  tTensorType type = tenFULL;
  int dims[3] = {-1, -1, -1};
  readWord(in, word);
  in >> order;
  readWord(in, word);
  in >> type;
  readWord(in, word);
  // The order is checked before the dimensions are read, because dims has room for three.
  if (!in || order < 0 || order > 3) QB_FATAL("invalid statistic shape of " + stat.name);
  for (int k = 0; k < order; ++k) in >> dims[k];
  setShape(stat.sums, order, type, dims);
  setShape(stat.sumSquares, order, type, dims);
  // Extremes and locations that already have a shape keep it; the component check below catches
  // extremes of another size. The sums are shaped first because the locations copy from them.
  if (stat.maxVals.isEmpty()) setShape(stat.maxVals, order, type, dims);
  if (stat.minVals.isEmpty()) setShape(stat.minVals, order, type, dims);
  if (stat.maxLocs.isEmpty()) takeShape(stat.maxLocs, stat.sums);
  if (stat.minLocs.isEmpty()) takeShape(stat.minLocs, stat.sums);
  readWord(in, word);
  in >> stat.numComp;
  if (!in || stat.numComp != stat.sums.numComponents() ||
      stat.maxVals.numComponents() != stat.numComp ||
      stat.minVals.numComponents() != stat.numComp)
    QB_FATAL("invalid component count of statistic " + stat.name);
  // Has to match the divisor used when the deviation was written, or the rebuilt squares would be
  // wrong.
  const double d = stat.useMeasure ? stat.measure : stat.count;
  for (int i = 0; i < stat.numComp; ++i) {
    readWord(in, word); // "index"
    for (int k = 0; k < order; ++k) readWord(in, word);
    readWord(in, word);
    in >> stat.sums[i];
    // The average is skipped because it follows from the sum and the divisor.
    readWord(in, word); // "Ave"
    readWord(in, word);
    readWord(in, word); // "max"
    readWord(in, word); // "val"
    in >> stat.maxVals[i];
    readWord(in, word);
    in >> stat.maxLocs[i];
    readWord(in, word); // "min"
    readWord(in, word); // "val"
    in >> stat.minVals[i];
    readWord(in, word);
    in >> stat.minLocs[i];
    readWord(in, word);
    double s = 0.0;
    in >> s;
    // Inverts the formula of getSD. Sum 4, divisor 2 and deviation 1 give 16 / 2 + 2 * 1 = 10, the
    // squares of samples 1 and 3, so further samples can be added after reading.
    stat.sumSquares[i] = stat.count < 1 ? 0.0 : stat.sums[i] * stat.sums[i] / d + d * s * s;
  }
  return in;
}

// The accumulator names are also written to the text form, and reading an entry replaces them with
// the names found there.
void ExtrmmStatItem::setName(const std::string& entryName) {
  name = entryName;
  solved.name = entryName + "_solved";
  accepted.name = entryName + "_accepted";
  rejected.name = entryName + "_rejected";
}

const ExtrmmStat& ExtrmmStatItem::select(solveStateT state) const {
  if (state == slv_accepted) return accepted;
  if (state == slv_rejected) return rejected;
  return solved;
}

void ExtrmmStatItem::printRequest(const StatRequest& request, std::ostream& out) const {
  out << name << "_" << stateName(request.state) << "\t" << valueName(request.value);
  select(request.state).printValues(request, out);
}

// Builds one name per component, in the order of getRequestValues, with the component number
// appended directly. For an accumulator without samples the list is empty, whereas
// getRequestValues stops.
void ExtrmmStatItem::getRequestNames(const StatRequest& request,
                                     std::vector<std::string>& names) const {
  std::string shortState;
  getShortName(request.state, shortState);
  const std::string base = name + "_" + shortState + "_" + valueName(request.value);
  names.clear();
  const int n = select(request.state).numComp;
  for (int i = 0; i < n; ++i) names.push_back(base + std::to_string(i));
}

void ExtrmmStatItem::getRequestValues(const StatRequest& request,
                                      std::vector<double>& values) const {
  select(request.state).getValues(request, values);
}

// Any flag other than 1 counts as rejected, so from empty accumulators the solved count stays the
// sum of the other two. The weight is fixed at 1.
void ExtrmmStatItem::update(const vTensor<double>& values, const gLoc& loc, int acceptedFlag) {
  solved.updateMaxMin(values, loc, 1.0);
  (acceptedFlag == 1 ? accepted : rejected).updateMaxMin(values, loc, 1.0);
}

void ExtrmmStatGroup::setNames(const std::string& groupName,
                               const std::vector<std::string>& entryNames) {
  name = groupName;
  // Resizing keeps the statistics of entries that stay and just renames them. References obtained
  // from getItem may become invalid.
  items.resize(entryNames.size());
  for (std::size_t i = 0; i < entryNames.size(); ++i) items[i].setName(entryNames[i]);
}

ExtrmmStatItem& ExtrmmStatGroup::getItem(int index) {
  QB_CHECK(index >= 0 && index < static_cast<int>(items.size()),
           "statistics entry " + std::to_string(index) + " outside group " + name);
  return items[index];
}

void ExtrmmStatGroup::update(int entry, const vTensor<double>& values, const gLoc& loc,
                             int accepted) {
  getItem(entry).update(values, loc, accepted);
}

void ExtrmmStatTable::setNames(const std::string& tableName,
                               const std::vector<std::string>& groupNames,
                               const std::vector<std::vector<std::string>>& entryNames) {
  // Checked first because the loop indexes both lists with the same g.
  QB_CHECK(groupNames.size() == entryNames.size(),
           "statistics table " + tableName + ": one entry list per group expected");
  name = tableName;
  groups.resize(groupNames.size());
  for (std::size_t g = 0; g < groupNames.size(); ++g)
    groups[g].setNames(groupNames[g], entryNames[g]);
}

ExtrmmStatGroup& ExtrmmStatTable::getGroup(int index) {
  QB_CHECK(index >= 0 && index < static_cast<int>(groups.size()),
           "statistics group " + std::to_string(index) + " outside table " + name);
  return groups[index];
}

void ExtrmmStatTable::update(int group, int entry, const vTensor<double>& values, const gLoc& loc,
                             int accepted) {
  getGroup(group).update(entry, values, loc, accepted);
}

// Accumulators end with a line end of their own, so blank lines can appear between them. They do
// no harm because the reader skips white space, but for the same reason names must be single
// words.
std::ostream& operator<<(std::ostream& out, const ExtrmmStatGroup& group) {
  out.precision(22);
  out << group.name << std::endl << "numberOfTensors\t" << group.items.size();
  for (const ExtrmmStatItem& item : group.items) {
    out << std::endl << item.name << std::endl;
    out << item.solved << std::endl << item.accepted << std::endl << item.rejected;
  }
  return out;
}

namespace {

// The entry count and the entries of a group whose name has been read.
void readGroupEntries(std::istream& in, ExtrmmStatGroup& group) {
  std::string word;
  int n = 0;
  readWord(in, word);
  in >> n;
  if (!in || n < 0) QB_FATAL("invalid entry count of statistics group " + group.name);
  // Sized before reading, since the entries are filled in place.
  group.items.resize(n);
  for (ExtrmmStatItem& item : group.items) {
    readWord(in, word);
    item.setName(word);
    in >> item.solved >> item.accepted >> item.rejected;
  }
}

} // namespace

std::istream& operator>>(std::istream& in, ExtrmmStatGroup& group) {
  readWord(in, group.name);
  readGroupEntries(in, group);
  return in;
}

std::ostream& operator<<(std::ostream& out, const ExtrmmStatTable& table) {
  out.precision(22);
  out << table.name << std::endl << table.groups.size();
  for (const ExtrmmStatGroup& group : table.groups) out << std::endl << group;
  return out;
}

std::istream& operator>>(std::istream& in, ExtrmmStatTable& table) {
  in >> table.name;
  int n = 0;
  if (in) in >> n;
  // An unreadable head is just reported and the groups stay as they were. Once the count is
  // accepted, a bad entry count inside a group stops the run.
  if (!in || n < 0) {
    waitForKeys("Individual statistics cannot be read\n");
    return in;
  }
  table.groups.resize(n);
  for (ExtrmmStatGroup& group : table.groups) in >> group;
  return in;
}

void TensorSum::add(const vTensor<double>& v) {
  if (v.isEmpty()) return;
  ++count;
  const int n = v.numComponents();
  // The first tensor sets the shape and a zero start; the check below then holds later ones to the
  // same number of components.
  if (numComp < 0) {
    numComp = n;
    takeShape(sum, v);
    sum.setValue(0.0);
  }
  QB_CHECK(numComp == n, "running sum given a tensor of another shape");
  for (int i = 0; i < n; ++i) sum[i] += v[i];
}

}  // namespace qb
