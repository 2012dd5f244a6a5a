// The window at the sizes a photographer's screen allows, from the smallest (960 x 600) up: the
// selection tray stays one row and never covers a tile or a comparison row, and the top bar,
// the library heading and the filter bar fit without overlap. Screenshots go to build/e2e/.
// The catalog is cleared again at the end.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { OUT, WORK, Session, focusAppWindow, pressKeys, waitFor, windowShot, xdotool } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const corpusJpegs = path.resolve(here, "../../build/corpus/jpeg");
const haveCorpus = fs.existsSync(corpusJpegs);
const folder = path.join(WORK, "sizes-shoot");
const COPIES = 8; // enough rows for the grid to scroll at every size
let session;
let windowId;
let photoCount;

const js = (script, args) => session.execute(script, args);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const shot = (name) => windowShot(windowId, path.join(OUT, `${name}.png`));

// Resizes the window so that the page area (below the menu bar) is `width` x `height`.
async function pageSize(width, height) {
  const [w, h] = await js("return [window.innerWidth, window.innerHeight]");
  const geometry = await xdotool("getwindowgeometry", windowId);
  const [, W, H] = /Geometry: (\d+)x(\d+)/.exec(geometry).map(Number);
  await xdotool("windowsize", "--sync", windowId, String(width + W - w), String(height + H - h));
  await waitFor(`a ${width} x ${height} page`, async () => {
    const [iw, ih] = await js("return [window.innerWidth, window.innerHeight]");
    return iw === width && ih === height;
  });
}

async function freshPage() {
  await session.reload();
  await waitFor("the grid", async () => (await js("return document.querySelectorAll('.photo-tile').length")) > 0, 20000);
  await focusAppWindow();
}

// Clicks the check box of the first `n` tiles.
async function selectFirst(n) {
  for (let i = 0; i < n; i++) {
    const check = await js("return document.querySelectorAll('.photo-tile .tile-check')[arguments[0]]", [i]);
    await session.clickElement(check);
  }
  await waitFor(`${n} selected`, async () => (await session.text(".selection-tray.visible .selection-tray-count")) === `${n} selected`);
}

// Waits until the tray stops changing (its fade-in and any relayout), then returns its box.
async function settledTray() {
  let last = "";
  return waitFor("the tray at rest", async () => {
    await pause(150);
    const now = await js(`const r = document.querySelector(".selection-tray.visible")?.getBoundingClientRect();
      return r ? JSON.stringify({ left: r.left, top: r.top, right: r.right, bottom: r.bottom, height: r.height }) : "";`);
    const still = now !== "" && now === last;
    last = now;
    return still ? JSON.parse(now) : null;
  });
}

// Pairs of boxes among `css` that overlap by more than a pixel, and boxes that leave `within`.
const overlaps = (css, within) =>
  js(`const boxes = [...document.querySelectorAll(arguments[0])].filter((e) => e.getBoundingClientRect().width > 0)
        .map((e) => ({ name: (e.getAttribute("aria-label") || e.className || e.tagName) + ": " + e.textContent.slice(0, 30),
                       r: e.getBoundingClientRect() }));
      const outer = document.querySelector(arguments[1]).getBoundingClientRect();
      const bad = [];
      for (let i = 0; i < boxes.length; i++) {
        const a = boxes[i].r;
        if (a.left < outer.left - 0.5 || a.right > outer.right + 0.5 || a.top < outer.top - 0.5 || a.bottom > outer.bottom + 0.5)
          bad.push(boxes[i].name + " leaves " + arguments[1]);
        for (let j = i + 1; j < boxes.length; j++) {
          const b = boxes[j].r;
          const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
          const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
          if (x > 1 && y > 1) bad.push(boxes[i].name + " overlaps " + boxes[j].name);
        }
      }
      return bad;`, [css, within]);

before(async () => {
  if (!haveCorpus) return;
  fs.mkdirSync(folder, { recursive: true });
  for (const name of fs.readdirSync(corpusJpegs)) {
    if (!name.endsWith(".jpg")) continue;
    for (let i = 0; i < COPIES; i++) fs.copyFileSync(path.join(corpusJpegs, name), path.join(folder, `${i}-${name}`));
  }
  photoCount = fs.readdirSync(folder).length;
  session = await Session.start();
  await waitFor("the page and its bridge", () => js("return document.readyState === 'complete' && !!window.__BRACKENFOLD_IPC__"), 20000);
  await session.invoke("import_folder", { path: folder });
  windowId = await focusAppWindow();
  fs.mkdirSync(OUT, { recursive: true });
});

