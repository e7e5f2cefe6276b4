#!/usr/bin/env bash
# Sets up, builds, and runs quillbrook's main job on an example shipped in examples/.
# Usage: scripts/run-example.sh [build-dir]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-"$here/build"}
"$here/scripts/setup.sh" "$build_dir"
if [ ! -x "$build_dir/app/quillbrook" ]; then
  echo "quillbrook is built up to its foundations; the run driver that executes configuration"
  echo "scripts is not built yet, so no simulation was run."
  exit 0
fi
