#!/usr/bin/env bash
# The convergence study of this example: the electromagnetic examples share one study script,
# examples/electromagnetics/study.sh, whose header gives the options.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec bash "$here/../study.sh" "$here" "$@"
