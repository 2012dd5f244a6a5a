// The library sort in the real window, started under the C locale (the run script sets
// LANG=C.UTF-8): names sort without regard to case, digit runs as numbers, and the Sort
// drop-down's group headings read as written. Screenshots go to build/e2e/. The catalog is
// cleared again at the end.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { OUT, WORK, Session, convert, focusAppWindow, pressKeys, waitFor, xdotool } from "./support.mjs";

const run = promisify(execFile);
const folder = path.join(WORK, "sorting-shoot");
const NAMES = ["DA.jpg", "apple.jpg", "Beach.jpg", "cliff 10.jpg", "cliff 9.jpg", "Émile.jpg", "eel.jpg"];
const SORTED = ["apple.jpg", "Beach.jpg", "cliff 9.jpg", "cliff 10.jpg", "DA.jpg", "eel.jpg", "Émile.jpg"];
let session;
let windowId;

const js = (script, args) => session.execute(script, args);

before(async () => {
  fs.mkdirSync(folder, { recursive: true });
  for (const name of NAMES) await convert("-size", "60x40", "xc:#8090a0", path.join(folder, name));
  session = await Session.start();
  await waitFor("the page and its bridge", () => js("return document.readyState === 'complete' && !!window.__BRACKENFOLD_IPC__"), 20000);
  await session.invoke("import_folder", { path: folder });
  await session.reload();
  await waitFor("the grid", async () => (await js("return document.querySelectorAll('.photo-tile').length")) === NAMES.length, 20000);
  windowId = await focusAppWindow();
  fs.mkdirSync(OUT, { recursive: true });
});

after(async () => {
  if (!session) return;
  try {
    await session.invoke("clear_library");
    await session.invoke("set_library_sort", { key: "captureTime", direction: "asc" });
  } finally {
    await session.end();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test("under the C locale, names sort as words: case and accents aside, digit runs as numbers", async () => {
  const locale = await js("return new Intl.Collator().resolvedOptions().locale");
  await js(`const s = document.querySelector('select[aria-label="Sort by"]');
    s.value = "filename";
    s.dispatchEvent(new Event("change", { bubbles: true }));`);
  await waitFor("the grid by name", async () =>
    (await js("return document.querySelector('.sort-select').value")) === "filename");
  const shown = await js("return [...document.querySelectorAll('.photo-tile .tile-name')].map((e) => e.textContent)");
  assert.deepEqual(shown, SORTED, `the page's default locale is ${locale}`);
});

test("the Sort drop-down's group headings read as written", async () => {
  // The headings as the page wrote them, and as the native drop-down reads its labels.
  const groups = await js("return [...document.querySelectorAll('.sort-select optgroup')].map((g) => g.label)");
  assert.deepEqual(groups.map(pangoText), ["General", "Gear & exposure"]);

  // Opened by a real click, the native list is a window of its own: the screen's copy shows it.
  const r = await js(`const b = document.querySelector(".sort-select").getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2, w: window.innerWidth, h: window.innerHeight };`);
  const geometry = await xdotool("getwindowgeometry", windowId);
  const [, X, Y] = /Position: (\d+),(\d+)/.exec(geometry).map(Number);
  const [, W, H] = /Geometry: (\d+)x(\d+)/.exec(geometry).map(Number);
  await xdotool("mousemove", String(Math.round(X + (W - r.w) + r.x)), String(Math.round(Y + (H - r.h) + r.y)));
  await xdotool("click", "1");
  await new Promise((resolve) => setTimeout(resolve, 800));
  await run("import", ["-window", "root", path.join(OUT, "sorting-sort-popup.png")], { timeout: 30000 });
  await pressKeys("Escape");
});

// The text that GTK's markup parser makes of a label, or null where the label is no valid markup
// (a bare "&" or "<"): then the native list draws the previous row's text instead.
function pangoText(label) {
  if (/&(?!(amp|lt|gt|quot|apos|#\d+|#x[0-9a-fA-F]+);)|</.test(label)) return null;
  return label
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, "&");
}
