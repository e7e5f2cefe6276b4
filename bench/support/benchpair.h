// Side-by-side timing of ours against a baseline doing the same work: both bodies run interleaved,
// round after round, and each side's figure is the median over the rounds (with min and max), so
// that a slow phase of a shared machine hits both sides alike. `--smoke` runs every body only a few
// times: CI uses it to check that a benchmark runs and that its results are right, never its timing.
// `--count N --side ours|base [--case TEXT]` runs one side of the pairs whose name holds TEXT N
// times without timing: two runs under an instruction counter, with different N, give that side's
// instructions per call by difference, free of the program's set-up and of the machine's load.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace qbbench {

struct Options {
  bool smoke = false;
  int rounds = 9;            // interleaved rounds; the median is reported
  double roundSeconds = 0.02; // target time of one side in one round
  long count = -1;            // with a side: plain repetitions of that side only (no timing)
  std::string side;           // "ours" or "base"
  std::string only;           // the pairs whose name holds this text (all when empty)
};

Options parseOptions(int argc, char** argv);

struct Figures {
  double min = 0, median = 0, max = 0; // nanoseconds per repetition
};

struct PairResult {
  std::string name;
  Figures ours, base;
  double ratio() const { return base.median > 0 ? ours.median / base.median : 0.0; }
};

// Keeps a value alive so the compiler cannot drop the work that made it.
template <class T>
inline void keep(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}
inline void clobber() { asm volatile("" : : : "memory"); }

// A size as the optimizer sees it: unknown at build time, as a tensor's dimension is.
inline int opaque(int n) {
  keep(n);
  asm volatile("" : "+r"(n));
  return n;
}

namespace detail {
Figures summarize(std::vector<double>& samples);
template <class F>
double secondsFor(F& body, long reps) {
  const auto t0 = std::chrono::steady_clock::now();
  for (long r = 0; r < reps; ++r) body();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}
} // namespace detail

// Runs `ours` and `base` alternately and returns nanoseconds per call of each. Each body is one
// repetition of the work; it must keep() its result. Repetitions per round are calibrated once on
// the baseline so that both sides run the same count.
template <class FOurs, class FBase>
PairResult comparePair(const std::string& name, const Options& opt, FOurs ours, FBase base) {
  PairResult result;
  result.name = name;
  if (opt.count >= 0) {
    if (name.find(opt.only) == std::string::npos) return result;
    for (long i = 0; i < opt.count; ++i) {
      if (opt.side == "ours") ours();
      else if (opt.side == "base") base();
    }
    return result;
  }
  if (opt.smoke) {
    for (int i = 0; i < 3; ++i) {
      ours();
      base();
    }
    return result;
  }
  // Warm-up, then calibrate the repetition count on the slower side.
  detail::secondsFor(ours, 3);
  detail::secondsFor(base, 3);
  long reps = 1;
  for (;;) {
    const double t = std::max(detail::secondsFor(ours, reps), detail::secondsFor(base, reps));
    if (t >= opt.roundSeconds || reps >= (1L << 40)) break;
    if (t < opt.roundSeconds / 8) {
      reps *= 8;
    } else {
      reps = static_cast<long>(reps * (opt.roundSeconds / t)) + 1;
      break;
    }
  }
  std::vector<double> a, b;
  for (int r = 0; r < opt.rounds; ++r) {
    if (r % 2 == 0) {
      a.push_back(detail::secondsFor(ours, reps) * 1e9 / reps);
      b.push_back(detail::secondsFor(base, reps) * 1e9 / reps);
    } else {
      b.push_back(detail::secondsFor(base, reps) * 1e9 / reps);
      a.push_back(detail::secondsFor(ours, reps) * 1e9 / reps);
    }
  }
  result.ours = detail::summarize(a);
  result.base = detail::summarize(b);
  return result;
}

// One table for a benchmark program: rows of pairs and the checks of their results.
class Report {
public:
  explicit Report(std::string title, const Options& opt);
  void add(const PairResult& r);
  // A result check; a failed one makes finish() return 1.
  void check(bool ok, const std::string& what);
  // Prints the table (not in smoke mode) and the closing "N passed, M failed" line of the checks.
  int finish();

private:
  std::string title_;
  Options opt_;
  std::vector<PairResult> rows_;
  int passed_ = 0, failed_ = 0;
};

} // namespace qbbench
