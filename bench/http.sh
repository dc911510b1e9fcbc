#!/usr/bin/env bash
# HTTP throughput of the web service against nginx on loopback, in one run.
#   bench/http.sh [build-dir]
# Measures /health, /api/generate-with-proof (27 words) and a static file on
# qva77, and /health on nginx (two workers, same body). Every target gets the
# same wrk threads, connections and duration; the targets are measured in
# turn, ROUNDS times, the order reversed every other round so that neither
# side always runs first on a machine whose load drifts. Prints the median of
# each target and the ratios of the medians to nginx.
#
# Tunables (environment): BENCH_ROUNDS (5), BENCH_DURATION (4s),
# BENCH_CONNECTIONS (64), BENCH_THREADS (2), BENCH_WARMUP (1s).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BIN=$PWD/$BUILD/qva77
ROUNDS=${BENCH_ROUNDS:-5}
DURATION=${BENCH_DURATION:-4s}
CONNS=${BENCH_CONNECTIONS:-64}
THREADS=${BENCH_THREADS:-2}
WARMUP=${BENCH_WARMUP:-1s}

for tool in wrk nginx; do
  if ! command -v "$tool" >/dev/null; then
    sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get install -y wrk nginx-light >/dev/null
    break
  fi
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
work=$(mktemp -d)
qpid=""
cleanup() {
  [ -n "$qpid" ] && kill "$qpid" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
QPORT=$(free_port)
NPORT=$(free_port)

(cd "$work" && exec "$BIN" --web internal --listen "127.0.0.1:$QPORT" >"$work/qva.out" 2>"$work/qva.err") &
qpid=$!

cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx.err warn;
daemon on;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$NPORT;
    location = /health {
      default_type application/json;
      return 200 '{"status":"ok","version":"2.0.0"}\n';
    }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"

TOKEN=""
for _ in $(seq 1 100); do
  TOKEN=$(grep -oE 'Access token: [0-9a-f]{64}' "$work/qva.err" 2>/dev/null | awk '{print $3}' || true)
  [ -n "$TOKEN" ] && curl -sf "http://127.0.0.1:$QPORT/health" >/dev/null && break
  sleep 0.1
done
[ -n "$TOKEN" ] || { echo "qva77 did not start"; cat "$work/qva.err"; exit 1; }

cat >"$work/proof.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"proof":"abababababababababababababababababababababababababababababababab","mode":0,"wordCount":27}'
wrk.headers["Content-Type"] = "application/json"
LUA

# A load that answers anything but 2xx would measure error replies, not the
# route: check each target once before timing it.
curl -sf -o /dev/null "http://127.0.0.1:$NPORT/health"
curl -sf -o /dev/null "http://127.0.0.1:$QPORT/health"
curl -sf -o /dev/null "http://127.0.0.1:$QPORT/static/qva.css"
curl -sf -o /dev/null -H 'Content-Type: application/json' \
  -d '{"proof":"abababababababababababababababababababababababababababababababab","mode":0,"wordCount":27}' \
  "http://127.0.0.1:$QPORT/api/generate-with-proof?token=$TOKEN"

names=(nginx_health qva_health qva_proof qva_static)
declare -A args=(
  [nginx_health]="http://127.0.0.1:$NPORT/health"
  [qva_health]="http://127.0.0.1:$QPORT/health"
  [qva_proof]="-s $work/proof.lua http://127.0.0.1:$QPORT/api/generate-with-proof?token=$TOKEN"
  [qva_static]="http://127.0.0.1:$QPORT/static/qva.css"
)

# Appends "requests/s latency-ms non2xx" of one bounded wrk run to $work/<name>.
measure() {
  local name=$1 duration=$2 out
  # shellcheck disable=SC2086
  out=$(wrk -t"$THREADS" -c"$CONNS" -d"$duration" ${args[$name]})
  awk -v name="$name" '
    /Requests\/sec/ { rps = $2 }
    /^    Latency/ { lat = $2; if (lat ~ /us$/) { sub(/us$/, "", lat); lat /= 1000 }
                     else if (lat ~ /ms$/) { sub(/ms$/, "", lat) }
                     else if (lat ~ /s$/) { sub(/s$/, "", lat); lat *= 1000 } }
    /Non-2xx/ { bad = $NF }
    END { printf "%s %.3f %d\n", rps, lat, bad + 0 }' <<<"$out" >>"$work/$name"
}

for name in "${names[@]}"; do measure "$name" "$WARMUP"; : >"$work/$name"; done

for round in $(seq 1 "$ROUNDS"); do
  order=("${names[@]}")
  if (( round % 2 == 0 )); then order=(qva_static qva_proof qva_health nginx_health); fi
  for name in "${order[@]}"; do measure "$name" "$DURATION"; done
done

# Median of column 1 (req/s) and column 2 (latency) of a result file.
median() { sort -g -k"$2,$2" "$work/$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
errors() { awk '{ s += $3 } END { print s + 0 }' "$work/$1"; }

echo "wrk -t$THREADS -c$CONNS -d$DURATION, $ROUNDS rounds, medians; load average before: $load_before"
n_rps=$(median nginx_health 1)
printf '%-34s %12s %12s %10s %8s  %s\n' "target" "req/s" "latency ms" "vs nginx" "non-2xx" "runs (req/s)"
row() {
  local label=$1 name=$2 rps
  rps=$(median "$name" 1)
  printf '%-34s %12.0f %12.3f %10s %8s  %s\n' "$label" "$rps" "$(median "$name" 2)" \
    "$(python3 -c "print(f'{$rps/$n_rps:.2f}x')")" "$(errors "$name")" "$(awk '{printf "%.0f ", $1}' "$work/$name")"
}
row "nginx /health" nginx_health
row "qva77 /health" qva_health
row "qva77 /api/generate-with-proof" qva_proof
row "qva77 /static/qva.css" qva_static
