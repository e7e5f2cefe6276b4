// The random-field block that builds a statistical grid, and the distribution transforms of a grid.
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "functions/cumdistfunc.h"
#include "functions/distributiontransform.h"
#include "functions/statgridio.h"
#include "functions/statisticaldomain.h"

namespace qb {

namespace {

BlockFailure inputFailure(const std::string& text) {
  return BlockFailure(text, BlockStop::InputError);
}

// What the block reader keeps besides the grid.
struct RandomFieldOptions {
  std::string dataFile = "none";
  // A non-empty domain makes finishGrid read a text data file as a coordinate list. Binary files
  // ignore it.
  std::vector<double> domain;
  std::vector<double> coordMin;
  std::string distributionFile = "none";
  // The distribution given inline with -cdf. It stays null when a distribution file is named or
  // the option is absent.
  std::unique_ptr<gRandVar> target;
};

// Accepts either a file name or an index followed by a file name. The first token counts as an
// index when it starts with an integer, so "3 field.txt" sets fieldIndex 3 and reads field.txt as
// the data file.
void readFieldFileOption(std::istream& in, StatGrid& grid, RandomFieldOptions& options) {
  std::string first = readGridValue<std::string>(in, "the data file of -f");
  renumberFileName(first);
  std::istringstream number(first);
  int index = 0;
  if (number >> index) {
    grid.fieldIndex = index;
    options.dataFile = readGridValue<std::string>(in, "the data file of -f");
  } else {
    options.dataFile = first;
  }
}

void readCdfOption(std::istream& in, RandomFieldOptions& options) {
  // An opening brace announces an inline distribution, and any other token is taken as a file
  // name. The file name is put back to "none" in the inline case, so the distribution just read is
  // the only source.
  if (skipWhitespaceAndComments(in) == '{') {
    options.target = readRandVar(in);
    options.distributionFile = "none";
    return;
  }
  options.distributionFile = readGridValue<std::string>(in, "the distribution file of -cdf");
  renumberFileName(options.distributionFile);
}

// Reads the data file that the options name and applies the transforms.
void finishGrid(StatGrid& grid, RandomFieldOptions& options) {
  // A domain without a lower corner starts at the origin, with one zero per dimension of the
  // domain.
  if (!options.domain.empty() && options.coordMin.empty())
    options.coordMin.assign(options.domain.size(), 0.0);
  // The extension alone decides the format. The stream must be opened in the matching mode,
  // because text mode may translate line ends on some platforms.
  const bool binary = getExtension(options.dataFile) == "bin";
  std::ifstream file(options.dataFile, binary ? std::ios::in | std::ios::binary : std::ios::in);
  if (!file.is_open()) {
    std::cerr << "dataFileName\t" << options.dataFile << "\n";
    QB_INPUT_ERROR("Cannot open random material mesh file\n");
  }
  if (!options.domain.empty() && !binary)
    grid.readCoordinateList(file, options.coordMin, options.domain, grid.scale);
  else
    grid.readFile(file, binary ? 1 : 0, grid.scale);
  // Component -1 applies the distribution to every value of a point. The result is kept in
  // transformed, which makes transformToLogNormal and scaleData leave the grid as it is.
  grid.transformed = grid.applyCdfTransform(options.distributionFile, options.target.get(), -1);
  // Turns the collected sums into means in place. This has to follow the transform, which restarts
  // the sums of the components it visits. Components with a zero count are skipped to avoid
  // dividing by zero.
  if (grid.meanScaling)
    for (auto& entry : grid.valueSums) {
      const int count = grid.valueCounts[entry.first];
      if (count > 0) entry.second /= count;
    }
  file.close();
  // The angle grid is loaded only for a modifier of the File kind that is not marked fake and has
  // a file name.
  AngularModifier* modifier = grid.angularModifier.get();
  if (modifier != nullptr && modifier->kind == AngularModifierKind::File && !modifier->fake &&
      modifier->fileName != "none")
    modifier->loadAngleGrid(0);
}

// Gathers the options first and touches the data file only when the closing brace has been
// reached. Options such as -scale, -cdf and -domain can therefore stand in any order, before or
// after -f.
void readPcRandom(std::istream& in, StatGrid& grid, RandomFieldOptions& options) {
  bool computeSymmetric = false;
  KeywordBlock block("pcrandom block");
  block.values(BlockValues::Required)
      .opening(BlockOpen::Read, inputFailure("block must begin with {."))
      .endOfInput(inputFailure("end of input while reading the closing } of the pcrandom block"))
      .unknownWords(BlockFailure(
          [](const std::string& word) {
            std::cerr << "buf\t" << word << "\n";
            return std::string("Invalid option.");
          },
          BlockStop::InputError))
      .key("-f", [&](std::istream& s) { readFieldFileOption(s, grid, options); })
      .key("-scale",
           [&grid](std::istream& s) {
             const double v = readGridValue<double>(s, "the value of -scale");
             // A scale of 1 marks the data as already scaled.
             if (v == 1.0)
               grid.scaled = true;
             else
               grid.scale = v;
           })
      .key("-scale_mean", [&grid](std::istream& s) { grid.readMeanBlock(s); })
      .key("-domain", [&options](std::istream& s) { readVector(s, options.domain); })
      .key("-crd_min", [&options](std::istream& s) { readVector(s, options.coordMin); })
      .key("-computesymm", computeSymmetric)
      .key("-default", [&grid](std::istream& s) { readVector(s, grid.defaultValues.values); })
      .key("-cdf", [&options](std::istream& s) { readCdfOption(s, options); })
      .key("-stat", [&grid](std::istream& s) { grid.readStochStatsEntry(s); })
      .key("-angularmod",
           [&grid](std::istream& s) {
             // The modifier is given the grid's address. The grid lives on the heap under a
             // unique_ptr, so that address does not change when readRandomField returns it.
             grid.angularModifier = std::make_unique<AngularModifier>(&grid);
             readAngularModifier(s, *grid.angularModifier);
           })
      .key("-coord_scaling", [&grid](std::istream& s) { readXScalingType(s, grid.xScaling); });
  block.read(in);
  finishGrid(grid, options);
}

} // namespace

void readXScalingType(std::istream& in, XScalingType& kind) {
  const std::string word = readCommentedToken(in);
  if (word == "UScale")
    kind = UScale;
  else if (word == "NUScale")
    kind = NUScale;
  else
    QB_INPUT_ERROR("Invalid entry for XScalingType");
}

// Returns the grid of the pcrandom entry, or null when the block has none, as with a lone
// "defaultrandom". The opening word fixes the closing one: "{" needs "}", and START_RANDOM_FIELD
// needs END_RANDOM_FIELD.
std::unique_ptr<StatGrid> readRandomField(std::istream& in) {
  const std::string first = readCommentedToken(in);
  if (first != "START_RANDOM_FIELD" && first != "{")
    QB_INPUT_ERROR("Random field does not start with START_RANDOM_FIELD or '{'\n");
  const std::string close = first == "{" ? "}" : "END_RANDOM_FIELD";

  std::unique_ptr<StatGrid> grid;
  RandomFieldOptions options;
  // "defaultrandom" ends the block: the words up to the closer are skipped.
  bool skipToClose = false;
  KeywordBlock block("random field block");
  // The opening word was already taken from the stream to choose the closer, so the block must not
  // look for it again.
  block.delimiters(first, close)
      .opening(BlockOpen::Consumed)
      .words([&skipToClose, &close](std::istream& s) {
        // Once skipToClose is set, words are dropped up to the closer, which is still returned so
        // that the block can end normally. An empty word also stops the loop, so input without a
        // closer cannot keep it running.
        std::string word = readCommentedToken(s);
        while (skipToClose && !word.empty() && word != close) word = readCommentedToken(s);
        return word;
      })
      .endOfInput(inputFailure("end of input while reading the closing " + close +
                               " of the random field block"))
      .unknownWords(inputFailure("Random field block should end with " + close + "\n"))
      .key("pcrandom",
           [&](std::istream& s) {
             grid = std::make_unique<StatGrid>();
             readPcRandom(s, *grid, options);
           })
      .presence("defaultrandom", skipToClose);
  block.read(in);
  if (grid) grid->fileName = options.dataFile;
  return grid;
}

// ---- options of the grid ----

void StatGrid::readStochStatsEntry(std::istream& in) {
  // An entry is a component number followed by its statistics. A later entry for the same
  // component replaces the earlier one.
  if (!in.good()) QB_INPUT_ERROR("istream object not accessible for input operation.");
  int k = 0;
  if (!(in >> k)) QB_INPUT_ERROR("invalid file format for reading integer\n");
  StochStats stats;
  readStochStats(in, stats);
  stochStats[k] = stats;
}

// Each outer word is a component number followed by its own braces, and inside them each word is a
// label followed by a number. For example, { 2 { mean 5.0 } } sets targetMeans[2] to 5.0. The
// label is not examined, and with several numbers for one component the last one stays.
void StatGrid::readMeanBlock(std::istream& in) {
  KeywordBlock block("mean value block");
  block.opening(BlockOpen::Read, inputFailure("Mean value block must begin with {."))
      .endOfInput(inputFailure("end of input while reading the closing } of the mean value block"))
      .otherWords([this](std::istream& s, const std::string& word) {
        int k = 0;
        // A word that is not an integer addresses component 0.
        if (!fromString(word, k)) k = 0;
        KeywordBlock field("field mean block");
        field.opening(BlockOpen::Read, inputFailure("Each field block must begin with {."))
            .endOfInput(
                inputFailure("end of input while reading the closing } of a field mean block"))
            .otherWords([this, k](std::istream& f, const std::string&) {
              targetMeans[k] = readGridValue<double>(f, "a target mean");
            });
        field.read(s);
      });
  block.read(in);
  // Switches on the collection of sums and counts in transformByDistribution and the division in
  // finishGrid.
  meanScaling = true;
}

// ---- transforms ----

bool StatGrid::applyCdfTransform(const std::string& distributionFile, const gRandVar* target,
                                 int component) {
  // An inline distribution takes precedence over the file. With neither, nothing is changed and
  // false tells the caller that no transform took place.
  if (distributionFile == "none" && target == nullptr) return false;
  // The stored values are treated as standard normal numbers, the source side of the mapping.
  N01RandVar source;
  std::unique_ptr<ERandVar> fromFile;
  if (target == nullptr) {
    if (!std::ifstream(distributionFile).is_open())
      QB_INPUT_ERROR("File not accessible for reading: file[" + distributionFile + "]\n");
    // The unique_ptr owns the distribution until this function returns, which covers the whole use
    // of the raw pointer target below.
    fromFile = std::make_unique<ERandVar>(distributionFile);
    target = fromFile.get();
  }
  const std::map<int, gRandVar*> sources{{component, &source}};
  // The cast only satisfies the map's type: transformByDistribution hands the pointer on as const,
  // so the caller's object is not altered through it.
  const std::map<int, gRandVar*> targets{{component, const_cast<gRandVar*>(target)}};
  transformByDistribution(sources, targets, component);
  return true;
}

void StatGrid::transformByDistribution(const std::map<int, gRandVar*>& source,
                                       const std::map<int, gRandVar*>& target, int component) {
  if (!loaded) return;
  // An entry for the component itself wins, and key -1 serves as the entry for all the others.
  // With only key -1 in the map, components 0, 1 and 2 all receive the same distribution.
  const auto lookup = [](const std::map<int, gRandVar*>& m, int k) -> const gRandVar* {
    auto found = m.find(k);
    if (found == m.end()) found = m.find(-1);
    return found == m.end() ? nullptr : found->second;
  };
  std::set<int> met;
  for (auto& row : points)
    for (StatGridPoint& p : row)
      for (int k = 0; k < static_cast<int>(p.values.size()); ++k) {
        if (component >= 0 && k != component) continue;
        // Clears the sums the first time a component is met, so values collected before this
        // transform do not mix with the new ones.
        if (meanScaling && met.insert(k).second) {
          valueSums[k] = 0.0;
          valueCounts[k] = 0;
        }
        const gRandVar* from = lookup(source, k);
        const gRandVar* to = lookup(target, k);
        if (from == nullptr || to == nullptr) continue;
        double v = transformDistribution(from, to, p.values[static_cast<std::size_t>(k)]);
        // The scale is applied after the mapping because the target distribution describes
        // unscaled values. The mean sums below therefore collect the scaled result.
        if (!scaled) v *= scale;
        if (meanScaling) {
          valueSums[k] += v;
          valueCounts[k] += 1;
        }
        p.values[static_cast<std::size_t>(k)] = v;
      }
  // Set after the loop, not inside it: setting it earlier would leave all points after the first
  // unscaled.
  scaled = true;
}

// Standardises component c with its recorded statistics, applies fromZ and then any pending scale.
// With mean 10 and std 2, a value of 13 gives z = 1.5. A component without an entry uses the
// default StochStats. The callers update the statistics and the scaled flag afterwards.
void StatGrid::remapStandardised(int c, const std::function<double(double)>& fromZ) {
  const auto found = stochStats.find(c);
  const StochStats s = found != stochStats.end() ? found->second : StochStats();
  for (auto& row : points)
    for (StatGridPoint& p : row) {
      double v = p.valueAt(c);
      // Statistics marked log describe the logarithm of the value, so the logarithm is taken
      // before standardising. The values must then be positive.
      if (s.log) v = std::log(v);
      v = fromZ((v - s.mean) / s.std);
      if (!scaled) v *= scale;
      p.values[static_cast<std::size_t>(c)] = v;
    }
}

// Maps the component to a log-normal distribution shifted by lowerBound, whose mean and standard
// deviation are those passed in, with 1 as the deviation when none is given. For lowerBound 0,
// mean 1 and std 1, f = 2, mu = -0.347 and sigma = 0.833, and exp(mu + sigma * sigma / 2) gives
// back the mean 1. The mean must lie above lowerBound for the logarithm to exist.
void StatGrid::transformToLogNormal(double lowerBound, double mean, bool stdGiven, double std,
                                    int component) {
  if (transformed) return;
  const double s = stdGiven ? std : 1.0;
  const double m = mean - lowerBound;
  const double f = 1.0 + s * s / (m * m);
  const double mu = std::log(m / std::sqrt(f));
  const double sigma = std::sqrt(std::log(f));
  // Returning here keeps the operator[] below from adding statistics to a grid without data.
  if (!loaded) return;
  remapStandardised(component, [&](double z) { return std::exp(sigma * z + mu) + lowerBound; });
  // Recorded only after the remap, which still needs the old mean and deviation to standardise the
  // values.
  StochStats& st = stochStats[component];
  st.log = true;
  st.std = s;
  st.mean = mean;
  st.eff = lowerBound;
  scaled = true;
}

// Shifts and stretches the component linearly to the given mean and deviation. With mean 5 and std
// 2, a standardised value of 1.5 becomes 8. Without a given deviation it uses 1.
void StatGrid::scaleData(double mean, bool stdGiven, double std, int component) {
  if (transformed || !loaded) return;
  const double s = stdGiven ? std : 1.0;
  remapStandardised(component, [&](double z) { return z * s + mean; });
  StochStats& st = stochStats[component];
  st.log = false;
  st.mean = mean;
  st.std = s;
  scaled = true;
}

}  // namespace qb
