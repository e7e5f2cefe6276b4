#!/usr/bin/env bash
# Convergence study of an ODE field driven by heat conduction: on the unit square the relaxed heat
# law (C = tau = k = 1) from T = 2, q = (1, 1) with T = 2 on the boundary, and on the same elements
# the ODE field g (ID) with dg/dt = (T - g)_+ / 0.5, g = 0 at t = 0. The exact solution is T = 2,
# q = e^-t (1, 1), g = 2 (1 - e^-2t) (while 2 - g stays above the kink width of the regularized
# positive part, 0.003: true up to t = 3.3). Runs PhyRelax_h<n>_p<p>.txt (n = 4, 8, 16 divisions;
# p = 1, 2), each with -c in a folder of its own inside a fresh working folder; every run writes the
# values of its final front t = 1 (the element dump, "<run>/_finalFront.txt" with its header, 22
# digits). The fields are constant in space, so every error is that of the integration in time
# through the tents, which shrink with h.
# It prints per run h and the largest errors of T, q (largest component) and g over the points of
# the final front against the closed form, and the observed rates log2(e(h) / e(h / 2)) between
# the levels.
#
# Usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: fail (status 1) unless, between the two finest levels of each order p, the rates of
#   q and g are at least p + 1 - 0.3 and that of T at least p + 1 - 0.3 or its finest error exact.
#   An error below 1e-11 counts as exact and takes no rate.
#   --smoke: fail unless every run ends with status 0 and writes a final front with points.
#   --levels <list>: the divisions (default "4 8 16"); --orders <list>: the orders (default
#   "1 2"). -j N: N runs at once (default 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage="usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]"
check=0
smoke=0
levels="4 8 16"
orders="1 2"
jobs=1
while [ "$#" -gt 0 ]; do
  case "$1" in
    --check) check=1; shift ;;
    --smoke) smoke=1; shift ;;
    --levels | --orders)
      [ "$#" -ge 2 ] || { echo "$usage" >&2; exit 2; }
      if [ "$1" = --levels ]; then levels=$2; else orders=$2; fi
      shift 2
      ;;
    -j)
      [ "$#" -ge 2 ] || { echo "$usage" >&2; exit 2; }
      jobs=$2
      shift 2
      ;;
    -j*) jobs=${1#-j}; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ "$#" -le 1 ] || { echo "$usage" >&2; exit 2; }
case "$jobs" in
  '' | *[!0-9]* | 0*) echo "study: -j takes a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
read -r -a level_list <<< "$levels"
read -r -a order_list <<< "$orders"
[ "${#level_list[@]}" -ge 1 ] || { echo "study: --levels needs at least one level" >&2; exit 2; }
[ "${#order_list[@]}" -ge 1 ] || { echo "study: --orders needs at least one order" >&2; exit 2; }
for n in "${level_list[@]}" "${order_list[@]}"; do
  case "$n" in
    '' | *[!0-9]* | 0*) echo "study: a level or order is a positive whole number, not '$n'" >&2
                        exit 2 ;;
  esac
done
meshes=$(cd "$here/../../meshes" && pwd)
for p in "${order_list[@]}"; do
  for n in "${level_list[@]}"; do
    [ -f "$here/PhyRelax_h${n}_p${p}.txt" ] ||
      { echo "study: the example has no script of $n divisions at order $p" >&2; exit 2; }
    [ -f "$meshes/square$n.meshn" ] && [ -f "$meshes/square$n.phy" ] ||
      { echo "study: the examples have no mesh of $n divisions" >&2; exit 2; }
  done
done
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
start=$(date +%s)

# The final time, from the first run script.
T=$(awk '/# 10 final time/ { print $1; exit }' \
      "$here/PhyRelax_h${level_list[0]}_p${order_list[0]}.txt")
[ -n "$T" ] || { echo "study: the run script gives no final time" >&2; exit 2; }

