#!/usr/bin/env bash
# Convergence study of steady radiative transfer with a manufactured intensity (test problem 221)
# in the (r, z, mu) layout: u = mu^2 (r^2 - r + z^2 - z + 1/2), beta = 1, no scattering, u on the
# incoming points of every side. The phase space is the (r, z) unit square of the shared Kuhn
# meshes (examples/meshes/square<n>, h halving from level to level) times mu over [0, 1], mu the
# time-like coordinate along which the mesh is pitched. Every run goes with -c into a folder of
# its own in a fresh working folder; the study reads the last "in_errors:" record of the run's
# normCalculations file, whose second entry is the L2 norm of I - u over the phase space, and
# prints p, h, the error and the observed rates between levels.
#
# Before the levels it runs the slab check: one level of test problem 331 (I = 1, beta = 1, no
# scattering) in the (z, mu) layout on the shared 8-edge line mesh (examples/meshes/line8), whose
# one-dimensional output must hold the 16 header lines of the solution file (the time line masked)
# and element error records whose interior and boundary norms are all below 1e-12.
#
# Usage: study.sh [--check] [--levels <list>] [--orders <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: also fail (status 1) unless, at every order, the error falls with h and between the
#   two finest levels its rate is at least p + 0.3. Upwind discontinuous Galerkin for this
#   first-order problem converges at p + 1/2 (proven) and p + 1 (usual) in the L2 norm; u is of
#   degree 4, so neither order is exact.
#   --levels <list>: divisions per side (default "4 8 16"); --orders <list>: orders (default
#   "1 2"). Without --check a run only has to end with status 0 and write its norms.
#   -j N: N runs at once (default 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../study-common.sh"
meshes=$(cd "$here/../../meshes" && pwd)
usage="usage: study.sh [--check] [--levels <list>] [--orders <list>] [-j N] [working folder]"
levels="4 8 16"
orders="1 2"
study_options "$usage" "--check --levels --orders" "$@"
# The levels and orders are checked against the shipped meshes and sub-configurations.
read -r -a level_list <<< "$levels"
read -r -a order_list <<< "$orders"
[ "${#level_list[@]}" -ge 1 ] && [ "${#order_list[@]}" -ge 1 ] ||
  { echo "study: --levels and --orders need at least one entry" >&2; exit 2; }
for n in "${level_list[@]}"; do
  [ -f "$meshes/square$n.meshn" ] ||
    { echo "study: no shared mesh of '$n' divisions (examples/meshes/square$n)" >&2; exit 2; }
done
for p in "${order_list[@]}"; do
  [ -f "$here/RTEManufactured_p$p.txt" ] ||
    { echo "study: no sub-configuration of order '$p'" >&2; exit 2; }
done
study_program
study_working_folder "${study_folder[@]}"

# Prepares the folder of a run from its script name, its sub-configuration and its mesh, and runs
# it; on failure writes failed.txt there with the status.
run_one() {
  local name=$1 sub=$2 mesh=$3
  local folder="$work/$name"
  mkdir -p "$folder/meshes"
  cp "$here/$name.txt" "$here/$sub" "$here/RTEMaterial.txt" "$folder/"
  # The regularization configuration and the post-solution file of runs without error terms,
  # which every run opens in its working folder.
  cp -R "$here/config" "$here/formConfig" "$folder/"
  cp "$meshes/$mesh.meshn" "$meshes/$mesh.phy" "$folder/meshes/"
  study_run "$folder" -c "$name.txt" || return 0
}

# Prepares and runs the level of n divisions at order p.
run_level() {
  local n=$1 p=$2
  run_one "PhyRTE_h${n}_p$p" "RTEManufactured_p$p.txt" "square$n"
}

