// Layout in the real window at 1440 x 900: the key hints, the map's filter bar, the lightbox's fit, the
// selection tray beside the open inspector, cut texts, the tiles at their smallest size, the
// empty date row, and the map's and checkup's colours. Screenshots go to build/e2e/. The
// catalog is cleared again at the end.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { OUT, WORK, Session, convert, focusAppWindow, pressKeys, waitFor, windowShot, xdotool } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const corpusJpegs = path.resolve(here, "../../build/corpus/jpeg");
const haveCorpus = fs.existsSync(corpusJpegs);
const folder = path.join(WORK, "layout-shoot");
const SMALL = "small-undated.jpg"; // 60 x 40, no metadata at all
const LONG_LENS = "sony-ilce-6000_mpf-preview.jpg";
const LONG_TEXT = "Super Telephoto Zoom With Image Stabiliser And A Name Far Longer Than Its Row 150-600mm F5-6.3";
const SAME_PLACE = ["olympus-e-p3.jpg", "pentax-ist-dl_preview.jpg", "nikon-d70_orient6.jpg"];
let session;
let windowId;
let photoCount;

const js = (script, args) => session.execute(script, args);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const shot = (name) => windowShot(windowId, path.join(OUT, `${name}.png`));

async function freshPage() {
  await session.reload();
  await waitFor("the grid", async () => (await js("return document.querySelectorAll('.photo-tile').length")) === photoCount, 20000);
  await focusAppWindow();
}

// Rectangles in window pixels; `inside` allows half a pixel for rounding.
const rectOf = (css) =>
  js(`const e = document.querySelector(arguments[0]); if (!e) return null;
      const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };`, [css]);
const inside = (inner, outer) =>
  inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;

before(async () => {
  if (!haveCorpus) return;
  fs.mkdirSync(folder, { recursive: true });
  for (const name of fs.readdirSync(corpusJpegs)) {
    if (name.endsWith(".jpg")) fs.copyFileSync(path.join(corpusJpegs, name), path.join(folder, name));
  }
  await convert("-size", "60x40", "gradient:#d0c8b8-#f4efe6", "-strip", path.join(folder, SMALL));
  photoCount = fs.readdirSync(folder).length;
  session = await Session.start();
  await waitFor("the page and its bridge", () => js("return document.readyState === 'complete' && !!window.__BRACKENFOLD_IPC__"), 20000);
  await session.invoke("import_folder", { path: folder });
  // Catalog edits only (nothing is saved to the files): a long lens and title, and three photos
  // at one place so that the map clusters them.
  const { photos } = await session.invoke("get_catalog");
  const id = (name) => photos.find((p) => p.filename === name).id;
  await session.invoke("edit_photo_field", { photoId: id(LONG_LENS), field: "lens", value: LONG_TEXT });
  await session.invoke("edit_photo_field", { photoId: id(LONG_LENS), field: "title", value: LONG_TEXT });
  for (const name of SAME_PLACE) {
    await session.invoke("edit_photo_field", { photoId: id(name), field: "gpsLat", value: "48.8584" });
    await session.invoke("edit_photo_field", { photoId: id(name), field: "gpsLon", value: "2.2945" });
  }
  windowId = await focusAppWindow();
  await xdotool("windowsize", "--sync", windowId, "1440", "900");
  await waitFor("a 1440 x 900 page", async () => {
    const [w, h] = await js("return [window.innerWidth, window.innerHeight]");
    return w === 1440 && h >= 850;
  });
  fs.mkdirSync(OUT, { recursive: true });
});

