#!/usr/bin/env bash
# Sets up and builds quillbrook. Running an example from examples/ needs the run driver, which is
# not built yet; the script says so and stops there.
# Usage: scripts/run-example.sh [build-dir]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-"$here/build"}
"$here/scripts/setup.sh" "$build_dir"
echo "quillbrook is built up to its foundations; the run driver that executes configuration"
echo "scripts is not built yet, so no simulation was run."
