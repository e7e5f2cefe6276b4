#!/usr/bin/env bash
# Convergence study of the uniform strain ramp with bulk damage: the solid and the damage variable
# kappa on Kuhn meshes of the unit square whose h halves from level to level, at orders 2 and 3
# (PhyUniformStrainRamp_h<n>_p<p>.txt, n = 4, 8, 16). Every run goes with -c into a folder of its
# own in a fresh working folder and writes the values of its final front (the element dump,
# "<run>/_finalFront.txt" with its header). The study reads there, at every point of every top
# face of the final front, the displacement and kappa, and prints per run
#   - the largest deviation of the displacement from the linear field (t0 + T) * strain rate * x;
#   - the L2 error of kappa over the final front against the reference kappa(T), with the observed
#     rates between the levels.
# On each top face kappa is a polynomial of degree p: the study fits it to the face's point values
# (the fit's largest residual is printed and must be round-off) and integrates the squared error
# exactly. The reference kappa solves the damage law of DamageParaFlag.txt on the known strain
# history, dkappa/dt = (1 - exp(-aH <kappaF - kappa>+)) / tau with kappaF(t) = (m(t) -
# strainThreshold) / (cBrittleness - strainThreshold) and m(t) = (t0 + t) * (mean strain rate),
# integrated by fourth-order Runge-Kutta in 10^5 steps, with the program's regularized positive
# part (the ramp of width 0.003 joined with matching slopes by x^2 (2 w - x) / w^2 on [0, w]).
#
# Usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: fail (status 1) unless at every level the displacement deviates from the linear field
#   by at most 1e-10, every kappa error falls with h, and between the two finest levels of each
#   order the kappa rate is at least p + 1 - 0.3.
#   --smoke: fail unless at every level the displacement deviates by at most 1e-10 and the kappa
#   error is below 5 % of the reference's largest kappa (a guard against a wrong law, not a rate).
#   --levels <list>: the divisions per side (default "4 8 16"); --orders <list>: the orders
#   (default "2 3"). -j N: N runs at once (default 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../study-common.sh"
usage="usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]"
levels="4 8 16"
orders="2 3"
study_options "$usage" "--check --smoke --levels --orders" "$@"
study_levels_and_orders
study_shipped_runs PhyUniformStrainRamp divisions
study_program
study_working_folder "${study_folder[@]}"

# The files a run opens beside its script: the sub-configurations, the damage blocks, the weak
# form, the LaTeX preamble and the regularization configuration.
shared=("$here"/SLUniformStrainRamp_p*.txt "$here"/DMUniformStrainRamp_p*.txt
        "$here"/DamageParaFlag.txt "$here"/_LatexFileStart.tex)

# The damage runs also write the debugging file of kappa's boundary values.
study_debug_files+=(dbKappaBC.txt)

# The loading and the damage law, read from the example's files so that the reference follows
# them: the solid's uniStress block (strain rates xx, yy and t0), the final time of the scripts
# and the parameters of the default damage block.
value_after() {  # value_after <word> <file>: the token after the first <word> of the file
  awk -v w="$1" '{ sub(/#.*/, "") } { for (i = 1; i < NF; ++i) if ($i == w) { print $(i + 1); exit } }' "$2"
}
uni_file="$here/SLUniformStrainRamp_p${order_list[0]}.txt"
rate_xx=$(awk '{ sub(/#.*/, "") } { for (i = 1; i < NF; ++i) if ($i == "xx") { print $(i + 2); exit } }' "$uni_file")
rate_yy=$(awk '{ sub(/#.*/, "") } { for (i = 1; i < NF; ++i) if ($i == "yy") { print $(i + 2); exit } }' "$uni_file")
t0=$(value_after t0 "$uni_file")
T=$(awk '/# 10 final time/ { print $1; exit }' "$here/PhyUniformStrainRamp_h${level_list[0]}_p${order_list[0]}.txt")
tau=$(value_after tau "$here/DamageParaFlag.txt")
aH=$(value_after aH "$here/DamageParaFlag.txt")
cB=$(value_after cBrittleness "$here/DamageParaFlag.txt")
sT=$(value_after strainThreshold "$here/DamageParaFlag.txt")
for v in rate_xx rate_yy t0 T tau aH cB sT; do
  [ -n "${!v}" ] || { echo "study: the example's files give no value of $v" >&2; exit 2; }
