// The checkup's one-click fix and its Undo in the real window: the fix takes the changed photos
// from its reply (the catalog is not read again), and the Undo is one batch with a progress
// display that leaves every photo marked unsaved exactly as it was before the fix. The
// catalog is cleared again at the end.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { OUT, WORK, Session, focusAppWindow, waitFor, windowShot } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const corpusJpegs = path.resolve(here, "../../build/corpus/jpeg");
const haveCorpus = fs.existsSync(corpusJpegs);
const folder = path.join(WORK, "checkup-shoot");
const COPIES = 4;
let session;
let windowId;

const js = (script, args) => session.execute(script, args);

before(async () => {
  if (!haveCorpus) return;
  fs.mkdirSync(folder, { recursive: true });
  for (const name of fs.readdirSync(corpusJpegs)) {
    if (!name.endsWith(".jpg")) continue;
    for (let i = 0; i < COPIES; i++) fs.copyFileSync(path.join(corpusJpegs, name), path.join(folder, `${i}-${name}`));
  }
  session = await Session.start();
  await waitFor("the page and its bridge", () => js("return document.readyState === 'complete' && !!window.__BRACKENFOLD_IPC__"), 20000);
  await session.invoke("import_folder", { path: folder });
  await session.invoke("set_default_metadata", { copyright: "© Ann Example", artist: null });
  windowId = await focusAppWindow();
  fs.mkdirSync(OUT, { recursive: true });
});

after(async () => {
  if (!session) return;
  try {
    await session.invoke("clear_library");
    await session.invoke("set_default_metadata", { copyright: null, artist: null });
  } finally {
    await session.end();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test("a checkup fix and its Undo over many photos: one batch each, unsaved marks as they were", { skip: !haveCorpus && "no corpus in build/corpus" }, async () => {
  // One photo without a copyright carries an unsaved edit of its own before the fix.
  const { photos } = await session.invoke("get_catalog");
  const lacking = photos.filter((p) => !p.copyright);
  assert.ok(lacking.length > 8, `only ${lacking.length} photos lack a copyright`);
  const edited = lacking[0];
  await session.invoke("edit_photo_field", { photoId: edited.id, field: "title", value: "Edited before the fix" });
  await session.reload();
  await waitFor("the grid", async () => (await js("return document.querySelectorAll('.photo-tile').length")) > 0, 20000);

  // The replies of edits and catalog reads that the page takes in (the bridge hands each
  // reply's text to JSON.parse), and every text of the batch pill.
  await js(`window.__sent = [];
    const parse = JSON.parse;
    JSON.parse = function (text, reviver) {
      if (typeof text === "string") {
        if (text.startsWith('{"updated"')) window.__sent.push("counts");
        else if (text.startsWith('{"folders"')) window.__sent.push("catalog");
        else if (text.startsWith('{"id"') && text.includes('"filename"')) window.__sent.push("photo");
      }
      return parse(text, reviver);
    };
    window.__pill = [];
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          const p = n.nodeType === 1 ? (n.matches(".batch-pill") ? n : n.querySelector(".batch-pill")) : null;
          if (p) window.__pill.push(p.textContent);
        }
      }
    }).observe(document.body, { subtree: true, childList: true });`);
  await session.showView("Checkup");
  const label = `Apply my copyright to all ${lacking.length}`;
  const fix = await waitFor(`the button "${label}"`, () =>
    js("return [...document.querySelectorAll('.checkup-fix')].find((b) => b.textContent === arguments[0]) ?? null", [label]),
  );
  await session.clickElement(fix);
  await waitFor("the result toast", async () =>
    (await session.text(".toast.visible .toast-message")) === `Applied default copyright to ${lacking.length} photos`);
  assert.deepEqual(await js("return window.__sent"), ["counts"]);
  assert.equal(await session.text(".save-pill span:nth-child(2)"), `${lacking.length} unsaved`);

  await session.click(".toast.visible .toast-undo");
  await waitFor("the undo's end", async () =>
    (await js("return window.__sent.length")) === 2 && (await js("return !document.querySelector('.batch-pill')")));
  await windowShot(windowId, path.join(OUT, "checkup-after-undo.png"));
  assert.deepEqual(await js("return window.__sent"), ["counts", "counts"]);
  const pill = await js("return window.__pill");
  assert.ok(pill.length > 0 && pill[0].startsWith("Undoing "), JSON.stringify(pill));

  // The catalog and the page agree: copyrights gone again, only the edited photo unsaved.
  const back = (await session.invoke("get_catalog")).photos;
  const byId = new Map(back.map((p) => [p.id, p]));
  for (const p of lacking) assert.equal(byId.get(p.id).copyright, null, p.filename);
  assert.deepEqual(back.filter((p) => p.dirty).map((p) => p.filename), [edited.filename]);
  assert.equal(await session.text(".save-pill span:nth-child(2)"), "1 unsaved");
  assert.ok(await js("return !!document.querySelector('.checkup-fix')"), "the fix is offered again");
});
