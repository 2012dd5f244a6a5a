// A save of many photos in the real window: while it runs the page keeps answering script calls
// (the window paints and takes input), the saving state and the progress pill show, and the
// save ends with every photo saved into its sidecar. The catalog is cleared again at the end.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { execFile } from "node:child_process";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { Session, WORK, findElement, waitFor, wd } from "./support.mjs";

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const sample = path.resolve(here, "../../build/corpus/jpeg/canon-eos-6d_ef35mm.jpg");
const haveCorpus = fs.existsSync(sample);
const folder = path.join(WORK ?? "/tmp", "saving photos");
const COUNT = 100;
let session;

const js = (script, args) => session.execute(script, args);
const invoke = (cmd, args) =>
  js("return window.__BRACKENFOLD_IPC__.invoke(arguments[0], arguments[1])", [cmd, args ?? {}]);

before(async () => {
  if (!haveCorpus) return;
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  for (let i = 0; i < COUNT; i++) fs.copyFileSync(sample, path.join(folder, `p${String(i).padStart(3, "0")}.jpg`));
  session = await Session.start();
  await waitFor("the library view", () => js("return !!document.querySelector('.top-bar .brand')"), 20000);
});

after(async () => {
  if (!session) return;
  try {
    await invoke("clear_library");
  } finally {
    await session.end();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test("the page answers at every poll while 100 photos are saved", { skip: !haveCorpus && "no corpus in build/corpus" }, async () => {
  const imported = await invoke("import_folder", { path: folder });
  assert.equal(imported.imported, COUNT);
  const ids = (await invoke("get_catalog")).photos.map((p) => p.id);
  await invoke("batch_edit_field", { photoIds: ids, field: "artist", value: "Ann Example" });
  await invoke("set_photo_keywords", { photoId: ids[0], keywords: ["dog", "beach"] });
  // The page loads the edited catalog and offers to save it.
  await session.reload();
  await waitFor("the save pill", async () =>
    (await js("const p = document.querySelector('.save-pill'); return p ? p.textContent : ''")).includes(`${COUNT} unsaved`),
  20000);

  const button = await findElement(session, ".save-pill .pill-btn-save");
  await wd("POST", `/session/${session.id}/element/${button}/click`, {});

  const polls = [];
  const seen = new Set();
  const end = Date.now() + 120000;
  let toast = null;
  while (!toast && Date.now() < end) {
    const started = Date.now();
    const state = await js(`const q = (css) => { const e = document.querySelector(css); return e ? e.textContent : null; };
      return { save: q(".save-pill .pill-btn-save"), progress: q(".batch-pill"), toast: q(".toast.visible .toast-message") };`);
    polls.push({ ms: Date.now() - started, ...state });
    if (state.save) seen.add(state.save);
    if (state.progress) seen.add(state.progress);
    if (state.toast && state.toast.startsWith("Saved")) toast = state.toast;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(toast, `Saved ${COUNT} photos`);
  const slow = polls.filter((p) => p.ms >= 200);
  assert.deepEqual(slow, [], `${polls.length} polls`);
  assert.ok(seen.has("Saving…"), `the saving state never showed: ${[...seen].join(" | ")}`);
  assert.ok([...seen].some((t) => /^Saving \d+\/100…$/.test(t)), `no progress: ${[...seen].join(" | ")}`);

  // The same result as a save always had: every photo clean, its sidecar holding the edits.
  const photos = (await invoke("get_catalog")).photos;
  assert.equal(photos.filter((p) => p.dirty).length, 0);
  const { stdout } = await run("exiftool", ["-j", "-Artist", "-Subject", "-ext", "xmp", folder], { timeout: 60000 });
  const sidecars = JSON.parse(stdout);
  assert.equal(sidecars.length, COUNT);
  for (const s of sidecars) assert.equal(s.Artist, "Ann Example", s.SourceFile);
  const first = sidecars.find((s) => s.SourceFile.endsWith("p000.xmp"));
  assert.deepEqual([first.Subject].flat().sort(), ["beach", "dog"]);
});
