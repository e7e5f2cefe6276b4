// What a run writes to standard output without "--verbose": a set-up summary of at most ten lines,
// a progress line while the tents are pitched, and an end summary; the first rejected tent is
// reported like a warning. (With "--verbose" the run also writes every text of its set-up, patches
// and teardown, and draws no progress line: its patch lines show the progress.)
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qb {

class PhyConfig;

namespace newMesh {
class SDGMesh;
}  // namespace newMesh

// The progress line of the pitching: the front time as a share of the final time with a bar, the
// tents per second over the last few seconds, and the time left as the front has advanced over
// those seconds. On a terminal the line is redrawn in place at most four times a second; otherwise
// a line is written each time the front passes another tenth of the final time. The caller counts
// tents and reads its clock only when countTent asks for it: every `stride` tents, a stride that
// follows the pace of the run so that the clock is read about twenty times a second.
class RunProgressLine {
public:
  RunProgressLine(double startFront, double finalTime, bool terminal);

  // Counts an accepted tent; true when the clock is due.
  bool countTent() {
    ++m_tents;
    return ++m_sinceClock >= m_stride;
  }
  // The clock read (seconds since the line began): true when the front time is wanted (draw).
  bool clockRead(double seconds);
  // Draws (terminal) or writes the line of a new tenth (otherwise) at seconds with the front.
  void draw(double seconds, double front);
  // The end of the pitching: the last state drawn and its line ended.
  void finish(double seconds, double front);

  // The line's text at seconds with the front (no line end).
  std::string text(double seconds, double front) const;
  std::int64_t tents() const { return m_tents; }
  std::int64_t stride() const { return m_stride; }

private:
  struct Sample {
    double seconds = 0.0;
    std::int64_t tents = 0;
    double front = 0.0;
  };
  void addSample(double seconds, double front);
  int tenthOf(double front) const;

  double m_finalTime = 0.0;
  bool m_terminal = false;
  std::int64_t m_tents = 0;
  std::int64_t m_sinceClock = 0;
  std::int64_t m_stride = 1;
  double m_lastClock = 0.0;
  double m_lastDraw = 0.0;
  int m_lastTenth = 0;
  // The samples of the last few seconds, oldest first; the rates are taken over them.
  std::deque<Sample> m_samples;
};

// The tally of a run's pitching, for its end summary.
struct RunTally {
  std::int64_t solved = 0;
  std::int64_t rejected = 0;
  bool simulated = false;       // the simulation part ran
  double frontTime = 0.0;       // the front time it ended at
  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;
};

// The set-up summary: the script, the mesh with its cells by dimension (withMesh: the run builds
// it; the counts are read from the first line of its file), each sub-configuration's physics, form
// and basis orders, the element orders, the final time and the output folder. At most ten lines.
std::vector<std::string> runSetupSummary(const PhyConfig& run, bool withMesh);
// The end summary: tents solved and rejected, elements, the front time reached, the times and
// tents per second, each warning with its count, the output folder and the run log.
std::vector<std::string> runEndSummary(const PhyConfig& run, const RunTally& tally);

// The run's console while its tents are pitched: the progress line and the tally. The run driver
// installs one for the length of the pitching; the patch loop reports to it.
class RunConsole {
public:
  // enabled: the summaries and the progress line are written (rank 0, console output on);
  // verbose: "--verbose" (no progress line, no warning for a rejected tent).
  RunConsole(bool enabled, bool verbose, bool terminal);

  void startPitching(double front, double finalTime);
  // An accepted tent; reads the clock and the front only when the line is due.
  void tentSolved(const newMesh::SDGMesh& mesh);
  // A rejected tent (its patch id and the front time it was pitched from).
  void tentRejected(std::int64_t patchId, double frontTime);
  void finishPitching(const newMesh::SDGMesh& mesh);

  RunTally tally;
  bool enabled = false;
  bool verbose = false;
  bool terminal = false;

private:
  double secondsSinceStart() const;
  std::int64_t m_startNanoseconds = 0;
  std::unique_ptr<RunProgressLine> m_line;
};

// The run console of the run in progress (null when none is installed).
RunConsole* currentRunConsole();
void setCurrentRunConsole(RunConsole* console);

// Writes lines to standard output whatever the verbosity, each with a line end.
void writeConsoleLines(const std::vector<std::string>& lines);

}  // namespace qb
