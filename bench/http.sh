#!/usr/bin/env bash
# HTTP throughput of the web service against nginx on loopback, in one run.
#   bench/http.sh [build-dir]
# Measures /health, /api/generate-with-proof (27 words) and a static file on
# qva77, and /health on nginx (two workers, same body); prints the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BIN=$PWD/$BUILD/qva77
DURATION=${BENCH_DURATION:-10s}
CONNS=${BENCH_CONNECTIONS:-64}
THREADS=${BENCH_THREADS:-2}

for tool in wrk nginx; do
  if ! command -v "$tool" >/dev/null; then
    sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get install -y wrk nginx-light >/dev/null
    break
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
QPORT=$(free_port)
NPORT=$(free_port)

(cd "$work" && exec "$BIN" --web internal --listen "127.0.0.1:$QPORT" >"$work/qva.out" 2>"$work/qva.err") &
pids+=($!)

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

# Prints "requests/s avg-latency".
measure() {
  local out
  out=$(wrk -t"$THREADS" -c"$CONNS" -d"$DURATION" --latency "$@")
  local rps lat
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  lat=$(echo "$out" | awk '/^    Latency/ {print $2}')
  echo "$rps $lat"
}

read -r n_rps n_lat < <(measure "http://127.0.0.1:$NPORT/health")
read -r h_rps h_lat < <(measure "http://127.0.0.1:$QPORT/health")
read -r p_rps p_lat < <(measure -s "$work/proof.lua" "http://127.0.0.1:$QPORT/api/generate-with-proof?token=$TOKEN")
read -r s_rps s_lat < <(measure "http://127.0.0.1:$QPORT/static/qva.css")

ratio() { python3 -c "print(f'{$1/$2:.2f}x')"; }
printf '%-34s %12s %10s %10s\n' "target" "req/s" "latency" "vs nginx"
printf '%-34s %12s %10s %10s\n' "nginx /health" "$n_rps" "$n_lat" "1.00x"
printf '%-34s %12s %10s %10s\n' "qva77 /health" "$h_rps" "$h_lat" "$(ratio "$h_rps" "$n_rps")"
printf '%-34s %12s %10s %10s\n' "qva77 /api/generate-with-proof" "$p_rps" "$p_lat" "$(ratio "$p_rps" "$n_rps")"
printf '%-34s %12s %10s %10s\n' "qva77 /static/qva.css" "$s_rps" "$s_lat" "$(ratio "$s_rps" "$n_rps")"