after(async () => {
  if (!session) return;
  try {
    await session.invoke("clear_library");
  } finally {
    await session.end();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

const skip = !haveCorpus && "no corpus in build/corpus";

test("the key hints name this platform's key, as its menus do", { skip }, async () => {
  await freshPage();
  assert.equal(await session.text(".palette-hint kbd"), "Ctrl K");
});

test("the map view's filter bar has no sort control, and its clusters take the theme's colours", { skip }, async () => {
  await freshPage();
  await session.showView("Map");
  assert.ok(await js("return !!document.querySelector('.map-view .filter-bar')"));
  assert.equal(await js("return document.querySelector('.map-view .sort-control')"), null);
  const bubble = await waitFor("a cluster bubble", () =>
    js(`const c = document.querySelector(".marker-cluster"); if (!c) return null;
        return { outer: getComputedStyle(c).backgroundColor, inner: getComputedStyle(c.firstElementChild).backgroundColor };`),
  );
  await pause(300);
  await shot("layout-map-filter-bar");
  // the accent #d99a45 behind the count, not the plug-in's green, yellow or orange
  assert.match(bubble.inner, /^rgba?\(217, 154, 69\b/, JSON.stringify(bubble));
  assert.match(bubble.outer, /^rgba\(217, 154, 69, 0\.\d+\)$/, JSON.stringify(bubble));
});

test("the lightbox fits its image to 92% x 88% of the window, the thumbnail shown first as the preview", { skip }, async () => {
  await freshPage();
  await session.openPhoto(SMALL);
  // Every image the lightbox draws, with where it drew it once it had loaded: the thumbnail
  // (480 px, smaller than the box) shows first, the preview replaces it.
  await js(`window.__drawn = [];
    const watch = () => {
      const i = document.querySelector(".lightbox-image");
      const drawnNow = i && i.complete && i.naturalWidth > 0 && getComputedStyle(i).visibility === "visible";
      if (drawnNow && !window.__drawn.some((d) => d.src === i.src)) {
        const r = i.getBoundingClientRect();
        window.__drawn.push({ src: i.src, w: i.naturalWidth, h: i.naturalHeight, left: r.left, top: r.top, width: r.width, height: r.height });
      }
      if (!window.__drawn.some((d) => d.src.startsWith("blob:"))) requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);`);
  await pressKeys("space");
  const drawn = await waitFor("the preview in the lightbox", async () => {
    const d = await js("return window.__drawn");
    return d.some((x) => x.src.startsWith("blob:")) ? d : null;
  });
  await pause(200);
  await shot("layout-lightbox");
  const [W, H] = await js("return [window.innerWidth, window.innerHeight]");
  for (const d of drawn) {
    const scale = Math.min((0.92 * W) / d.w, (0.88 * H) / d.h);
    const width = d.w * scale;
    const height = d.h * scale;
    const want = { width, height, left: (W - width) / 2, top: (H - height) / 2 };
    for (const [k, v] of Object.entries(want)) {
      assert.ok(Math.abs(d[k] - v) <= 1, `${d.src.slice(0, 16)}… (${d.w} x ${d.h}): ${k} ${d[k]} instead of ${v}`);
    }
  }
  await pressKeys("Escape");
});

test("with the inspector open at 1440 x 900 the selection tray fits and long values end in an ellipsis", { skip }, async () => {
  await freshPage();
  await pressKeys("ctrl+a");
  await session.openPhoto(LONG_LENS);
  await waitFor("the tray", () => js("return !!document.querySelector('.selection-tray.visible')"));
  await pause(300); // the inspector slides in
  await shot("layout-inspector-selection-tray");
  const tray = await js(`const t = document.querySelector(".selection-tray");
    return { scroll: t.scrollWidth, client: t.clientWidth };`);
  assert.ok(tray.scroll <= tray.client, `the tray scrolls: ${JSON.stringify(tray)}`);
  const trayRect = await rectOf(".selection-tray");
  assert.ok(inside(trayRect, await rectOf(".main-view-slot")), "the tray reaches beyond its view");
  const buttons = await js(`return [...document.querySelectorAll(".selection-tray button")].map((b) => {
      const r = b.getBoundingClientRect(); return { text: b.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });`);
  assert.equal(buttons.at(-1).text, "Export…");
  for (const b of buttons) assert.ok(inside(b, trayRect), `${b.text} is cut off by the tray`);

  for (const label of ["Lens", "Title"]) {
    const box = await js(`const i = document.querySelector('.inspector input[aria-label="' + arguments[0] + '"]');
        return { value: i.value, cut: i.scrollWidth > i.clientWidth, overflow: getComputedStyle(i).textOverflow };`, [label]);
    assert.deepEqual(box, { value: LONG_TEXT, cut: true, overflow: "ellipsis" }, label);
  }

  // the lens filter's chip
  await js(`const s = document.querySelector('select[aria-label="All lenses"]');
    s.value = arguments[0];
    s.dispatchEvent(new Event("change", { bubbles: true }));`, [LONG_TEXT]);
  const chip = await waitFor("the lens chip", () =>
    js(`const t = document.querySelector(".filter-chip-text"); if (!t) return null;
        return { cut: t.scrollWidth > t.clientWidth, overflow: getComputedStyle(t).textOverflow,
                 clear: t.parentElement.querySelector(".filter-chip-clear").getBoundingClientRect().width > 0 };`),
  );
  assert.deepEqual(chip, { cut: true, overflow: "ellipsis", clear: true });
});

test("at the smallest thumbnail size every tile shows its pin button whole", { skip }, async () => {
  await freshPage();
  await js(`const s = document.querySelector('input[aria-label="Thumbnail size"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(s, s.min);
    s.dispatchEvent(new Event("input", { bubbles: true }));`);
  await waitFor("100 px tiles", async () => Math.round((await rectOf(".photo-tile")).width) === 100);
  await pause(200);
  await shot("layout-smallest-tiles");
  const cut = await js(`return [...document.querySelectorAll(".photo-tile")].filter((t) => {
      const tile = t.getBoundingClientRect(); const pin = t.querySelector(".tile-pin").getBoundingClientRect();
      return pin.width === 0 || pin.left < tile.left || pin.right > tile.right - 1;
    }).map((t) => t.querySelector(".tile-name").textContent);`);
  assert.deepEqual(cut, []);
});

test("a photo without a capture time reads Unknown date in its date row", { skip }, async () => {
  await freshPage();
  await session.openPhoto(SMALL);
  const row = await js(`const r = document.querySelector(".date-row");
    const shown = r.querySelector(".date-empty");
    return { text: shown ? shown.textContent : null, visible: shown ? shown.getBoundingClientRect().width > 0 : false,
             input: getComputedStyle(r.querySelector("input")).opacity };`);
  assert.deepEqual(row, { text: "Unknown date", visible: true, input: "0" });
});

test("checkup captions have a dark backing over light thumbnails", { skip }, async () => {
  await freshPage();
  await session.showView("Checkup");
  await session.click(".checkup-group-head");
  const caption = await waitFor("a thumbnail caption", () =>
    js(`const c = document.querySelector(".checkup-thumb-name"); if (!c) return null;
        const s = getComputedStyle(c); return { image: s.backgroundImage, color: s.backgroundColor };`),
  );
  await pause(300);
  await shot("layout-checkup-captions");
  assert.ok(caption.image !== "none" || caption.color !== "rgba(0, 0, 0, 0)", JSON.stringify(caption));
});

test("a caption's box grows with its wrapped text, then scrolls", { skip }, async () => {
  const { photos } = await session.invoke("get_catalog");
  const id = photos.find((p) => p.filename === SMALL).id;
  const box = async (caption) => {
    await session.invoke("edit_photo_field", { photoId: id, field: "caption", value: caption });
    await freshPage();
    await session.openPhoto(SMALL);
    return js(`const t = document.querySelector('.inspector textarea[aria-label="Caption"]');
      const lineHeight = parseFloat(getComputedStyle(t).lineHeight);
      return { height: t.getBoundingClientRect().height, scroll: t.scrollHeight, client: t.clientHeight, lineHeight };`);
  };
  const sentence = "A long sentence about the harbour at dawn, the boats still tied up and the gulls loud over the water.";
  const short = await box(sentence);
  await shot("layout-caption-sentence");
  assert.ok(short.height > 2 * short.lineHeight, `a wrapped sentence in a box ${JSON.stringify(short)}`);
  assert.ok(short.scroll <= short.client + 1, `the sentence scrolls: ${JSON.stringify(short)}`);
  const long = await box(sentence.repeat(100));
  await shot("layout-caption-long");
  assert.ok(long.height >= 8 * long.lineHeight && long.height <= 12 * long.lineHeight, JSON.stringify(long));
  assert.ok(long.scroll > long.client, `a long caption does not scroll: ${JSON.stringify(long)}`);
  await session.invoke("edit_photo_field", { photoId: id, field: "caption", value: "" });
});

test("pinned names have a dark backing over light thumbnails", { skip }, async () => {
  await freshPage();
  const pin = await js(`return [...document.querySelectorAll(".photo-tile")]
      .find((t) => t.querySelector(".tile-name").textContent === arguments[0]).querySelector(".tile-pin")`, [SMALL]);
  await session.clickElement(pin);
  const name = await waitFor("a pinned name", () =>
    js(`const c = document.querySelector(".pinned-name"); if (!c) return null;
        const s = getComputedStyle(c); return { image: s.backgroundImage, color: s.backgroundColor };`),
  );
  await pause(300);
  await shot("layout-pinned-names");
  assert.ok(name.image !== "none" || name.color !== "rgba(0, 0, 0, 0)", JSON.stringify(name));
  await session.click(".pinned-unpin");
  await waitFor("the strip gone", async () => !(await js("return !!document.querySelector('.pinned-name')")));
});