done

# The reference: kappa(T) and the largest kappa over [0, T].
reference=$(awk -v rxx="$rate_xx" -v ryy="$rate_yy" -v t0="$t0" -v T="$T" -v tau="$tau" \
                -v aH="$aH" -v A="$cB" -v B="$sT" '
  # The regularized positive part of the damage law (width w = 0.003, slopes matched at 0 and w).
  function pos(x,   w) {
    w = 0.003
    if (x <= 0) return 0
    if (x >= w) return x
    return x * x * (2 * w - x) / (w * w)
  }
  function target(t) { return ((t0 + t) * 0.5 * (rxx + ryy) - B) / (A - B) }
  function rate(t, k) { return (1 - exp(-aH * pos(target(t) - k))) / tau }
  BEGIN {
    N = 100000; dt = T / N; k = 0; t = 0; largest = 0
    for (i = 0; i < N; ++i) {
      k1 = rate(t, k); k2 = rate(t + dt / 2, k + dt / 2 * k1)
      k3 = rate(t + dt / 2, k + dt / 2 * k2); k4 = rate(t + dt, k + dt * k3)
      k += dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4); t = (i + 1) * dt
      if (k > largest) largest = k
    }
    printf "%.17g %.17g\n", k, largest
  }')
read -r kappa_T kappa_max <<< "$reference"
echo "study: reference kappa(T = $T) = $kappa_T, largest kappa $kappa_max"

# Prepares the folder of a run (order p, divisions n) and prints its name.
prepare_run() {
  local p=$1 n=$2
  local name="PhyUniformStrainRamp_h${n}_p${p}"
  local folder="$work/$name"
  mkdir -p "$folder"
  cp "${shared[@]}" "$here/$name.txt" "$here/meshes/square$n.meshn" "$here/meshes/square$n.phy" \
     "$folder/"
  cp -R "$here/formConfig" "$here/config" "$folder/"
  echo "$name"
}

