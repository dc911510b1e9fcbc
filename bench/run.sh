#!/usr/bin/env bash
# Runs every benchmark script against one build directory.
#   bench/run.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}

bash bench/derivation_peers.sh "$BUILD"
bash bench/http.sh "$BUILD"
