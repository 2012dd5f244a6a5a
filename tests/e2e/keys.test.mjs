// Keys in the real window. A key that an overlay or a text entry has handled goes no further:
// the grid and the map never see it. The menu's Select All selects the photos where the view
// keeps a selection of its own, as Ctrl+A does, and the text of a focused field otherwise.
// Screenshots go to build/e2e/. The catalog is cleared again at the end.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { OUT, WORK, Session, focusAppWindow, pressKeys, typeText, waitFor, windowShot } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const corpusJpegs = path.resolve(here, "../../build/corpus/jpeg");
const haveCorpus = fs.existsSync(corpusJpegs);
const folder = path.join(WORK, "keys-shoot");
const GEOTAGGED = "canon-powershot-s5is_gps.jpg"; // one of the two geotagged photos
const SET_NAME = "Trip";
let session;
let windowId;
let photoCount;

const js = (script, args) => session.execute(script, args);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// What the page shows of the state the keys act on.
const shown = () =>
  js(`const tray = document.querySelector(".selection-tray.visible .selection-tray-count");
      const field = document.activeElement;
      return {
        open: document.querySelector(".detail-panel:not(.closed) .inspector-filename")?.textContent ?? null,
        lightbox: !!document.querySelector(".lightbox"),
        selected: tray ? Number(tray.textContent.split(" ")[0]) : 0,
        editingSetName: !!document.querySelector(".kw-set-name-input"),
        setName: document.querySelector(".kw-set-select")?.selectedOptions[0]?.textContent ?? null,
        fieldSelection: field && "selectionEnd" in field && field.selectionEnd !== null ? field.selectionEnd - field.selectionStart : null,
      };`);

// Edit > Select All through the real menu bar, from the keyboard: F10 opens the first menu,
// two steps right reach Edit, and Select All is its last item.
async function menuSelectAll() {
  await pressKeys("F10");
  await pause(300);
  await pressKeys("Right", "Right");
  await pause(300);
  await pressKeys("Up");
  await pause(200);
  await pressKeys("Return");
}

async function renameSetTo(text, endKey) {
  const rename = '.kw-switcher button[title="Rename this set"]:not(:disabled)';
  // at the foot of the inspector: brought to the middle first, so the click lands on it
  await waitFor("the rename button", () => js(`const b = document.querySelector(arguments[0]); b?.scrollIntoView({ block: "center" }); return !!b;`, [rename]));
  await session.click(rename);
  await waitFor("the set name input", async () => (await shown()).editingSetName, 5000);
  await pause(100); // the input selects its text on the next frame
  await typeText(text);
  await pressKeys(endKey);
}

before(async () => {
  if (!haveCorpus) return;
  fs.mkdirSync(folder, { recursive: true });
  for (const name of fs.readdirSync(corpusJpegs)) {
    if (name.endsWith(".jpg")) fs.copyFileSync(path.join(corpusJpegs, name), path.join(folder, name));
  }
  photoCount = fs.readdirSync(folder).length;
  session = await Session.start();
  await waitFor("the page and its bridge", () => js("return document.readyState === 'complete' && !!window.__BRACKENFOLD_IPC__"), 20000);
  await session.invoke("create_keyword_set", { name: SET_NAME });
  await session.invoke("import_folder", { path: folder });
  windowId = await focusAppWindow();
});

after(async () => {
  if (!session) return;
  try {
    await session.invoke("clear_library");
    for (const set of await session.invoke("get_keyword_sets")) await session.invoke("delete_keyword_set", { id: set.id });
  } finally {
    await session.end();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// Each case starts from a freshly loaded page: no photo open, nothing selected.
const cases = [
  {
    name: "Escape in the lightbox over the library closes the lightbox only",
    async run() {
      await session.openPhoto(GEOTAGGED);
      await pressKeys("space");
      await waitFor("the lightbox", async () => (await shown()).lightbox);
      await pressKeys("Escape");
    },
    expect: { open: GEOTAGGED, lightbox: false, selected: 0 },
    screenshot: "keys-lightbox-after-escape-library",
  },
  {
    name: "Escape in the lightbox over the map closes the lightbox only",
    async run() {
      await session.showView("Map");
      await session.click(".leaflet-marker-icon:not(.marker-cluster)");
      const open = await waitFor("a photo opened from its marker", async () => (await shown()).open);
      await pressKeys("space");
      await waitFor("the lightbox", async () => (await shown()).lightbox);
      await pressKeys("Escape");
      return open;
    },
    expect: (open) => ({ open, lightbox: false, selected: 0 }),
    screenshot: "keys-lightbox-after-escape-map",
  },
  {
    name: "Escape in the command palette closes the palette only",
    async run() {
      await session.openPhoto(GEOTAGGED);
      await pressKeys("ctrl+k");
      await waitFor("the palette", () => js("return !!document.querySelector('.cmdk-input')"));
      await pressKeys("Escape");
    },
    expect: { open: GEOTAGGED, lightbox: false, selected: 0 },
  },
  {
    name: "Enter in the keyword-set name input commits the name and leaves the selection",
    async run() {
      await session.openPhoto(GEOTAGGED);
      await pressKeys("Return"); // selects the open photo
      await waitFor("the open photo selected", async () => (await shown()).selected === 1);
      await renameSetTo("Coast", "Return");
    },
    expect: { open: GEOTAGGED, selected: 1, editingSetName: false, setName: "Coast (0)" },
  },
  {
    name: "Escape in the keyword-set name input ends editing and leaves the open photo",
    async run() {
      await session.openPhoto(GEOTAGGED);
      await renameSetTo("Dropped", "Escape");
    },
    expect: { open: GEOTAGGED, lightbox: false, editingSetName: false },
  },
  {
    name: "Edit > Select All in the library selects every visible photo",
    run: menuSelectAll,
    expect: () => ({ selected: photoCount, open: null }),
  },
  {
    name: "Edit > Select All in the map selects the geotagged photos in scope",
    async run() {
      await session.showView("Map");
      await menuSelectAll();
    },
    expect: { selected: 2, open: null },
  },
  {
    name: "Edit > Select All in the search field selects its text, not the photos",
    async run() {
      await session.click(".filter-search");
      await typeText(".jpg");
      await menuSelectAll();
    },
    expect: { selected: 0, fieldSelection: 4 },
  },
];

for (const c of cases) {
  test(c.name, { skip: !haveCorpus && "no corpus in build/corpus" }, async () => {
    await session.reload();
    await waitFor("the grid", async () => (await js("return document.querySelectorAll('.photo-tile').length")) === photoCount, 20000);
    await focusAppWindow();
    const ran = await c.run();
    const expected = typeof c.expect === "function" ? c.expect(ran) : c.expect;
    // Give a leaked key the time to act, then compare what the page shows.
    await pause(500);
    const state = await shown();
    const seen = Object.fromEntries(Object.keys(expected).map((k) => [k, state[k]]));
    if (c.screenshot) {
      fs.mkdirSync(OUT, { recursive: true });
      await windowShot(windowId, path.join(OUT, `${c.screenshot}.png`));
    }
    assert.deepEqual(seen, expected);
  });
}