# Reads the final front of a finished run (folder, order) and prints one line: the number of
# points, the largest displacement deviation, the L2 error of kappa, the front's area and the
# largest residual of the polynomial fits.
read_front() {
  local p=$2
  local front header
  study_final_front "$1" || return 1
  awk -v p="$p" -v kref="$kappa_T" -v t0="$t0" -v T="$T" -v rxx="$rate_xx" -v ryy="$rate_yy" '
    function fail(text) { print "study: " text > "/dev/stderr"; bad = 1; exit 1 }
    function fact(n,   r) { r = 1; while (n > 1) r *= n--; return r }
    # The integral of xi^i eta^j over the reference triangle.
    function mono(i, j) { return fact(i) * fact(j) / fact(i + j + 2) }
    # Fits a polynomial of degree p in the local coordinates to the cell'"'"'s kappa values and
    # adds the integral of its squared difference from the reference.
    function close_cell(   a, b, c, i, j, k, r, n, m, piv, tmp, f, s, det, area, x1, y1, x2, y2) {
      if (npt == 0) return
      if (nv != 3) fail("a top face cell has " nv " vertices, not 3")
      x1 = vx[1] - vx[0]; y1 = vy[1] - vy[0]; x2 = vx[2] - vx[0]; y2 = vy[2] - vy[0]
      det = x1 * y2 - x2 * y1
      area = (det < 0 ? -det : det) / 2
      totalArea += area
      n = 0
      for (a = 0; a <= p; ++a) for (b = 0; a + b <= p; ++b) { ei[n] = a; ej[n] = b; ++n }
      if (npt < n) fail("a top face cell has " npt " points, fewer than the " n " of a fit")
      for (r = 0; r < n; ++r) { rhs[r] = 0; for (c = 0; c < n; ++c) M[r, c] = 0 }
      for (k = 0; k < npt; ++k) {
        xi[k] = ((px[k] - vx[0]) * y2 - x2 * (py[k] - vy[0])) / det
        eta[k] = (x1 * (py[k] - vy[0]) - (px[k] - vx[0]) * y1) / det
        for (r = 0; r < n; ++r) phi[k, r] = xi[k] ^ ei[r] * eta[k] ^ ej[r]
        for (r = 0; r < n; ++r) {
          rhs[r] += phi[k, r] * pk[k]
          for (c = 0; c < n; ++c) M[r, c] += phi[k, r] * phi[k, c]
        }
      }
      # Gaussian elimination with partial pivoting.
      for (c = 0; c < n; ++c) {
        piv = c
        for (r = c + 1; r < n; ++r) if ((M[r, c] < 0 ? -M[r, c] : M[r, c]) > (M[piv, c] < 0 ? -M[piv, c] : M[piv, c])) piv = r
        if (M[piv, c] == 0) fail("the points of a top face cell do not determine a polynomial")
        if (piv != c) {
          for (j = 0; j < n; ++j) { tmp = M[c, j]; M[c, j] = M[piv, j]; M[piv, j] = tmp }
          tmp = rhs[c]; rhs[c] = rhs[piv]; rhs[piv] = tmp
        }
        for (r = c + 1; r < n; ++r) {
          f = M[r, c] / M[c, c]
          for (j = c; j < n; ++j) M[r, j] -= f * M[c, j]
          rhs[r] -= f * rhs[c]
        }
      }
      for (r = n - 1; r >= 0; --r) {
        s = rhs[r]
        for (j = r + 1; j < n; ++j) s -= M[r, j] * coef[j]
        coef[r] = s / M[r, r]
      }
      for (k = 0; k < npt; ++k) {
        s = -pk[k]
        for (r = 0; r < n; ++r) s += coef[r] * phi[k, r]
        if ((s < 0 ? -s : s) > residual) residual = s < 0 ? -s : s
      }
      # The error polynomial: the fit minus the constant reference.
      coef[0] -= kref
      s = 0
      for (r = 0; r < n; ++r) for (c = 0; c < n; ++c) s += coef[r] * coef[c] * mono(ei[r] + ei[c], ej[r] + ej[c])
      sum += 2 * area * s
      npt = 0; nv = 0
    }
    BEGIN { offset = 0; disp = -1; kap = -1; npt = 0; nv = 0; points = 0; vertices = 0 }
    FNR == NR {
      # The header: the position of the first component of Disp and of BDKappa in a values line.
      if ($1 == "numFields") { next }
      if ($3 == "Disp") disp = offset
      if ($3 == "BDKappa") kap = offset
      offset += $5
      next
    }
    FNR == 1 { if (disp < 0 || kap < 0) fail("the front header names no Disp or no BDKappa field") }
    # The dump: "e id ..." per element, "facet ..." per top face, "IntCell c numVert 3" and the
    # vertices (x y t) per cell, "numPts m", then per point a line "pt k X x y T: t ..." and a
    # line of its values, in header order. The values line ends without a line break, so the
    # next face or cell may follow on it.
    $1 == "e" || $1 == "facet" { close_cell(); next }
    $1 == "IntCell" { close_cell(); vertices = $4; nv = 0; next }
    vertices > 0 { vx[nv] = $1; vy[nv] = $2; ++nv; --vertices; next }
    $1 == "numPts" { next }
    $1 == "pt" {
      for (i = 1; i <= NF; ++i) if ($i == "X") { x = $(i + 1); y = $(i + 2) }
      waiting = 1; next
    }
    waiting {
      ux = $(disp + 1); uy = $(disp + 2)
      dx = ux - (t0 + T) * rxx * x; dy = uy - (t0 + T) * ryy * y
      if (dx < 0) dx = -dx
      if (dy < 0) dy = -dy
      if (dx > deviation) deviation = dx
      if (dy > deviation) deviation = dy
      px[npt] = x; py[npt] = y; pk[npt] = $(kap + 1); ++npt; ++points
      waiting = 0
      for (i = 1; i <= NF; ++i) {
        if ($i == "facet") { close_cell(); break }
        if ($i == "IntCell") { close_cell(); vertices = $(i + 3); nv = 0; break }
      }
      next
    }
    END {
      if (bad) exit 1
      close_cell()
      if (points == 0) fail("the final front holds no point")
      printf "%d %.6e %.9e %.12f %.3e\n", points, deviation, sqrt(sum), totalArea, residual
    }' "${header[0]}" "${front[0]}"
}

