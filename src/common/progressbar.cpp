/*
 * Draws a progress line that overwrites itself: each print starts with a carriage return and ends
 * with a flush, because without a newline the text could stay in the buffer. The owner starts the
 * stopwatch, calls step() when the work is done and then print(), which reads the count and
 * duration that step() stored. Two separate helpers write the local time.
 */
#include "common/progressbar.h"

#include <cmath>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <limits>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

constexpr int kBarCells = 60;
const char* const kBlock = "\xE2\x96\x8D"; // U+258D left three-eighths block

// Truncation toward zero that stays inside the int range for any injected duration.
int truncateToInt(double x) {
  // The negated comparisons also catch NaN, which becomes the largest int; casting a NaN or an
  // out-of-range double would be undefined.
  if (!(x < static_cast<double>(std::numeric_limits<int>::max())))
    return std::numeric_limits<int>::max();
  if (!(x > static_cast<double>(std::numeric_limits<int>::min())))
    return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

} // namespace

ProgressBar::ProgressBar(double total_) {
  stopwatch.start = -1;
  stopwatch.elapsed = 0;
  // Written as a negation so that NaN is refused along with zero and negative totals.
  if (!(total_ > 0)) QB_FATAL("Total progress must be a nonzero positive floating point value.");
  total = total_;
  count = 0;
  lastStepSeconds = 0;
  enabled = true;
}

void ProgressBar::step() {
  ++count;
  stopwatch.update();
  lastStepSeconds = stopwatch.elapsed;
}

void ProgressBar::print() const {
  if (!enabled) return;
  const double fraction = count / total;
  const double percent = 100 * fraction;
  console() << "\r  " << truncateToInt(percent) << "% [";
  writeProgressCells(console(), fraction, kBarCells);
  console() << "] ";
  if (lastStepSeconds >= 0) {
    int rate = 0;
    const char* unit = "%/min";
    if (lastStepSeconds != 0) {
      rate = truncateToInt(percent / (lastStepSeconds / 60));
      // A rate that truncates to 0 per minute is shown per hour: 50 percent and 7200 seconds give
      // 50 / 120, hence 0, then 50 / 2 = 25 %/hrs.
      if (rate == 0) {
        rate = truncateToInt(percent / (lastStepSeconds / 3600));
        unit = "%/hrs";
      }
    }
    console() << rate << unit;
    if (std::fabs(fraction - 1) <= 1e-5) console() << '\n';
  }
  console().flush();
}

void writeProgressCells(std::ostream& out, double fraction, int cells) {
  const int filled = truncateToInt(fraction * cells);
  for (int i = 0; i < cells; ++i) out << (i <= filled ? kBlock : " ");
}

std::ostream& printTimeStamp(std::ostream& out, const std::string& message) {
  if (!out.good()) return out;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  out << message << ' ' << std::put_time(&local, "%Y-%m-%d.%X") << std::endl;
  return out;
}

std::ostream& printAsctimeLine(std::ostream& out) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  // strftime returns the length without the terminating null, so just the text is written.
  const std::size_t n = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
  out.write(text, static_cast<std::streamsize>(n));
  return out;
}

}  // namespace qb
