/*
 * Turns the command line into run settings, reduces each side's per-round times to three figures,
 * and gathers rows and check results until finish() prints them and returns 0 or 1.
 */
#include "support/benchpair.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qbbench {

// A value flag given last, with nothing after it, is skipped like an unknown argument. Clamping
// keeps --count -5 at 0, which still selects the untimed mode, because only the negative default
// leaves it off.
Options parseOptions(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) opt.smoke = true;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) opt.rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) opt.count = std::max(0L, std::atol(argv[++i]));
    else if (std::strcmp(argv[i], "--side") == 0 && i + 1 < argc) opt.side = argv[++i];
    else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) opt.only = argv[++i];
  }
  return opt;
}

namespace detail {
// Sorts the caller's vector in place; an empty one gives all zeros.
Figures summarize(std::vector<double>& samples) {
  Figures f;
  if (samples.empty()) return f;
  std::sort(samples.begin(), samples.end());
  f.min = samples.front();
  f.max = samples.back();
  // Nine samples give samples[4]; four give the mean of samples[1] and samples[2].
  const std::size_t n = samples.size();
  f.median = n % 2 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
  return f;
}
} // namespace detail

Report::Report(std::string title, const Options& opt) : title_(std::move(title)), opt_(opt) {}

void Report::add(const PairResult& r) { rows_.push_back(r); }

void Report::check(bool ok, const std::string& what) {
  if (ok) {
    ++passed_;
  } else {
    ++failed_;
    std::printf("check failed: %s\n", what.c_str());
  }
}

int Report::finish() {
  // Smoke and count runs leave comparePair's figures at zero, so their rows would show no timing.
  if (!opt_.smoke && opt_.count < 0) {
    std::printf("%s (ns per call: min / median / max over %d interleaved rounds)\n", title_.c_str(),
                opt_.rounds);
    std::printf("%-44s %28s %28s %7s\n", "case", "ours", "baseline", "ratio");
    for (const PairResult& r : rows_) {
      char a[64], b[64];
      std::snprintf(a, sizeof a, "%.1f / %.1f / %.1f", r.ours.min, r.ours.median, r.ours.max);
      std::snprintf(b, sizeof b, "%.1f / %.1f / %.1f", r.base.min, r.base.median, r.base.max);
      std::printf("%-44s %28s %28s %7.2f\n", r.name.c_str(), a, b, r.ratio());
    }
  }
  std::printf("%d passed, %d failed\n", passed_, failed_);
  return failed_ == 0 ? 0 : 1;
}

} // namespace qbbench
