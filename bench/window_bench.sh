# Sourced by the benchmarks of the real window (grid_bench, checkup_bench). window_bench NAME
# PHOTOS [catalog_bench flags...] generates the catalog in a temporary HOME, starts Xvfb and
# WebKitWebDriver each in a process group of its own, and exports what
# tests/e2e/support.mjs reads (E2E_APP, E2E_WEBDRIVER, E2E_WORK); everything is stopped by
# process group when the calling script exits. Every step has a time-out.
# APP (optional) is the application binary, build/brackenfold by default.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/tests/e2e/window_session.sh"

window_bench() {
  local name=$1 photos=$2
  shift 2
  local app="${APP:-$top/build/brackenfold}"
  for f in "$app" "$top/build/bench/catalog_bench"; do
    [ -x "$f" ] || { echo "$name: $f was not built (GTK on, benchmarks on)"; exit 1; }
  done
  window_session_work "$name"
  echo "--- catalog ($photos photos)"
  timeout -k 5 300 "$top/build/bench/catalog_bench" "$photos" --keep-home "$HOME" --fill-only "$@" \
    2> >(grep -v "bundled exiftool" >&2)

  start_window_session "$name"
  export E2E_APP="$app"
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
