#!/usr/bin/env bash
# Times the two expensive primitives of the derivation engine against the
# reference command-line tools on this machine, in the same run, and measures
# the peak memory of one native derivation from a secret.
#
#   bench/derivation_peers.sh [build-dir]
#
# Prints our median time divided by theirs. Targets: proof within 1.1x of
# openssl kdf, Argon2id 256 MiB within 1.05x of the argon2 CLI, peak RSS of a
# whole native derivation at most 272 MiB (256 MiB + 16 MiB).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${RUNS:-5}

for exe in "$BUILD/derivation_bench" "$BUILD/derive_tool"; do
  [ -x "$exe" ] || { echo "derivation_peers: $exe not built" >&2; exit 1; }
done
for tool in openssl argon2 /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "derivation_peers: $tool missing" >&2; exit 1; }
done

secret="correct horse battery staple"
json=$(mktemp)
trap 'rm -f "$json"' EXIT

echo "== ours (Google Benchmark) and peers, interleaved run by run: $RUNS runs each, medians"
# Interleaving keeps a busy machine from favouring one side.

ours_once() {  # real time in seconds of one run of one benchmark
  "$BUILD/derivation_bench" --benchmark_filter="^$1/" --benchmark_repetitions=1 \
    --benchmark_out="$json" --benchmark_out_format=json >/dev/null
  python3 - "$json" <<'PY'
import json, sys
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
b = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"][0]
print(b["real_time"] * unit[b["time_unit"]])
PY
}

wall_once() {  # wall time in seconds of one run of a command, process start included
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  python3 -c "print($t1 - $t0)"
}

openssl_kdf() {
  openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt "pass:$secret" \
    -kdfopt salt:qva77-wallet-v1 -kdfopt iter:600000 PBKDF2
}
# -r: without -r or -e the CLI hashes twice, verifying its own encoded output.
argon2_cli() { printf '%s' "$secret" | argon2 qva77-bench-salt -id -t 8 -m 18 -p 4 -l 64 -r; }

median() { sort -g | python3 -c "import sys; v=[float(x) for x in sys.stdin]; print(v[len(v)//2])"; }

a=() b=() c=() d=()
for _ in $(seq "$RUNS"); do
  a+=("$(ours_once BM_Proof)")
  b+=("$(wall_once openssl_kdf)")
  c+=("$(ours_once BM_Argon2id256MiB)")
  d+=("$(wall_once argon2_cli)")
done
our_pbkdf2=$(printf '%s\n' "${a[@]}" | median)
their_pbkdf2=$(printf '%s\n' "${b[@]}" | median)
our_argon2=$(printf '%s\n' "${c[@]}" | median)
their_argon2=$(printf '%s\n' "${d[@]}" | median)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }
printf 'proof (PBKDF2-SHA256 600000): ours %.3fs  openssl kdf %.3fs  ratio %s (target <= 1.10)\n' \
  "$our_pbkdf2" "$their_pbkdf2" "$(ratio "$our_pbkdf2" "$their_pbkdf2")"
printf 'Argon2id t=8 256MiB p=4:      ours %.3fs  argon2 CLI  %.3fs  ratio %s (target <= 1.05)\n' \
  "$our_argon2" "$their_argon2" "$(ratio "$our_argon2" "$their_argon2")"

echo "== peak memory of one native derivation from a secret (24 words)"
rss_kb=$(/usr/bin/time -v "$BUILD/derive_tool" wallet "$secret" 24 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ {print $2}')
python3 -c "kb=$rss_kb; print(f'peak RSS {kb} KiB = {kb/1024:.1f} MiB (target <= 272 MiB): ' + ('ok' if kb <= 272*1024 else 'OVER'))"
