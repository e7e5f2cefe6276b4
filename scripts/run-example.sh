#!/usr/bin/env bash
# Sets up and builds quillbrook, then runs the default example of examples/ in a fresh copy under
# the build folder (the program writes its debug and log files into its working folder). The
# script fails when the build or the run fails.
#
# examples/README.md names the default example on a line "Default example: `<folder>`"; the
# folder holds a file `command` whose first line is either "quillbrook" followed by the program's
# arguments, or "script" followed by the name of a bash script inside the folder. Until an example
# ships, the script checks that the program starts (no argument: the usage line and status 1).
# Usage: scripts/run-example.sh [build-dir]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-"$here/build"}
"$here/scripts/setup.sh" "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
program="$build_dir/app/quillbrook"
[ -x "$program" ] || { echo "run-example: $program was not built" >&2; exit 1; }

default=$(sed -n 's/^Default example: `\([^`]*\)`.*/\1/p' "$here/examples/README.md" | head -n 1)

if [ -z "$default" ]; then
  # No example yet: the program must start, print its usage line and end with status 1.
  scratch=$(mktemp -d "$build_dir/run-example-start.XXXXXX")
  status=0
  (cd "$scratch" && "$program" < /dev/null > stdout.txt 2> stderr.txt) || status=$?
  if [ "$status" -ne 1 ] || ! grep -q '^Usage:quillbrook ' "$scratch/stderr.txt"; then
    echo "run-example: quillbrook without arguments ended with status $status instead of" \
         "printing its usage line and ending with 1; its output is in $scratch" >&2
    exit 1
  fi
  rm -rf "$scratch"
  echo "quillbrook is built and starts (without arguments it prints its usage line)."
  echo "No simulation example ships yet: the first, examples/elastodynamics/standing-wave-2d,"
  echo "comes with the solid reference problems and their convergence norms."
  exit 0
fi

example="$here/examples/$default"
[ -f "$example/command" ] || { echo "run-example: $example/command is missing" >&2; exit 1; }
run_dir="$build_dir/examples/$default"
rm -rf "$run_dir"
mkdir -p "$(dirname "$run_dir")"
cp -R "$example" "$run_dir"
# The shared meshes, where the copy finds them as the example does (examples/meshes).
rm -rf "$build_dir/examples/meshes"
cp -R "$here/examples/meshes" "$build_dir/examples/meshes"
read -r -a words < "$run_dir/command" || true
[ "${#words[@]}" -gt 0 ] || { echo "run-example: $example/command is empty" >&2; exit 1; }
cd "$run_dir"
echo "run-example: running $default in $run_dir"
case "${words[0]}" in
  quillbrook) "$program" "${words[@]:1}" < /dev/null ;;
  script)
    [ "${#words[@]}" -eq 2 ] && [ -f "${words[1]}" ] ||
      { echo "run-example: $example/command names no script of the example" >&2; exit 1; }
    QUILLBROOK="$program" bash "./${words[1]}" < /dev/null ;;
  *) echo "run-example: $example/command starts with neither quillbrook nor script" >&2; exit 1 ;;
esac
echo "run-example: $default finished; its results are in $run_dir"
