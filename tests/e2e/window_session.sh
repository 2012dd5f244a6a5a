# Sourced by tests/e2e/run and bench/window_bench.sh: the X server and the WebDriver that drive
# the real window. Each runs in a process group of its own (setsid keeps the pid), so that it
# can be stopped together with whatever it started. Every step has a time-out.
#
#   window_session_work NAME        makes $work and a HOME inside it, and the stop trap
#   start_window_session NAME       Xvfb and WebKitWebDriver; exports DISPLAY, E2E_WEBDRIVER, E2E_WORK
groups=()
work=

window_session_cleanup() {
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

window_session_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/brackenfold-$1.XXXXXX")
  trap window_session_cleanup EXIT INT TERM
  export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
  export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

start_window_session() {
  local name=$1 port ready=
  for tool in Xvfb WebKitWebDriver node; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (run scripts/install-deps)"; exit 1; }
  done
  : > "$work/display"
  setsid Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  groups+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "$name: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 BRACKENFOLD_SOFTWARE_RENDERING=1

  port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  setsid WebKitWebDriver --host=127.0.0.1 --port="$port" >"$work/driver.log" 2>&1 &
  groups+=($!)
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ready=1; break; fi
    sleep 0.1
  done
  [ -n "$ready" ] || { echo "$name: WebKitWebDriver did not start"; cat "$work/driver.log"; exit 1; }
  export E2E_WEBDRIVER="http://127.0.0.1:$port" E2E_WORK="$work"
}
