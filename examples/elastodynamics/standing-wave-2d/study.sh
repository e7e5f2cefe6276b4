#!/usr/bin/env bash
# Convergence study of the standing dilatational wave: runs the six configuration scripts (Kuhn
# meshes of 4, 8 and 16 divisions per side, orders p = 1 and 2) with -c in a fresh working folder,
# reads the space-time integrals of the squared errors of u and v from the run log and prints h,
# the L2 errors (square roots of those integrals) and the observed rates between levels.
#
# Usage: study.sh [--check] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: also fail (status 1) unless every error falls with h and, between the two finest
#   levels, the displacement rate is at least p + 1 - 0.3 and the velocity rate at least p - 0.3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
[ "$#" -le 1 ] || { echo "usage: study.sh [--check] [working folder]" >&2; exit 2; }
program=${QUILLBROOK:-}
[ -n "$program" ] && [ -x "$program" ] ||
  { echo "study: set QUILLBROOK to the quillbrook program" >&2; exit 2; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

if [ "$#" -eq 1 ]; then
  work=$1
  if [ -e "$work" ] && [ -n "$(ls -A "$work")" ]; then
    echo "study: the working folder $work is not empty" >&2
    exit 2
  fi
  mkdir -p "$work"
else
  work=$(mktemp -d "$PWD/study.XXXXXX")
fi
work=$(cd "$work" && pwd)

# The inputs the runs open: scripts, solid sub-configurations, the post-solution file, meshes,
# the weak form, the LaTeX preamble and the regularization configuration.
cp "$here"/PhyStandingWave_h*_p*.txt "$here"/SLStandingWave_p*.txt "$here"/postSolutionErrors.txt \
   "$here"/_LatexFileStart.tex "$work"/
cp -R "$here"/meshes "$here"/formConfig "$here"/config "$work"/
cd "$work"

levels=(4 8 16)
orders=(1 2)
results="$work/errors.txt"   # p n sum_u sum_v, one line per run
: > "$results"

for p in "${orders[@]}"; do
  for n in "${levels[@]}"; do
    script="PhyStandingWave_h${n}_p${p}.txt"
    output="run_h${n}_p${p}.txt"
    echo "study: running $script"
    status=0
    "$program" -c "$script" < /dev/null > "$output" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
      echo "study: $script ended with status $status; the last lines of $work/$output:" >&2
      tail -n 20 "$output" >&2
      exit 1
    fi
    # The run log's term columns of sub-configuration 0, field 0: integral terms 0 (u) and 1 (v),
    # one column each (the sum over accepted patches). The header is the log's first line; the
    # run's line is the last one and names the script.
    awk -F'\t' -v script="$script" -v p="$p" -v n="$n" '
      NR == 1 {
        for (i = 1; i <= NF; ++i) {
          if ($i == "confName") name = i
          if (index($i, "0f0eI0") == 1) { u = i; ++nu }
          if (index($i, "0f0eI1") == 1) { v = i; ++nv }
        }
        next
      }
      { last = $0 }
      END {
        if (!name || nu != 1 || nv != 1) {
          print "study: the run log has no single term column of u and of v" > "/dev/stderr"
          exit 1
        }
        split(last, f, "\t")
        if (f[name] != script) {
          print "study: the last line of the run log is not the run of " script > "/dev/stderr"
          exit 1
        }
        print p, n, f[u], f[v]
      }' __logRuns.txt >> "$results"
  done
done

# The table, and the rate bands when asked for.
awk -v check="$check" '
  function rate(a, b) { return log(a / b) / log(2) }
  {
    p = $1; k = count[p]++
    h[p, k] = 1 / $2; eu[p, k] = sqrt($3); ev[p, k] = sqrt($4)
  }
  END {
    failed = 0
    printf "%2s %10s %14s %7s %14s %7s\n", "p", "h", "L2 error u", "rate", "L2 error v", "rate"
    for (p = 1; p <= 2; ++p) {
      for (k = 0; k < count[p]; ++k) {
        ru = k > 0 ? sprintf("%7.3f", rate(eu[p, k - 1], eu[p, k])) : sprintf("%7s", "-")
        rv = k > 0 ? sprintf("%7.3f", rate(ev[p, k - 1], ev[p, k])) : sprintf("%7s", "-")
        printf "%2d %10.6f %14.6e %s %14.6e %s\n", p, h[p, k], eu[p, k], ru, ev[p, k], rv
        if (k > 0 && (!(eu[p, k] < eu[p, k - 1]) || !(ev[p, k] < ev[p, k - 1]))) {
          printf "study: an error of order %d does not fall at h = %g\n", p, h[p, k] > "/dev/stderr"
          failed = 1
        }
      }
      k = count[p] - 1
      if (check && k >= 1) {
        if (!(rate(eu[p, k - 1], eu[p, k]) >= p + 1 - 0.3)) {
          printf "study: order %d: displacement rate below %g\n", p, p + 1 - 0.3 > "/dev/stderr"
          failed = 1
        }
        if (!(rate(ev[p, k - 1], ev[p, k]) >= p - 0.3)) {
          printf "study: order %d: velocity rate below %g\n", p, p - 0.3 > "/dev/stderr"
          failed = 1
        }
      }
    }
    exit check ? failed : 0
  }' "$results"
echo "study: results in $work"
