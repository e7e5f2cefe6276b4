/*
 * Turns the state of a run into text for a person watching it: two summaries built as lists of
 * lines, and a progress line that follows the pitching. RunConsole receives each tent, keeps the
 * tally, and passes on to RunProgressLine only those tents at which the clock is due.
 * RunProgressLine keeps a short window of samples and works out the rate and the time left from
 * it. startPitching has to come before the tents and finishPitching after them, because the tally
 * filled in between is what runEndSummary prints. The installed console is a plain global pointer
 * through which the patch loop finds it.
 */
#include "mesh/runconsole.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include "common/console.h"
#include "common/phyauxfunctions.h"
#include "common/processstate.h"
#include "common/progressbar.h"
#include "common/runcounts.h"
#include "common/runwarnings.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "mesh/sdgmesh.h"

namespace qb {

namespace {

constexpr int kBarCells = 20;
// A terminal line is redrawn at most this often; the rates are taken over the window.
constexpr double kRedrawSeconds = 0.25;
constexpr double kRateWindowSeconds = 5.0;
// The clock is read about this often, whatever the pace of the tents.
constexpr double kClockSeconds = 0.05;
// Bounds the stride, so that after a very fast stretch at most 4096 tents pass before the clock is
// read again.
constexpr std::int64_t kMaxStride = 4096;
// A run has at most this many lines of sub-configurations in its set-up summary.
constexpr std::size_t kSubConfigLines = 5;

// Rounds up, so a run that is still going does not show 0 s. In the last branch the minutes are
// rounded before they are split into hours: 10790 s gives 180 min and so "3 h 0 min", where
// rounding the remainder alone could give 60 min.
std::string timeLeftText(double seconds) {
  std::ostringstream out;
  if (seconds < 120.0) {
    out << "about " << static_cast<long long>(std::ceil(seconds)) << " s left";
  } else if (seconds < 7200.0) {
    out << "about " << static_cast<long long>(std::ceil(seconds / 60.0)) << " min left";
  } else {
    const long long minutes = static_cast<long long>(std::ceil(seconds / 60.0));
    out << "about " << minutes / 60 << " h " << minutes % 60 << " min left";
  }
  return out.str();
}

// Whole numbers from 10 up, one decimal below: 3.14 becomes lround(31.4) / 10 = 3.1.
std::string rateText(double perSecond) {
  std::ostringstream out;
  if (perSecond >= 10.0)
    out << static_cast<long long>(std::lround(perSecond));
  else
    out << std::lround(perSecond * 10.0) / 10.0;
  return out.str();
}

std::string join(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i > 0 ? separator : "") + words[i];
  return text;
}

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string subConfigLine(const PhySubConfig& sub, int index) {
  std::string physics;
  physicsTName(sub.phyFT, physics);
  const std::string& form = sub.inputFormFileNameWOExt;
  // rfind with start position 0 can match only at the beginning, so these are prefix tests: a form
  // name that starts with "NONE" or with the digit 0 counts as built in, as does an empty one.
  const bool builtIn = form.empty() || form.rfind("NONE", 0) == 0 || form.rfind('0', 0) == 0;
  // The set drops repeated orders and sorts them: descriptions with orders 2, 1, 2 print as "basis
  // orders 1, 2".
  std::set<int> orders;
  for (const PhyBasisOrderDescPair& basis : sub.pFldMaker)
    for (const PhyBasisOrderDesc& description : basis.descriptions)
      orders.insert(description.order);
  std::vector<std::string> orderWords;
  for (int order : orders) orderWords.push_back(std::to_string(order));
  std::ostringstream line;
  line << "Physics " << index << ": " << physics;
  if (!sub.m_strSubConfigFileName.empty()) line << " from " << sub.m_strSubConfigFileName;
  line << ", " << (builtIn ? std::string("built-in form") : "form " + form);
  if (!orderWords.empty())
    line << ", basis order" << (orderWords.size() > 1 ? "s " : " ") << join(orderWords, ", ");
  return line.str();
}

// Borrowed, not owned: whoever installs a console has to keep it alive until the pointer is set
// back to null.
RunConsole* installedConsole = nullptr;

void clearRunConsole() { installedConsole = nullptr; }

// The run driver installs and removes its console around the pitching; tests start without one.
const StateResetRegistrar kRunConsoleReset("run driver: run console", StateScope::PerProcess,
                                           &clearRunConsole);

// The steady clock does not jump when the system time is changed. Its zero point is arbitrary, so
// only differences between two readings mean anything.
std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- the progress line ----

RunProgressLine::RunProgressLine(double startFront, double finalTime, bool terminal)
    : m_finalTime(finalTime), m_terminal(terminal) {
  // The tenth the run starts in counts as already written, so a run that begins at 45% writes its
  // first log line at 50%.
  m_lastTenth = tenthOf(startFront);
  // A first sample at time zero gives the first draw something to measure its rate against, and
  // keeps m_samples from being empty when text() reads its front.
  m_samples.push_back(Sample{0.0, 0, startFront});
}

int RunProgressLine::tenthOf(double front) const {
  // Written as a negation so that a NaN final time lands here too. The result 10 is the highest
  // tenth, so without a terminal no further line is written.
  if (!(m_finalTime > 0.0)) return 10;
  // Front 0.37 of 2.0 gives floor(1.85) = 1. The clamp below keeps a front before 0 or past the
  // final time within 0 to 10.
  const double tenths = std::floor(10.0 * front / m_finalTime);
  return static_cast<int>(std::max(0.0, std::min(10.0, tenths)));
}

bool RunProgressLine::clockRead(double seconds) {
  const double elapsed = seconds - m_lastClock;
  // The stride that would have taken about kClockSeconds at the pace just seen.
  if (elapsed > 0.0) {
    // Scales the tents just counted to the wanted interval: 8 tents in 0.1 s give 8 * 0.05 / 0.1 =
    // 4, so the clock is next read after 4 tents. The lower bound of 1 keeps slow runs reading it
    // at each tent.
    const double pace = static_cast<double>(m_sinceClock) * (kClockSeconds / elapsed);
    m_stride = std::max<std::int64_t>(
        1, std::min<std::int64_t>(kMaxStride, static_cast<std::int64_t>(pace)));
  } else {
    // No time has passed by this clock, so there is no pace to divide by; doubling the stride
    // moves on until a difference can be measured.
    m_stride = std::min(kMaxStride, 2 * m_stride);
  }
  m_sinceClock = 0;
  m_lastClock = seconds;
  // Measured from the last draw, not the last clock reading, since the clock is read more often
  // than the line is drawn.
  return seconds - m_lastDraw >= kRedrawSeconds;
}

void RunProgressLine::addSample(double seconds, double front) {
  m_samples.push_back(Sample{seconds, m_tents, front});
  // Tests the second sample, so that the oldest one kept lies at or just before the start of the
  // window and the rates span all of it. At 12 s with samples at 6.5, 6.9 and 7.2 s, only the one
  // at 6.5 s goes. Two samples stay even after a long pause.
  while (m_samples.size() > 2 && m_samples[1].seconds <= seconds - kRateWindowSeconds)
    m_samples.pop_front();
}

void RunProgressLine::draw(double seconds, double front) {
  m_lastDraw = seconds;
  // Sampled before the text is made, and also when no line comes out below, so that the window
  // stays current between two tenths of a log file.
  addSample(seconds, front);
  if (m_terminal) {
    consoleStatusLine(text(seconds, front));
    return;
  }
  const int tenth = tenthOf(front);
  // If the front jumps over several tenths at once, a single line is written for the last of them.
  if (tenth <= m_lastTenth) return;
  m_lastTenth = tenth;
  // A log file or a pipe shows each line as it comes.
  consoleAlways() << text(seconds, front) << std::endl;
}

void RunProgressLine::finish(double seconds, double front) {
  draw(seconds, front);
  if (m_terminal) endConsoleStatusLine();
}

std::string RunProgressLine::text(double seconds, double front) const {
  // Only the share is clamped; the line still prints the front itself, even when it lies past the
  // final time.
  const double fraction =
      m_finalTime > 0.0 ? std::max(0.0, std::min(1.0, front / m_finalTime)) : 1.0;
  std::ostringstream line;
  line << "  " << static_cast<int>(std::floor(100.0 * fraction)) << "% [";
  writeProgressCells(line, fraction, kBarCells);
  line << "] front " << front << " of " << m_finalTime;
  // The rates over the window: from its oldest sample to now.
  const Sample& oldest = m_samples.front();
  const double span = seconds - oldest.seconds;
  // No time since the oldest sample means no rate: the line then ends after the front time.
  if (span > 0.0) {
    line << ", " << rateText(static_cast<double>(m_tents - oldest.tents) / span) << " tents/s";
    const double advance = front - oldest.front;
    // The time left assumes the front keeps the speed it had over the window: 6.0 still to go,
    // with an advance of 0.5 in 5 s, gives 6.0 * 5 / 0.5 = 60 s. A front that did not advance
    // would divide by zero, hence the last branch.
    if (fraction >= 1.0)
      line << ", done";
    else if (advance > 0.0)
      line << ", " << timeLeftText((m_finalTime - front) * span / advance);
    else
      line << ", time left unknown";
  }
  return line.str();
}

// ---- the summaries ----

std::vector<std::string> runSetupSummary(const PhyConfig& run, bool withMesh) {
  std::vector<std::string> lines;
  lines.push_back("Script: " + run.confName);
  if (withMesh) {
    static const char* const kinds[4][2] = {{"vertex", "vertices"},
                                           {"edge", "edges"},
                                           {"triangle", "triangles"},
                                           {"tetrahedron", "tetrahedra"}};
    // The mesh reader checks the file; here a header that does not read only leaves the counts out.
    std::ifstream in(run.m_strInputGeometryFileName);
    std::int64_t counts[4] = {0, 0, 0, 0};
    std::vector<std::string> words;
    // All four counts have to read, or none is shown; half a header would give a misleading list.
    if (in >> counts[0] >> counts[1] >> counts[2] >> counts[3]) {
      for (std::size_t k = 0; k < 4; ++k)
        if (counts[k] > 0) words.push_back(plural(counts[k], kinds[k][0], kinds[k][1]));
    }
    lines.push_back("Mesh: " + run.m_strInputGeometryFileName +
                    (words.empty() ? std::string() : ": " + join(words, ", ")));
  }
  const std::size_t subConfigs = run.subConf.size();
  for (std::size_t i = 0; i < subConfigs; ++i) {
    // The last permitted line stands for all the rest: with 7 sub-configurations, 0 to 3 get their
    // own line and the fifth reads "Physics 4 to 6: 3 more sub-configurations". Exactly 5 are
    // still listed one by one.
    if (subConfigs > kSubConfigLines && i + 1 == kSubConfigLines) {
      lines.push_back("Physics " + std::to_string(i) + " to " + std::to_string(subConfigs - 1) +
                      ": " + std::to_string(subConfigs - i) + " more sub-configurations");
      break;
    }
    if (run.subConf[i]) lines.push_back(subConfigLine(*run.subConf[i], static_cast<int>(i)));
  }
  std::ostringstream orders;
  orders << "Element orders: at most";
  // The index is the dimension and entry 0 is left out, so a list of five entries prints four
  // orders and "dimensions 1 to 4".
  for (std::size_t d = 1; d < run.geomBaseEDimOrderMax.size(); ++d)
    orders << ' ' << run.geomBaseEDimOrderMax[d];
  orders << " (dimensions 1 to " << run.geomBaseEDimOrderMax.size() - 1 << ")";
  lines.push_back(orders.str());
  std::ostringstream finalTime;
  finalTime << "Final time: " << run.finalTime;
  lines.push_back(finalTime.str());
  lines.push_back("Output folder: " + run.outputDirectory);
  return lines;
}

std::vector<std::string> runEndSummary(const PhyConfig& run, const RunTally& tally) {
  std::vector<std::string> lines;
  if (tally.simulated) {
    std::ostringstream tents;
    tents << "Tents: " << tally.solved << " solved, " << tally.rejected << " rejected; "
          << plural(run.statistics.acceptedElementCount(), "element", "elements")
          << "; front at " << tally.frontTime << " of " << run.finalTime;
    lines.push_back(tents.str());
  } else {
    lines.push_back("Tents: none pitched (no simulation part in this run)");
  }
  std::ostringstream times;
  times << "Time: wall " << tally.wallSeconds << " s, CPU " << tally.cpuSeconds << " s";
  // This rate is the average over the whole wall time, set-up included, so it can differ from the
  // last rate of the progress line.
  if (tally.simulated && tally.wallSeconds > 0.0)
    times << ", " << rateText(static_cast<double>(tally.solved) / tally.wallSeconds)
          << " tents/s";
  lines.push_back(times.str());
  const std::int64_t interfacePoints = runCount(RunCount::interfaceLawPoints);
  if (interfacePoints > 0)
    lines.push_back("Interface law: " + plural(interfacePoints, "facet point", "facet points"));
  const std::vector<WarningCount> warnings = runWarningCounts();
  lines.push_back(warnings.empty() ? "Warnings: none" : "Warnings:");
  for (const WarningCount& w : warnings)
    lines.push_back("  " + plural(w.count, "time", "times") + ": " + w.text);
  lines.push_back("Output folder: " + run.outputDirectory);
  if (tally.simulated) lines.push_back(std::string("Run log: ") + runLogFileName());
  return lines;
}

void writeConsoleLines(const std::vector<std::string>& lines) {
  std::ostream& out = consoleAlways();
  for (const std::string& line : lines) out << line << '\n';
  // Flushed once after the whole block instead of once per line.
  out.flush();
}

// ---- the run console ----

RunConsole::RunConsole(bool enabledIn, bool verboseIn, bool terminalIn)
    : enabled(enabledIn), verbose(verboseIn), terminal(terminalIn),
      m_startNanoseconds(steadyNanoseconds()) {}

double RunConsole::secondsSinceStart() const {
  return 1e-9 * static_cast<double>(steadyNanoseconds() - m_startNanoseconds);
}

void RunConsole::startPitching(double front, double finalTime) {
  tally.simulated = true;
  tally.frontTime = front;
  // The line exists only for an enabled, non-verbose console, and the methods below test m_line
  // for that; the tally is kept either way. The clock restarts here so that the set-up time does
  // not lower the first rates.
  if (enabled && !verbose) {
    m_startNanoseconds = steadyNanoseconds();
    m_line = std::make_unique<RunProgressLine>(front, finalTime, terminal);
  }
}

void RunConsole::tentSolved(const newMesh::SDGMesh& mesh) {
  ++tally.solved;
  // countTent is a bare counter step and runs for each solved tent. The clock, and after it the
  // mesh's minimum front time, are asked for only when the step before says so.
  if (m_line && m_line->countTent()) {
    const double seconds = secondsSinceStart();
    if (m_line->clockRead(seconds)) m_line->draw(seconds, mesh.GetMinFrontTime());
  }
}

void RunConsole::tentRejected(std::int64_t patchId, double frontTime) {
  ++tally.rejected;
  // The count is already raised, so 1 means the first rejection; later ones are only counted and
  // show up in the end summary.
  if (tally.rejected == 1 && !verbose) {
    std::ostringstream place;
    place << "patch " << patchId << ", front time " << frontTime;
    consoleAlways() << "Warning: tent rejected (" << place.str() << ")\n";
  }
}

void RunConsole::finishPitching(const newMesh::SDGMesh& mesh) {
  // Stored whether or not there is a line, because the end summary reads the front time from the
  // tally.
  tally.frontTime = mesh.GetMinFrontTime();
  if (m_line) m_line->finish(secondsSinceStart(), tally.frontTime);
  // With the line gone, a tent reported later would only be counted.
  m_line.reset();
}

RunConsole* currentRunConsole() { return installedConsole; }

void setCurrentRunConsole(RunConsole* console) { installedConsole = console; }

}  // namespace qb
