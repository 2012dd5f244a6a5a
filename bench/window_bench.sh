# Sourced by the benchmarks of the real window (grid_bench, checkup_bench). window_bench NAME
# PHOTOS [catalog_bench flags...] generates the catalog in a temporary HOME, starts Xvfb and
# WebKitWebDriver each in a process group of its own, and exports what
# tests/e2e/support.mjs reads (E2E_APP, E2E_WEBDRIVER, E2E_WORK); everything is stopped by
# process group when the calling script exits. Every step has a time-out.
# APP (optional) is the application binary, build/brackenfold by default.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
groups=()
work=
cleanup() {
  local status=$?
  for pgid in "${groups[@]}"; do kill -TERM -- "-$pgid" 2>/dev/null || true; done
  for pgid in "${groups[@]}"; do
    for _ in $(seq 50); do kill -0 -- "-$pgid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pgid" 2>/dev/null || true
    wait "$pgid" 2>/dev/null || true
  done
  [ -z "$work" ] || rm -rf "$work"
  exit $status
}

window_bench() {
  local name=$1 photos=$2
  shift 2
  local app="${APP:-$top/build/brackenfold}"
  for f in "$app" "$top/build/bench/catalog_bench"; do
    [ -x "$f" ] || { echo "$name: $f was not built (GTK on, benchmarks on)"; exit 1; }
  done
  for tool in Xvfb WebKitWebDriver node; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (run scripts/install-deps)"; exit 1; }
  done

  work=$(mktemp -d "${TMPDIR:-/tmp}/brackenfold-$name.XXXXXX")
  trap cleanup EXIT INT TERM
  export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
  export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  echo "--- catalog ($photos photos)"
  timeout -k 5 300 "$top/build/bench/catalog_bench" "$photos" --keep-home "$HOME" --fill-only "$@" \
    2> >(grep -v "bundled exiftool" >&2)

  : > "$work/display"
  setsid Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  groups+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "$name: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 BRACKENFOLD_SOFTWARE_RENDERING=1

  local port ready=
  port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  setsid WebKitWebDriver --host=127.0.0.1 --port="$port" >"$work/driver.log" 2>&1 &
  groups+=($!)
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ready=1; break; fi
    sleep 0.1
  done
  [ -n "$ready" ] || { echo "$name: WebKitWebDriver did not start"; cat "$work/driver.log"; exit 1; }
  export E2E_APP="$app" E2E_WEBDRIVER="http://127.0.0.1:$port" E2E_WORK="$work"
}

# Runs the benchmark's Node script; shows the driver's log when it fails.
run_window_script() {
  local status=0
  timeout -k 5 900 node "$1" || status=$?
  if [ $status -ne 0 ]; then
    echo "--- WebKitWebDriver log"; tail -n 40 "$work/driver.log" || true
  fi
  return $status
}
