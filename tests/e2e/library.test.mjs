// The library in the real window: import a folder of real photos through the folder picker's
// test answer, watch the import pill, see thumbnails, filter, sort, select, open and pin.
// Screenshots go to build/e2e/. The catalog is cleared again at the end, since the other
// window tests share the data folder and expect an empty one.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { OUT, Session, focusAppWindow, pressKeys, waitFor, windowShot } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const corpusJpegs = path.resolve(here, "../../build/corpus/jpeg");
const picked = process.env.BRACKENFOLD_TEST_OPEN_DIALOG;

const haveCorpus = fs.existsSync(corpusJpegs);
let session;
let windowId;

const js = (script, args) => session.execute(script, args);
const invoke = (cmd, args) => session.invoke(cmd, args);
const click = (css) => session.click(css);

// React listens to the change event of a select.
const choose = (label, value) =>
  js(
    `const s = [...document.querySelectorAll("select")].find((e) => e.getAttribute("aria-label") === arguments[0]);
     s.value = arguments[1];
     s.dispatchEvent(new Event("change", { bubbles: true }));
     return s.value;`,
    [label, value],
  );

const text = (css) => session.text(css);

async function screenshot(name) {
  fs.mkdirSync(OUT, { recursive: true });
  await windowShot(windowId, path.join(OUT, `library-${name}.png`));
}

// Aperture of every rendered tile in grid order, null for "—".
const tileApertures = () =>
  js(`return [...document.querySelectorAll(".photo-tile .tile-exposure")].map((e) => {
        const m = /^f\\/([0-9.]+)/.exec(e.textContent.trim());
        return m ? Number(m[1]) : null;
      })`);

before(async () => {
  if (!haveCorpus) return;
  fs.rmSync(picked, { recursive: true, force: true });
  fs.mkdirSync(picked, { recursive: true });
  for (const name of fs.readdirSync(corpusJpegs)) {
    if (name.endsWith(".jpg")) fs.copyFileSync(path.join(corpusJpegs, name), path.join(picked, name));
  }
  session = await Session.start();
  await waitFor("the library view", () => js("return !!document.querySelector('.top-bar .brand')"), 20000);
  windowId = await focusAppWindow();
});

after(async () => {
  if (!session) return;
  try {
    await invoke("clear_library");
    await invoke("set_library_sort", { key: "captureTime", direction: "asc" });
  } finally {
    await session.end();
    fs.rmSync(picked, { recursive: true, force: true });
  }
});

test("import, thumbnails, filter, sort, select, open and pin", { skip: !haveCorpus && "no corpus in build/corpus" }, async () => {
  const files = fs.readdirSync(picked).length;
  assert.ok(files >= 5, `only ${files} photos to import`);
  assert.equal(await text(".library-empty p"), "No photos imported yet.");

  // Every text the import pill shows, however briefly.
  await js(`window.__pill = [];
    new MutationObserver(() => {
      const p = document.querySelector(".import-pill");
      if (p && window.__pill.at(-1) !== p.textContent) window.__pill.push(p.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await click(".library-empty .btn-link");

  const toast = await waitFor(
    "the import toast",
    async () => {
      const t = await text(".toast.visible .toast-message");
      return t && t.startsWith("Import") ? t : null; // "Imported …" or "Import failed: …"
    },
    60000,
  );
  assert.equal(toast, `Imported ${files} photos`);
  const pill = await js("return window.__pill");
  assert.ok(pill.length > 0, "the import pill never showed");
  for (const t of pill) assert.match(t, /^(Scanning folder…|Importing \d+\/\d+…)$/);
  assert.equal(await js("return document.querySelector('.import-pill')"), null);
  assert.equal(await text(".library-counts .mono"), `${files} of ${files} photos`);

  // Every tile ends with a loaded thumbnail or a final "No preview".
  const thumbs = await waitFor(
    "thumbnails",
    async () => {
      const s = await js(`const tiles = [...document.querySelectorAll(".photo-tile")];
        return tiles.map((t) => {
          const img = t.querySelector("img");
          if (img) return img.complete && img.naturalWidth > 0 ? "image" : "loading";
          return t.querySelector(".tile-no-preview") ? "none" : "loading";
        });`);
      return s.length === files && !s.includes("loading") ? s : null;
    },
    60000,
  );
  assert.ok(thumbs.filter((s) => s === "image").length >= files - 1, thumbs.join(","));
  await screenshot("1-imported");

  // Filter by make.
  const makes = await js(
    `return [...document.querySelector("select[aria-label='All makes']").options].map((o) => o.value).filter((v) => v !== "all")`,
  );
  assert.ok(makes.includes("Canon"), makes.join(","));
  const canon = (await invoke("get_catalog")).photos.filter((p) => p.make === "Canon").length;
  await choose("All makes", "Canon");
  await waitFor("the Canon photos", async () => (await text(".library-counts .mono"))?.startsWith(`${canon} of`));
  assert.match(await text(".filter-chip"), /^Canon/);
  await screenshot("2-filtered");
  await click(".filter-chip-clear");
  await waitFor("all photos again", async () => (await text(".library-counts .mono")) === `${files} of ${files} photos`);

  // Sort by aperture, high to low: photos without an aperture come last.
  await choose("Sort by", "aperture");
  await click(".sort-direction");
  await waitFor("the direction label", async () => (await text(".sort-direction")) === "↓ High → Low");
  const apertures = await tileApertures();
  const known = apertures.filter((a) => a !== null);
  assert.deepEqual(known, [...known].sort((a, b) => b - a));
  assert.deepEqual(apertures.slice(known.length), apertures.filter((a) => a === null));
  assert.ok(known.length >= 3, apertures.join(","));
  const stored = await invoke("get_library_sort");
  assert.deepEqual(stored, { key: "aperture", direction: "desc" });

  // Select one with its check box, then everything visible with Ctrl+A.
  await click(".photo-tile .tile-check");
  await waitFor("one selected", async () => (await text(".selection-tray.visible .selection-tray-count")) === "1 selected");
  await focusAppWindow();
  await pressKeys("ctrl+a");
  await waitFor("all selected", async () => (await text(".selection-tray-count")) === `${files} selected`);
  await screenshot("3-selected");

  // Open the second tile, then pin it.
  const second = ".photo-grid-row .photo-tile:nth-child(2)";
  const name = await text(`${second} .tile-name`);
  await click(`${second} .tile-image`);
  await waitFor("the open tile", () => js(`return document.querySelector(arguments[0]).classList.contains("open")`, [second]));
  // The inspector slides in and the grid reflows meanwhile: click once the pin stays put.
  let lastRect = "";
  await waitFor("the pin button at rest", async () => {
    const rect = await js(`return JSON.stringify(document.querySelector(arguments[0]).getBoundingClientRect())`, [
      `${second} .tile-pin`,
    ]);
    const still = rect === lastRect;
    lastRect = rect;
    return still;
  });
  await click(`${second} .tile-pin`);
  await waitFor("the pinned strip", async () => (await text(".pinned-strip .pinned-name")) === name);
  assert.equal(await js(`return document.querySelector(arguments[0]).classList.contains("pinned")`, [second]), true);
  await screenshot("4-opened-pinned");
});
