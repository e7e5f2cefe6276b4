/*
 * Turns distribution kinds into words and back, and reads the brace block of a parametric variable
 * into its record. One table serves the reader and the writer of a kind, so a name that is written
 * is also accepted on reading. The block's opening and error texts are set up once, and each
 * reader adds its own keys before reading.
 */
#include "functions/statisticsparams.h"

#include <istream>
#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

struct KindName {
  distributionT kind;
  const char* name;
};

// In the order the reader tries them.
constexpr KindName kKindNames[] = {
    {dst_empirical, "empirical"}, {dst_constant, "constant"},   {dst_snormal, "snormal"},
    {dst_normal, "normal"},       {dst_lognormal, "lognormal"}, {dst_suniform, "suniform"},
    {dst_uniform, "uniform"},     {dst_weibull, "weibull"},     {dst_triangle, "triangle"},
    {dst_none, "none"}};

} // namespace

std::istream& operator>>(std::istream& in, distributionT& kind) {
  std::string token, word;
  readFlag(in, token, word);
  toLowerInPlace(word);
  for (const KindName& k : kKindNames)
    if (word == k.name) {
      kind = k.kind;
      return in;
    }
  // Reached when no entry matched; kind has not been assigned.
  QB_INPUT_ERROR("Invalid flag.");
}

std::ostream& operator<<(std::ostream& out, distributionT kind) {
  for (const KindName& k : kKindNames)
    if (kind == k.kind) return out << k.name;
  QB_INPUT_ERROR("distribution kind " + std::to_string(static_cast<int>(kind)) + " has no name.");
}

KeywordBlock stochStatsBlock() {
  KeywordBlock block("StochStats block");
  block.values(BlockValues::Required)
      .opening(BlockOpen::Read, BlockFailure("StochStats must begin with {.", BlockStop::InputError))
      .endOfInput(BlockFailure("end of input while reading the closing } of the StochStats block",
                               BlockStop::InputError))
      .unknownWords(BlockFailure("invalid option.", BlockStop::InputError));
  return block;
}

// The keys are bound to the fields of params by reference, so a key that is absent leaves its
// field alone. For example, "lim 0 2" sets lim[0] to 0 and lim[1] to 2, and "span { 0 4 1 }" gives
// xmin 0, xmax 4 and mode 1.
std::istream& operator>>(std::istream& in, StatisticsParams& params) {
  KeywordBlock block = stochStatsBlock();
  block.key("variance", params.variance)
      .key("mean", params.mean)
      .key("median", params.median)
      .key("mode", params.mode)
      .key("shape", params.shape)
      .key("scale", params.scale)
      .key("lim",
           [&params](std::istream& s) {
             params.lim[0] = readRequired<double>(s, "lim");
             params.lim[1] = readRequired<double>(s, "lim");
           })
      .key("log", params.log)
      .key("span", [&params](std::istream& s) { readVector(s, params.span, "{", "}"); });
  block.read(in);
  return in;
}

}  // namespace qb