# The files a run may write for debugging; none belongs to the study.
debug_files=(db.txt dbRetrievalBug.txt dbRetrievalFlipSign.txt
             dbRetrievalFlipSignNotSureWhichSign.txt ws.txt _ellipticSolverWarnings.txt
             _EHActiveComponents.txt FDcheck.txt)

# Prepares the folder of a run (order p, divisions n) and prints its name.
prepare_run() {
  local p=$1 n=$2
  local name="PhyRelax_h${n}_p${p}"
  local folder="$work/$name"
  mkdir -p "$folder"
  cp "$here/$name.txt" "$here/HeatRelax_p$p.txt" "$here/ODERelax_p$p.txt" \
     "$here/_LatexFileStart.tex" "$meshes/square$n.meshn" "$meshes/square$n.phy" "$folder/"
  cp -R "$here/formConfig" "$here/config" "$folder/"
  echo "$name"
}

# Reads the final front of a finished run (folder) and prints one line: the number of points,
# the largest time deviation of a point from T and the largest errors of T, q and g.
read_front() {
  local folder=$1
  local front header
  front=("$folder"/*/_finalFront.txt)
  header=("$folder"/*/_finalFront.header)
  if [ "${#front[@]}" -ne 1 ] || [ ! -s "${front[0]}" ] || [ ! -s "${header[0]}" ]; then
    echo "study: $folder wrote no final front" >&2
    return 1
  fi
  awk -v T="$T" '
    function fail(text) { print "study: " text > "/dev/stderr"; bad = 1; exit 1 }
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { fields = 0; points = 0 }
    # The header: T (one component), q (two) and g (one).
    FNR == NR {
      if ($1 == "numFields") { if ($2 != 3 || $4 != 4) fail("the front header lists " $2 " fields of " $4 " components, not T, q and g"); next }
      name[fields++] = $3
      next
    }
    FNR == 1 { if (fields != 3 || name[0] != "T" || name[1] != "q" || name[2] != "ID") fail("the front header does not describe T, q and ID") }
    # Per point a line "pt k X x y T: t QuadBase ..." and then a line of its values in header order.
    $1 == "pt" {
      for (i = 1; i <= NF; ++i) { if ($i == "X") { x = $(i + 1); y = $(i + 2) } if ($i == "T:") t = $(i + 1) }
      waiting = 1; next
    }
    waiting {
      if (NF < 4) fail("a point of the final front has " NF " values, not 4")
      if (abs(t - T) > dt) dt = abs(t - T)
      q = exp(-t)
      dT = abs($1 - 2)
      dq = abs($2 - q); if (abs($3 - q) > dq) dq = abs($3 - q)
      dg = abs($4 - 2 * (1 - exp(-2 * t)))
      if (dT > eT) eT = dT
      if (dq > eq) eq = dq
      if (dg > eg) eg = dg
      ++points; waiting = 0; next
    }
    END {
      if (bad) exit 1
      if (points == 0) fail("the final front holds no point")
      printf "%d %.3e %.6e %.6e %.6e\n", points, dt, eT, eq, eg
    }' "${header[0]}" "${front[0]}"
}