# The one normCalculations file of a finished run (its folder), or a message.
norm_file() {
  local files=("$1"/*/*normCalculations_myid_0.txt)
  if [ "${#files[@]}" -ne 1 ] || [ ! -f "${files[0]}" ]; then
    echo "study: $(basename "$1") wrote no normCalculations file" >&2
    return 1
  fi
  echo "${files[0]}"
}

# The slab check.
status=0
slab=PhyRTESlab_h8_p1
echo "study: running $slab.txt"
run_one "$slab" RTESlab_p1.txt line8
if [ -f "$work/$slab/failed.txt" ]; then
  study_report_failure "$slab"
  exit 1
fi
solution=("$work/$slab"/*/*rteSolution.txt)
norms=$(norm_file "$work/$slab") || exit 1
if [ "${#solution[@]}" -ne 1 ] || [ ! -f "${solution[0]}" ]; then
  echo "study: $slab.txt wrote no solution file" >&2
  exit 1
fi
# The header with its time line (line 5) masked, against the expected text.
expected_header=$(cat <<'HEADER'
# =============================================================
#                      RTE SOLUTION OUTPUT
#                                                               
#                                                               
<time>
# =============================================================
TOTAL_SOLUTION_TIME: 567.216546[s]
LINEAR_SYSTEM_SOLUTION_TIME: 64.672588[s]
COMPUTATIONAL_ERROR: -1

SPATIAL_DIMENSION:	1 # [Z:0]
ANGULAR_DIMENSION:	1

NO._OF_MESH_ELEMENTS:	ELEMENTS
NO._OF_TOTAL_DOFs:	DOFS

HEADER
)
header=$(awk 'NR == 5 { print "<time>"; next }
              NR == 14 { sub(/\t.*/, "\tELEMENTS") }
              NR == 15 { sub(/\t.*/, "\tDOFS") }
              NR <= 16 { print }' "${solution[0]}")
if [ "$header" != "$expected_header" ]; then
  echo "study: the header of ${solution[0]} differs from the expected one:" >&2
  diff <(echo "$expected_header") <(echo "$header") >&2 || true
  status=1
fi
if ! awk '/^[ \t]*#/ { next }
          NR == 5 && !/^#  +[A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]+ [0-9]+$/ { bad = 1 }
          END { exit bad }' "${solution[0]}"; then
  echo "study: line 5 of ${solution[0]} is not a time stamp" >&2
  status=1
fi
# Every element error record: its norms below 1e-12, and at least one record.
if ! awk -v file="$norms" '
    /^(Intereior_errors|boundary_errors):/ {
      ++records
      for (i = 2; i <= NF; ++i) {
        v = $i + 0
        if (v < 0) v = -v
        if (!(v < 1e-12)) { printf "study: %s: %s\n", file, $0 > "/dev/stderr"; bad = 1 }
      }
    }
    END {
      if (records == 0) { printf "study: %s holds no element error records\n", file > "/dev/stderr"; bad = 1 }
      exit bad
    }' FS='\t' "$norms"; then
  status=1
fi
[ "$status" -eq 0 ] && echo "study: slab check passed (problem 331, zth)"

# The levels, the finest first.
runs=()
for p in "${order_list[@]}"; do
  for n in "${level_list[@]}"; do
    [ -f "$here/PhyRTE_h${n}_p$p.txt" ] ||
      { echo "study: no script PhyRTE_h${n}_p$p.txt" >&2; exit 2; }
    runs+=("$n $p PhyRTE_h${n}_p$p")
  done
done
mapfile -t launch < <(printf '%s\n' "${runs[@]}" | sort -k1,1nr -k2,2nr)
study_launch "$jobs" 3 run_level "${launch[@]}"

results="$work/errors.txt"   # p n error, one line per run
: > "$results"
failed=0
for entry in "${runs[@]}"; do
  read -r n p _ <<< "$entry"
  folder="$work/PhyRTE_h${n}_p$p"
  if [ -f "$folder/failed.txt" ]; then
    study_report_failure "PhyRTE_h${n}_p$p"
    failed=1
    continue
  fi
  file=$(norm_file "$folder") || { failed=1; continue; }
  # The line after the last "in_errors:": record 0 (the residual) then record 1 (I - u).
  error=$(awk 'prev { line = $0; prev = 0 } /^in_errors:/ { prev = 1 }
               END { n = split(line, f, /[ \t]+/); k = 0
                     for (i = 1; i <= n; ++i) if (f[i] != "") { ++k; if (k == 2) { print f[i]; exit } } }' \
          "$file")
  if [ -z "$error" ]; then
    echo "study: $file holds no in_errors record of I - u" >&2
    failed=1
    continue
  fi
  echo "$p $n $error" >> "$results"
done
[ "$failed" -eq 0 ] || exit 1

awk -v check="$check" '
  function rate(a, b) { return log(a / b) / log(2) }
  {
    if (!($1 in count)) order[groups++] = $1
    k = count[$1]++
    h[$1, k] = 1 / $2; e[$1, k] = $3 + 0
  }
  END {
    failed = 0
    printf "%2s %10s %14s %7s\n", "p", "h", "L2 error", "rate"
    for (g = 0; g < groups; ++g) {
      p = order[g]
      for (k = 0; k < count[p]; ++k) {
        r = "-"
        if (k > 0) r = sprintf("%.3f", rate(e[p, k - 1], e[p, k]))
        printf "%2d %10.6f %14.6e %7s\n", p, h[p, k], e[p, k], r
        if (check && k > 0 && !(e[p, k] < e[p, k - 1])) {
          printf "study: the error at order %d does not fall at h = %g\n", p, h[p, k] > "/dev/stderr"
          failed = 1
        }
      }
      k = count[p] - 1
      if (check && k >= 1 && !(rate(e[p, k - 1], e[p, k]) >= p + 0.3)) {
        printf "study: order %d: rate between the two finest levels below %g\n", p,
               p + 0.3 > "/dev/stderr"
        failed = 1
      }
    }
    exit failed
  }' "$results" || status=1
echo "study: results in $work"
exit "$status"
