// Batches with failures in the real window: an export where two copies fail and a rename whose
// file is gone offer their failure lists from the toast, which stay until dismissed; the rename
// dialog flags names that cannot be used before anything is applied. Screenshots go to
// build/e2e/. The catalog is cleared again at the end.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { OUT, WORK, Session, focusAppWindow, pressKeys, typeText, waitFor, windowShot } from "./support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const sample = path.resolve(here, "../../build/corpus/jpeg/canon-eos-6d_ef35mm.jpg");
const haveCorpus = fs.existsSync(sample);
// The folder picker's test answer: where the copies go.
const picked = process.env.BRACKENFOLD_TEST_OPEN_DIALOG;
const source = path.join(WORK ?? "/tmp", "failing photos");
let session;
let windowId;

const js = (script, args) => session.execute(script, args);
const invoke = (cmd, args) => session.invoke(cmd, args);
const text = (css) => session.text(css);
const shot = (name) => windowShot(windowId, path.join(OUT, `failures-${name}.png`));

async function clickButton(label, scope = "body") {
  const button = await waitFor(`the ${label} button`, () =>
    js(
      `return [...document.querySelectorAll(arguments[0] + " button")]
         .find((b) => b.textContent === arguments[1] && !b.disabled) ?? null`,
      [scope, label],
    ),
  );
  await session.clickElement(button);
}

// Typed into the template field as a user types: the field's text selected, then replaced.
async function setTemplate(value) {
  await session.click('input[aria-label="File name template"]');
  await pressKeys("ctrl+a", "BackSpace");
  await typeText(value);
  await waitFor(`the template ${value}`, async () =>
    (await js(`return document.querySelector('input[aria-label="File name template"]').value`)) === value,
  );
}

const failureRows = () =>
  js(`return [...document.querySelectorAll(".failure-box .failure-row")].map((r) =>
        [r.querySelector(".failure-file").textContent, r.querySelector(".failure-reason").textContent])`);

const renameState = () =>
  js(`const box = document.querySelector('[role="dialog"]');
      const apply = [...box.querySelectorAll("button")].find((b) => b.textContent.startsWith("Rename"));
      return {
        problems: [...box.querySelectorAll(".rename-problem")].map((p) => p.textContent),
        applyDisabled: apply.disabled,
      };`);

before(async () => {
  if (!haveCorpus) return;
  for (const dir of [source, picked]) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
  }
  fs.copyFileSync(sample, path.join(source, "good.jpg"));
  fs.copyFileSync(sample, path.join(source, "gone.jpg"));
  // A file named like a photo that holds no image: ExifTool refuses to write its copy.
  fs.writeFileSync(path.join(source, "broken.jpg"), "not a photo at all\n".repeat(20));
  session = await Session.start();
  await waitFor("the library view", () => js("return !!document.querySelector('.top-bar .brand')"), 20000);
  windowId = await focusAppWindow();
});

after(async () => {
  if (!session) return;
  try {
    await invoke("clear_library");
  } finally {
    await session.end();
    fs.rmSync(source, { recursive: true, force: true });
    fs.rmSync(picked, { recursive: true, force: true });
  }
});

test("failed copies and renames are listed by name and reason until dismissed", { skip: !haveCorpus && "no corpus in build/corpus" }, async () => {
  const imported = await invoke("import_folder", { path: source });
  assert.equal(imported.imported, 3, JSON.stringify(imported));
  await session.reload();
  await waitFor("three tiles", async () => (await js("return document.querySelectorAll('.photo-tile').length")) === 3);
  // Gone from the disk after the import: its copy cannot be made.
  fs.rmSync(path.join(source, "gone.jpg"));

  await focusAppWindow();
  await pressKeys("ctrl+a");
  await waitFor("all selected", async () => (await text(".selection-tray-count")) === "3 selected");
  await clickButton("Export…", ".selection-tray");
  await clickButton("Choose destination & export…", '[role="dialog"]');
  await waitFor("the export toast", async () => (await text(".toast.visible .toast-message")) === "Exported 1 photo · 2 failed", 60000);
  assert.deepEqual(fs.readdirSync(picked), ["good.jpg"]);
  await clickButton("Show failures", ".toast");
  await waitFor("the failure list", () => js("return !!document.querySelector('.failure-box')"));
  assert.equal(await js("return !!document.querySelector('.toast.visible')"), false);
  assert.equal(await text(".failure-box .modal-title"), "2 photos couldn't be exported");
  const rows = await failureRows();
  assert.deepEqual(rows.map((r) => r[0]).sort(), ["broken.jpg", "gone.jpg"]);
  for (const [name, reason] of rows) {
    assert.ok(reason.length > 0, name);
    assert.ok(!reason.includes("\n"), `${name}: ${JSON.stringify(reason)}`);
    assert.ok(!reason.includes("/"), `${name} shows a folder: ${reason}`);
  }
  await shot("1-export");
  // It outlasts any toast.
  await new Promise((r) => setTimeout(r, 7000));
  assert.equal(await js("return !!document.querySelector('.failure-box')"), true);
  assert.equal(await js("return !!document.querySelector('.toast.visible')"), false);
  await clickButton("Dismiss", ".failure-box");
  await waitFor("the list dismissed", async () => !(await js("return !!document.querySelector('.failure-box')")));

  // Names that cannot be used are flagged before anything moves, and the button stays off.
  fs.writeFileSync(path.join(source, "taken_002.jpg"), "someone else's file");
  await clickButton("Rename…", ".selection-tray");
  await setTemplate("taken_{seq}");
  const taken = await waitFor("the taken name flagged", async () => {
    const s = await renameState();
    return s.problems.length > 0 ? s : null;
  });
  assert.deepEqual(taken, { problems: ['a file named "taken_002.jpg" already exists'], applyDisabled: true });
  await setTemplate("{orig}/{seq}");
  const slashed = await waitFor("the slashes flagged", async () => {
    const s = await renameState();
    return s.problems.length === 3 ? s : null;
  });
  assert.equal(slashed.applyDisabled, true);
  assert.ok(slashed.problems.every((p) => p === 'has a "/", which would make it a folder'), slashed.problems.join(" | "));
  await shot("2-rename-flagged");

  // A free name for every photo: the button comes on, and the photo whose file is gone fails.
  await setTemplate("trip_{seq}");
  await waitFor("the button on", async () => {
    const s = await renameState();
    return s.problems.length === 0 && !s.applyDisabled;
  });
  await clickButton("Rename 3 photos", '[role="dialog"]');
  await waitFor("the rename toast", async () =>
    (await text(".toast.visible .toast-message")) === "2 photos renamed · original names preserved · 1 failed",
  30000);
  await clickButton("Show failures", ".toast");
  await waitFor("the failure list", () => js("return !!document.querySelector('.failure-box')"));
  assert.equal(await text(".failure-box .modal-title"), "1 photo couldn't be renamed");
  const [renameRow] = await failureRows();
  assert.equal(renameRow[0], "gone.jpg");
  assert.ok(!renameRow[1].includes(source), renameRow[1]);
  await shot("3-rename-failed");
  await clickButton("Dismiss", ".failure-box");
});
