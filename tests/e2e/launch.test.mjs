// The application started directly, without WebDriver: it shows its window and ends cleanly
// from Quit; a failing setup stops it with its message and a non-zero status.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { APP, WORK, focusAppWindow, pressKeys } from "./support.mjs";

function start(home) {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, ".local/share") };
  const child = spawn(APP, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stderr })));
  return { child, exited };
}

async function within(ms, promise, child) {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`no exit within ${ms} ms`)), ms)));
  try {
    return await Promise.race([promise, timeout]);
  } catch (e) {
    child.kill("SIGKILL");
    await promise;
    throw e;
  } finally {
    clearTimeout(timer);
  }
}

test("the window opens and Quit (Ctrl+Q) ends the process with status 0", async () => {
  const home = fs.mkdtempSync(path.join(WORK, "quit-"));
  const { child, exited } = start(home);
  try {
    await focusAppWindow();
    await pressKeys("ctrl+q");
    const result = await within(15000, exited, child);
    assert.deepEqual([result.code, result.signal], [0, null], result.stderr);
    assert.ok(fs.existsSync(path.join(home, ".local/share/com.harrowvale.app/catalog.sqlite")));
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
});

test("a setup failure is reported and the application does not start", async () => {
  const home = fs.mkdtempSync(path.join(WORK, "setup-"));
  const data = path.join(home, ".local/share/com.harrowvale.app");
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, "thumbnails"), "a file where the folder belongs");
  const { child, exited } = start(home);
  const result = await within(15000, exited, child);
  assert.notEqual(result.code, 0);
  assert.match(result.stderr, /^Failed to setup app: .+/m);
});

test("a file size limit met during setup is reported; the application is not ended by SIGXFSZ", async () => {
  const home = fs.mkdtempSync(path.join(WORK, "fsize-"));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, ".local/share") };
  // 64 kB: less than a new catalog takes. The shell leaves SIGXFSZ at its default.
  const child = spawn("/bin/sh", ["-c", 'ulimit -f 128; exec "$0"', APP], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stderr })));
  const result = await within(15000, exited, child);
  assert.equal(result.signal, null, result.stderr);
  assert.notEqual(result.code, 0);
  assert.match(result.stderr, /^Failed to setup app: .*File too large/m);
});
