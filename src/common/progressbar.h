// A one-line text progress bar with a rate, redrawn on standard output during long loops, and a
// time-stamped message.
#pragma once

#include <iosfwd>
#include <string>

#include "common/fileiomacros.h"

namespace qb {

class ProgressBar {
public:
  double total = 1.0;         // the amount of work, greater than 0
  int count = 0;              // steps done
  double lastStepSeconds = 0; // duration of the last step
  WallTimer stopwatch;        // its start is set by the owner when a step begins
  bool enabled = false;

  // A total that is not greater than 0 is fatal.
  explicit ProgressBar(double total);

  // Counts one finished step and records its duration from the stopwatch.
  void step();
  // "\r  <percent>% [<60 cells>] <rate>"; the line ends when the work is done.
  void print() const;
};

// The cells of a bar at fraction done: cell i (from 0) is a block when i <= fraction * cells
// (truncated), else a blank. Shared by the progress bar and a run's progress line.
void writeProgressCells(std::ostream& out, double fraction, int cells);

// message, a blank and the local date and time ("%Y-%m-%d.%X") and a line end, when out is good.
std::ostream& printTimeStamp(std::ostream& out, const std::string& message);
// The local time in the C library's asctime layout ("%a %b %e %H:%M:%S %Y" and a line end).
std::ostream& printAsctimeLine(std::ostream& out);

}  // namespace qb
