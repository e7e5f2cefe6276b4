/*
 * Clamps and tracks field values against optional bounds, and carries a field's description
 * between keyed text and memory. Reading goes through keyword tables whose handlers write straight
 * into the target, so a key that is not given leaves the target's former value. The limits reader
 * then derives a mode and a scale from the bounds its block named, and clamping, the convergence
 * scale and the description's writer depend on them. The shape keys of a description must be read
 * before its mapped values, which are sized by them on arrival, and the writer keeps that order.
 */
#include "numerics/phytensorfieldmaker.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "functions/startupglobals.h"

namespace qb {

// ---- limits ----

void PhyFldLimits::limitInflowValues(vTensor<double>& t) const {
  if (!limitInflowDat || t.isEmpty()) return;
  // The debug stream is fetched only once a component needs a note, so data that stays near zero
  // never asks for it.
  std::ostream* log = nullptr;
  const int n = t.numComponents();
  for (int k = 0; k < n; ++k) {
    double x = t[k];
    if (std::fabs(x) > 1e-5) {
      if (!log) log = &debugStream();
      *log << "tmp1\t" << x;
    }
    // Written so that a component that is no number takes the bound.
    if (limitMode != 3 && !(maxVal > x)) x = maxVal;
    // The lower bound is applied after the upper one and so wins if the two are crossed. With
    // bounds 0 and 1, 1.5 has already become 1 and -0.2 becomes 0 here. In mode 3 a component that
    // is no number gets this far and becomes minVal.
    if (limitMode != 2 && !(x > minVal)) x = minVal;
    t[k] = x;
    if (std::fabs(x) > 1e-5) {
      if (!log) log = &debugStream();
      *log << "tmp2\t" << x << "\n";
    }
  }
}

void PhyFldLimits::updateMinMax(const vTensor<double>& values) {
  if (values.isEmpty()) return;
  const int n = values.numComponents();
  // Until this is set, lo and hi hold no range. A tensor whose components are all no number leaves
  // below without being counted.
  bool any = false;
  double lo = 0.0, hi = 0.0;
  for (int k = 0; k < n; ++k) {
    const double x = values[k];
    if (std::isnan(x)) continue;
    if (!any) {
      lo = hi = x;
      any = true;
    } else {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  if (!any) return;
  // The first range is taken as it is: merged with the initial zeros, a range of 3 to 5 would be
  // tracked as 0 to 5.
  if (trackedCount == 0) {
    trackedMin = lo;
    trackedMax = hi;
  } else {
    trackedMin = std::min(trackedMin, lo);
    trackedMax = std::max(trackedMax, hi);
  }
  ++trackedCount;
}

std::ostream& operator<<(std::ostream& out, const PhyFldLimits& limits) {
  out << "limitMode\t" << limits.limitMode << "\tminVal\t" << limits.minVal << "\tmaxVal\t"
      << limits.maxVal << "\tlimitScale\t" << limits.limitScale << "\tmxV4SrcZero\t"
      << limits.mxV4SrcZero << "\tsrcZeroFldGtmxV\t" << limits.srcZeroFldGtmxV
      << "\tlimitInflowDat\t" << limits.limitInflowDat << "\ttrackedMin\t" << limits.trackedMin
      << "\ttrackedMax\t" << limits.trackedMax << "\ttrackedCount\t" << limits.trackedCount;
  return out;
}

std::istream& operator>>(std::istream& in, PhyFldLimits& limits) {
  // The marks tell which keys the block named. The values cannot, because a given bound may equal
  // the one already held.
  bool minGiven = false, maxGiven = false, mxV4Given = false;
  KeywordBlock block("value limits block");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("minVal", limits.minVal)
      .marks(minGiven)
      .key("maxVal", limits.maxVal)
      .marks(maxGiven)
      .key("mxV4SrcZero", limits.mxV4SrcZero)
      .marks(mxV4Given)
      .key("srcZeroFldGtmxV",
           [&limits](std::istream& s) {
             std::string token;
             if (readValueSkipComments(s, token, token) != kTokenConverted) {
               console() << "buf\n" << token << "\n";
               QB_FATAL("invalid file format for reading boolean\n");
             }
             // Only the first character counts.
             const char c = token[0];
             if (c == 'y' || c == '1') limits.srcZeroFldGtmxV = true;
             if (c == 'n' || c == '0') limits.srcZeroFldGtmxV = false;
           })
      .key("limitInflowDat", [&limits](std::istream& s) {
        const int v = readValueOrFatal<int>(s);
        if (v >= 0) limits.limitInflowDat = v != 0;
      });
  block.read(in);

  if (minGiven && maxGiven) {
    limits.limitMode = 1;
    // Bounds of -2 and 5 give a scale of 5.
    limits.limitScale = std::max(std::fabs(limits.minVal), std::fabs(limits.maxVal));
  } else if (minGiven) {
    limits.limitMode = 3;
    limits.limitScale = std::fabs(limits.minVal);
  } else if (maxGiven) {
    limits.limitMode = 2;
    limits.limitScale = std::fabs(limits.maxVal);
  } else {
    limits.limitMode = 0;
    // Clamping must be off here, because limitInflowValues treats mode 0 like mode 1 and would
    // clamp to bounds nobody gave.
    limits.limitInflowDat = false;
    limits.limitScale = 1.0;
  }
  // Done after the whole block, so that maxVal is final whatever the order of the keys. Without a
  // given maxVal this takes the one limits already held.
  if (!mxV4Given || limits.mxV4SrcZero < 0.0) limits.mxV4SrcZero = limits.maxVal;
  // A lone minVal of 0 gives mode 3 with scale 0, and tolerances multiplied by that would vanish,
  // so the scale falls back to 1.
  if (limits.limitScale < 1e-15) limits.limitScale = 1.0;
  return in;
}

// ---- the maker ----

int phyTensorFieldMaker::getFirstMappedField() const {
  // For any other tDim the mapped values must have been filled before this call.
  if (tDim == -1) return mappFld;
  return mappFldTensor[0];
}

bool phyTensorFieldMaker::getConvergenceScale(double& scale) const {
  if (phyFld == phyF{18} || phyFld == phyF{19}) {
    scale = 1.0;
    return true;
  }
  scale = mnmxsrc.limitScale;
  return mnmxsrc.limitMode != 0;
}

namespace {

// An int by plain extraction, which stops at the first character that is no digit (the writer puts
// "}" right after a single mapped value). A failure echoes the word and stops.
int readPlainInt(std::istream& in) {
  int value = 0;
  if (in >> value) return value;
  // The failed extraction leaves the stream in a failed state, in which the offending word could
  // not be read for the message.
  in.clear();
  std::string word;
  in >> word;
  console() << "buf\n" << word << "\n";
  QB_FATAL("invalid file format for reading integer\n");
}

KeywordBlock::Handler plainInt(int& target) {
  return [&target](std::istream& in) { target = readPlainInt(in); };
}

// The mapped values in the shape the keys before them give.
void readMappedValues(std::istream& in, phyTensorFieldMaker& maker) {
  if (maker.tDim == -1) {
    maker.mappFld = readPlainInt(in);
    return;
  }
  // Order, type and dimension come from text, so they are checked before they are cast to a tensor
  // type and used to size storage.
  if (maker.tOrder < 0 || maker.tOrder > 3)
    QB_FATAL("tOrder " + std::to_string(maker.tOrder) +
             " of a tensor-field description is not 0 to 3\n");
  if (maker.tType < tenFULL || maker.tType > tenSYM12)
    QB_FATAL("tType " + std::to_string(maker.tType) +
             " of a tensor-field description is not 0 to 3\n");
  if (maker.tDim < 0)
    QB_FATAL("tDim " + std::to_string(maker.tDim) + " of a tensor-field description is negative\n");
  // The bound is tested after each factor, so a huge dimension stops before the product can
  // overflow. Order 2 with dimension 3 tests 3, then 9.
  long long count = 1;
  for (int k = 0; k < maker.tOrder; ++k) {
    count *= maker.tDim;
    checkInputCount(count, "a tensor-field description", "mapped values");
  }
  maker.mappFldTensor.setOrderType(maker.tOrder, static_cast<tTensorType>(maker.tType));
  if (maker.tOrder > 0) maker.mappFldTensor.setAllDimensions(maker.tDim);
  maker.mappFldTensor.read(in, false);
}

} // namespace

std::istream& operator>>(std::istream& in, phyTensorFieldMaker& maker) {
  KeywordBlock block("tensor-field description");
  // The key "{" does nothing, so an opening brace still in the stream is passed over instead of
  // stopping as an unknown word. The mappFld handler uses tOrder, tDim and tType as they stand
  // when it is reached.
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Consumed)
      .unknownWords(BlockFailure(
          "format when reading phyTensorFieldMaker is not correct, invalid buff\n",
          BlockStop::Fatal, "buff\t"))
      .key("{", [](std::istream&) {})
      .key("crdSys", plainInt(maker.crdSys))
      .key("phyFld", [&maker](std::istream& s) { maker.phyFld = readPhyF(s, false); })
      .key("phyFldFlux", [&maker](std::istream& s) { maker.phyFldFlux = readPhyF(s, false); })
      .key("tOrder", plainInt(maker.tOrder))
      .key("tDim", plainInt(maker.tDim))
      .key("regularity", plainInt(maker.regularity))
      .streamKey("mnmxsrc", maker.mnmxsrc)
      .key("mappFld", [&maker](std::istream& s) { readMappedValues(s, maker); })
      .key("tType", plainInt(maker.tType));
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const phyTensorFieldMaker& maker) {
  std::string fld, flux;
  getPhyFName(maker.phyFld, fld, 1);
  getPhyFName(maker.phyFldFlux, flux, 1);
  out << "{\t" << "crdSys\t" << maker.crdSys << "\t" << "phyFld\t" << fld << "\t"
      << "phyFldFlux\t" << flux << "\t" << "tOrder\t" << maker.tOrder << "\t" << "tDim\t"
      << maker.tDim << "\t" << "regularity\t" << maker.regularity << "\t";

  const PhyFldLimits& lim = maker.mnmxsrc;
  out << "mnmxsrc\t" << "{\t";
  // Only the bounds that were given are written, since the reader derives limitMode from which of
  // them appear.
  if (lim.limitMode == 1)
    out << "minVal\t" << lim.minVal << "\t" << "maxVal\t" << lim.maxVal << "\t";
  else if (lim.limitMode == 2)
    out << "maxVal\t" << lim.maxVal << "\t";
  else if (lim.limitMode == 3)
    out << "minVal\t" << lim.minVal << "\t";
  out << "mxV4SrcZero\t" << lim.mxV4SrcZero << "\t" << "srcZeroFldGtmxV\t"
      << (lim.srcZeroFldGtmxV ? 1 : 0) << "\t" << "limitInflowDat\t"
      << (lim.limitInflowDat ? 1 : 0) << "\t" << "}" << "\t";

  // The shape keys come before the mapped values, so that these read back into their shape.
  out << "tType\t" << maker.tType << "\t";
  out << "mappFld\t";
  if (maker.tDim == -1) {
    out << maker.mappFld;
  } else if (maker.mappFldTensor.isEmpty()) {
    out << " nEntries\t" << 0 << "\t";
  } else {
    const vTensor<int>& m = maker.mappFldTensor;
    const int n = m.numComponents();
    out << " nEntries\t" << n << "\t";
    for (int k = 0; k < n; ++k) {
      // The call below fills index with the position of flat component k. Only the first tOrder
      // entries are written, so an order 2 component (1, 0) mapped to 7 is listed as I 1 0 V 7.
      indexTriple index = {0, 0, 0};
      const int value = m.data->valueAtWithIndices(k, index);
      out << "I\t";
      for (int d = 0; d < maker.tOrder; ++d) out << index[static_cast<std::size_t>(d)] << "\t";
      out << "V\t" << value << "\t\t";
    }
  }
  out << "}\n";
  return out;
}

}  // namespace qb