results="$work/errors.txt"   # p n points deviation error area residual, one line per run
study_run_all study_front_run study_report_failure "$results"

status=0
awk -v check="$check" -v smoke="$smoke" -v kmax="$kappa_max" -v data="$work/study.dat" '
  function rate(a, b) { return log(a / b) / log(2) }
  {
    p = $1
    if (!(p in count)) order[groups++] = p
    k = count[p]++
    h[p, k] = 1 / $2; dev[p, k] = $4; err[p, k] = $5; area[p, k] = $6; res[p, k] = $7
  }
  END {
    failed = 0
    printf "%2s %10s %14s %7s %12s %10s %10s\n", "p", "h", "L2 error kappa", "rate",
           "max |u - u*|", "front area", "fit resid"
    print "# p h error_kappa rate max_displacement_deviation" > data
    for (g = 0; g < groups; ++g) {
      p = order[g]
      if (g > 0) print "\n" > data
      for (k = 0; k < count[p]; ++k) {
        r = k > 0 ? sprintf("%.3f", rate(err[p, k - 1], err[p, k])) : "-"
        printf "%2d %10.6f %14.6e %7s %12.3e %10.6f %10.2e\n", p, h[p, k], err[p, k], r,
               dev[p, k], area[p, k], res[p, k]
        printf "%d %.6f %.6e %s %.3e\n", p, h[p, k], err[p, k], r, dev[p, k] > data
        what = sprintf("order %d, h = %g", p, h[p, k])
        if ((check || smoke) && !(dev[p, k] <= 1e-10)) {
          printf "study: %s: the displacement deviates from the linear field by %g\n", what,
                 dev[p, k] > "/dev/stderr"
          failed = 1
        }
        if ((check || smoke) && !(area[p, k] > 1 - 1e-9 && area[p, k] < 1 + 1e-9)) {
          printf "study: %s: the top faces read cover an area %g, not the unit square\n", what,
                 area[p, k] > "/dev/stderr"
          failed = 1
        }
        if ((check || smoke) && !(res[p, k] <= 1e-9)) {
          printf "study: %s: kappa on a top face is no polynomial of degree %d (residual %g)\n",
                 what, p, res[p, k] > "/dev/stderr"
          failed = 1
        }
        if (smoke && !(err[p, k] < 0.05 * kmax)) {
          printf "study: %s: the kappa error %g is not below 5 %% of the largest kappa %g\n",
                 what, err[p, k], kmax > "/dev/stderr"
          failed = 1
        }
        if (check && k > 0 && !(err[p, k] < err[p, k - 1])) {
          printf "study: %s: the kappa error does not fall\n", what > "/dev/stderr"
          failed = 1
        }
      }
      k = count[p] - 1
      if (check && k >= 1 && !(rate(err[p, k - 1], err[p, k]) >= p + 1 - 0.3)) {
        printf "study: order %d: kappa rate %.3f below %g\n", p, rate(err[p, k - 1], err[p, k]),
               p + 1 - 0.3 > "/dev/stderr"
        failed = 1
      }
    }
    exit failed
  }' "$results" || status=$?
echo "study: results in $work"
exit "$status"