# Runs one prepared run and writes its result line (p n and the line of read_front) to
# result.txt in its folder; on failure writes failed.txt there.
run_one() {
  local p=$1 name=$2 n=$3
  local folder="$work/$name"
  local status=0
  (cd "$folder" && "$program" -c "$name.txt" < /dev/null > run.txt 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$status" > "$folder/failed.txt"
    return 0
  fi
  local line
  if ! line=$(read_front "$folder" 2> "$folder/read.txt"); then
    echo "front" > "$folder/failed.txt"
    return 0
  fi
  rm -f "$folder/read.txt"
  echo "$p $n $line" > "$folder/result.txt"
  local file
  for file in "${debug_files[@]}"; do
    [ -f "$folder/$file" ] && rm -f "$folder/$file"
  done
  return 0
}

runs=()
for p in "${order_list[@]}"; do
  for n in "${level_list[@]}"; do
    name=$(prepare_run "$p" "$n")
    runs+=("$p $name $n")
  done
done

# At most $jobs runs at once, the finest meshes and highest orders first.
mapfile -t launch < <(printf '%s\n' "${runs[@]}" | sort -k3,3nr -k1,1nr -s)
running=0
for entry in "${launch[@]}"; do
  read -r p name n <<< "$entry"
  echo "study: running $name.txt"
  run_one "$p" "$name" "$n" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

results="$work/errors.txt"   # p n points time-deviation error(T) error(q) error(g)
: > "$results"
failed=0
for entry in "${runs[@]}"; do
  read -r p name n <<< "$entry"
  folder="$work/$name"
  if [ -f "$folder/failed.txt" ]; then
    echo "study: $name failed ($(cat "$folder/failed.txt")); see $folder/run.txt" >&2
    [ -f "$folder/read.txt" ] && cat "$folder/read.txt" >&2
    tail -n 3 "$folder/run.txt" >&2 || true
    failed=1
    continue
  fi
  cat "$folder/result.txt" >> "$results"
done
[ "$failed" -eq 0 ] || exit 1

# The table, the rates and the bands.
status=0
awk -v check="$check" '
  function rate(a, b) { return (a < 1e-11 || b < 1e-11) ? "exact" : sprintf("%.2f", log(a / b) / log(2)) }
  {
    p = $1; n = $2; ++count[p]; k = count[p]
    N[p, k] = n; pts[p, k] = $3; dev[p, k] = $4; E[p, k, 1] = $5; E[p, k, 2] = $6; E[p, k, 3] = $7
    if (!(p in seen)) { seen[p] = 1; order[++np] = p }
  }
  END {
    name[1] = "T"; name[2] = "q"; name[3] = "g"
    printf "%-3s %-10s %-7s %-12s %-12s %-12s %-6s %-6s %-6s\n", "p", "h", "points", "err T", "err q", "err g", "r(T)", "r(q)", "r(g)"
    bad = 0
    for (q = 1; q <= np; ++q) {
      p = order[q]
      for (k = 1; k <= count[p]; ++k) {
        if (dev[p, k] > 1e-12) { printf "study: a point of the front of p = %d, h = 1/%d lies at distance %s from the final time\n", p, N[p, k], dev[p, k] > "/dev/stderr"; bad = 1 }
        r[1] = r[2] = r[3] = "-"
        if (k > 1) for (c = 1; c <= 3; ++c) r[c] = rate(E[p, k - 1, c], E[p, k, c])
        printf "%-3d 1/%-8d %-7d %-12.4e %-12.4e %-12.4e %-6s %-6s %-6s\n", p, N[p, k], pts[p, k], E[p, k, 1], E[p, k, 2], E[p, k, 3], r[1], r[2], r[3]
      }
      k = count[p]
      if (!check || k < 2) continue
      for (c = 1; c <= 3; ++c) {
        a = E[p, k - 1, c]; b = E[p, k, c]
        # T = 2 may be kept to round-off (exact on the finest level); q and g change in time.
        if (c == 1 && b < 1e-11) continue
        if (a < 1e-11 || b < 1e-11 || log(a / b) / log(2) < p + 1 - 0.3) {
          printf "study: the rate of %s at p = %d between the two finest levels is %s, below %.1f\n", name[c], p, rate(a, b), p + 1 - 0.3 > "/dev/stderr"
          bad = 1
        }
      }
    }
    exit bad
  }' "$results" || status=$?
end=$(date +%s)
echo "study: $(wc -l < "$results") runs in $((end - start)) s, load: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)"
if [ "$smoke" -eq 1 ]; then
  # Every run ended with status 0 and wrote points (read_front refuses a front without any).
  echo "study: smoke check passed"
fi
if [ "$check" -eq 1 ]; then
  [ "$status" -eq 0 ] || { echo "study: check failed" >&2; exit 1; }
  echo "study: check passed"
fi
exit 0