after(async () => {
  if (!session) return;
  try {
    await session.invoke("clear_library");
    await xdotool("windowsize", "--sync", windowId, "1440", "900");
  } finally {
    await session.end();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

const skip = !haveCorpus && "no corpus in build/corpus";

for (const [width, height] of [[1440, 900], [1280, 718], [960, 600]]) test(`at ${width} x ${height}, with 3 photos compared and every row shown, each row can be scrolled clear of the tray`, { skip }, async () => {
  await pageSize(width, height);
  await freshPage();
  await selectFirst(3);
  await session.showView("Compare");
  await waitFor("the comparison rows", () => js("return document.querySelectorAll('.compare-line').length > 0"));
  const diffOnly = await js("return document.querySelector('.compare-head .switch').checked");
  if (diffOnly) await session.click(".compare-head .switch");
  await waitFor("every row", () => js("return !document.querySelector('.compare-head .switch').checked"));
  const tray = await settledTray();
  const rows = await js("return [...document.querySelectorAll('.compare-line')].map((l) => l.dataset.row)");
  assert.ok(rows.includes("Keywords"), rows.join(", "));
  // Scrolled as far as the grid goes, the last row stands clear
  // of the tray; the view around the grid itself never scrolls.
  const grid = await js(`const g = document.querySelector(".compare-grid");
    g.scrollTop = g.scrollHeight;
    const r = g.getBoundingClientRect();
    const last = [...g.querySelectorAll(".compare-line .compare-label")].at(-1).getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, lastTop: last.top, lastBottom: last.bottom,
             viewScroll: document.querySelector(".compare-view").scrollTop };`);
  await pause(200);
  await shot(`sizes-compare-${width}x${height}`);
  const box = JSON.stringify({ tray: tray.top, ...grid });
  assert.equal(grid.viewScroll, 0, box);
  assert.ok(grid.lastBottom <= tray.top && grid.lastBottom <= grid.bottom + 0.5, `${rows.at(-1)} is under the tray: ${box}`);
});

const CASES = [
  { width: 960, height: 600, inspector: true },
  { width: 1280, height: 718, inspector: false },
  { width: 1440, height: 900, inspector: true },
];

for (const c of CASES) {
  const name = `${c.width}x${c.height}${c.inspector ? "-inspector" : ""}`;
  test(`at ${c.width} x ${c.height}${c.inspector ? " with the inspector open" : ""} the tray is one row, nothing overlaps and no tile is covered`, { skip }, async () => {
    await pageSize(c.width, c.height);
    await freshPage();
    await pressKeys("ctrl+a");
    if (c.inspector) {
      const tile = await js("return document.querySelector('.photo-tile .tile-image')");
      await session.clickElement(tile);
      await waitFor("the inspector", () => js("return !!document.querySelector('.detail-panel:not(.closed) .inspector-filename')"));
      await pause(300); // the inspector slides in
      await pressKeys("ctrl+a");
    }
    await waitFor("all selected", async () => (await session.text(".selection-tray.visible .selection-tray-count")) === `${photoCount} selected`);
    const tray = await settledTray();

    // One row: every control of the tray on the same line, none cut off.
    const controls = await js(`const t = document.querySelector(".selection-tray");
      return { scroll: t.scrollWidth, client: t.clientWidth,
               items: [...t.children].map((e) => { const r = e.getBoundingClientRect();
                 return { text: e.textContent, top: r.top, bottom: r.bottom, left: r.left, right: r.right }; }) };`);
    assert.ok(controls.scroll <= controls.client, `the tray is cut: ${JSON.stringify(controls)}`);
    const firstTop = controls.items[0].top;
    for (const item of controls.items) {
      assert.ok(item.bottom <= tray.bottom + 0.5 && item.top >= tray.top - 0.5, `${item.text} leaves the tray`);
      assert.ok(item.left >= tray.left - 0.5 && item.right <= tray.right + 0.5, `${item.text} is cut off by the tray`);
      assert.ok(Math.abs(item.top - firstTop) < 12, `${item.text} is on a second row of the tray`);
    }
    assert.ok(tray.height < 60, `the tray is ${tray.height} px high`);

    // The top bar, the library heading and the filter bar.
    assert.deepEqual(await overlaps(".top-bar > *:not(.top-bar-spacer)", ".top-bar"), []);
    assert.deepEqual(await overlaps(".library-header .view-title, .library-header .library-counts > *", ".library-header"), []);
    assert.deepEqual(await overlaps(".filter-bar > *:not(.sort-control), .filter-bar .sort-control > *", ".filter-bar"), []);
    const selectRows = await js(`return new Set([...document.querySelectorAll(".filter-bar .filter-select")]
        .map((s) => Math.round(s.getBoundingClientRect().top))).size`);
    const selects = await js("return document.querySelectorAll('.filter-bar .filter-select').length");
    assert.ok(selectRows < selects, `the ${selects} drop-downs stand one per line`);

    // Scrolled to the end, the last row of tiles ends above the tray.
    await js(`const g = document.querySelector(".photo-grid-scroll"); g.scrollTop = g.scrollHeight;`);
    await pause(300);
    const lowest = await js(`return Math.max(...[...document.querySelectorAll(".photo-tile")]
        .map((t) => t.getBoundingClientRect().bottom))`);
    await shot(`sizes-${name}`);
    assert.ok(lowest <= tray.top, `the last tiles end at ${lowest}, the tray starts at ${tray.top}`);

    // The actions moved into "More" are still there, and the export comes last in the tray or
    // in the menu.
    const shown = controls.items.slice(1).map((i) => i.text);
    let moved = [];
    if (shown.includes("More ▾")) {
      await session.click(".selection-tray-more");
      moved = await waitFor("the More menu", () =>
        js("return [...document.querySelectorAll('.context-menu .context-menu-label')].map((e) => e.textContent)"),
      );
      await shot(`sizes-${name}-more`);
      await pressKeys("Escape");
    }
    const tools = [...shown.filter((t) => t !== "More ▾"), ...moved];
    assert.equal(tools.length, 7, tools.join(" | "));
    assert.ok(shown.at(-1) === "Export…" || moved.at(-1) === "Export…", tools.join(" | "));
  });
}
