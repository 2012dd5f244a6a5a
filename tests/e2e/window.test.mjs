// The application driven through WebKitWebDriver: the page, the command bridge, menu events
// and keys, the thumbnail scheme's scope, a screenshot.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { OUT, Session, convert, focusAppWindow, pressKeys, waitFor, xdotool } from "./support.mjs";

const run = promisify(execFile);
let session;
const thumbnails = path.join(process.env.XDG_DATA_HOME, "com.harrowvale.app", "thumbnails");

before(async () => {
  session = await Session.start();
  await waitFor("the page and its bridge", () =>
    session.execute("return document.readyState === 'complete' && !!window.__BRACKENFOLD_IPC__"),
  );
});

after(async () => {
  if (session) await session.end();
});

const invoke = (cmd, args) =>
  session.execute(
    `return window.__BRACKENFOLD_IPC__.invoke(arguments[0], arguments[1]).then(
       (value) => ({ ok: true, value }),
       (error) => ({ ok: false, type: typeof error, error }))`,
    [cmd, args ?? {}],
  );

test("the page area is 1440 x 900 at start, the menu bar above it", async () => {
  const [width, height] = await waitFor("the first layout", () =>
    session.execute("return window.innerWidth > 0 ? [window.innerWidth, window.innerHeight] : null"),
  );
  assert.deepEqual([width, height], [1440, 900]);
});

test("the application's page is loaded from the embedded assets", async () => {
  const page = await session.execute(
    "return { href: location.href, title: document.title, root: !!document.getElementById('root') }",
  );
  assert.match(page.href, /^app:\/\/localhost\//);
  assert.equal(page.title, "Brackenfold");
  assert.ok(page.root);

  // Other origins are refused: the page stays, and no window opens.
  const stayed = await session.execute(`
    const opened = window.open("https://example.com/");
    location.href = "https://example.com/";
    return new Promise((r) => setTimeout(() => r({ href: location.href, opened: opened === null }), 500));`);
  assert.match(stayed.href, /^app:\/\/localhost\//);
  assert.ok(stayed.opened);
});

test("the page still reaches the backend after it reloads", async () => {
  // Replies are made in the context of the message they answer; one made elsewhere brought the
  // whole application down at the first reload.
  for (let round = 0; round < 3; round++) {
    await session.reload();
    const catalog = await invoke("get_catalog");
    assert.equal(catalog.ok, true);
  }
});

test("commands round-trip through the bridge and unknown names are rejected with a plain string", async () => {
  const catalog = await invoke("get_catalog");
  assert.deepEqual(catalog, { ok: true, value: { folders: [], photos: [] } });

  const unknown = await invoke("no_such_command");
  assert.deepEqual(unknown, { ok: false, type: "string", error: "Command no_such_command not found" });

  const badArgs = await invoke("set_library_sort", { key: 5 });
  assert.equal(badArgs.ok, false);
  assert.equal(badArgs.type, "string");
  assert.match(badArgs.error, /^invalid args `key` for command `set_library_sort`/);
});

test("shell services: version, the test answer of the open dialog, refused URL schemes", async () => {
  assert.deepEqual(await invoke("plugin:app|version"), { ok: true, value: "0.1.20" });
  const picked = await invoke("plugin:dialog|open", { options: { directory: true, multiple: false } });
  assert.deepEqual(picked, { ok: true, value: process.env.BRACKENFOLD_TEST_OPEN_DIALOG });
  const refused = await invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
  assert.equal(refused.ok, false);
  assert.equal(refused.type, "string");
  assert.equal(await invoke("plugin:nope|nothing").then((r) => r.error), "Command plugin:nope|nothing not found");
});

test("messages that do not carry the bridge's secret are refused", async () => {
  const replies = await session.execute(`
    const handler = window.webkit.messageHandlers.brackenfold;
    return Promise.all(["wrong\\nget_catalog\\n{}", "get_catalog", "", 5, { cmd: "get_catalog" }].map((m) => handler.postMessage(m)));`);
  assert.deepEqual(replies, ["ecommand refused", "ecommand refused", "ecommand refused", "ecommand refused", "ecommand refused"]);
});

test("shell services reply to their arguments as the commands do", async () => {
  const cases = [
    ["plugin:event|listen", {}, "invalid args `event` for command `listen`: command listen missing required key event"],
    ["plugin:event|listen", { event: 5, handler: 1 }, "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string"],
    ["plugin:event|listen", { event: "x" }, "invalid args `handler` for command `listen`: command listen missing required key handler"],
    ["plugin:event|listen", { event: "x", handler: "1" }, 'invalid args `handler` for command `listen`: invalid type: string "1", expected i64'],
    ["plugin:event|listen", { event: "x", handler: 1.5 }, "invalid args `handler` for command `listen`: invalid type: floating point `1.5`, expected i64"],
    ["plugin:event|listen", { event: "x", handler: 2 ** 63 }, "invalid args `handler` for command `listen`: invalid type: integer `9223372036854776000`, expected i64"],
    ["plugin:event|unlisten", { event: "x" }, "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId"],
    ["plugin:event|unlisten", { eventId: 1 }, "invalid args `event` for command `unlisten`: command unlisten missing required key event"],
    ["plugin:dialog|open", { options: 5 }, "invalid args `options` for command `open`: invalid type: integer `5`, expected a map"],
    ["plugin:dialog|save", { options: [] }, "invalid args `options` for command `save`: invalid type: sequence, expected a map"],
    ["plugin:opener|open_path", { with: "x" }, "invalid args `path` for command `open_path`: command open_path missing required key path"],
    ["plugin:opener|open_path", { path: "/x", with: 3 }, "invalid args `with` for command `open_path`: invalid type: integer `3`, expected a string"],
    ["plugin:opener|open_url", {}, "invalid args `url` for command `open_url`: command open_url missing required key url"],
  ];
  for (const [cmd, args, error] of cases) {
    assert.deepEqual(await invoke(cmd, args), { ok: false, type: "string", error }, `${cmd} ${JSON.stringify(args)}`);
  }
  const picked = process.env.BRACKENFOLD_TEST_OPEN_DIALOG;
  assert.deepEqual(await invoke("plugin:dialog|open", { options: { multiple: true } }), { ok: true, value: [picked] });
  assert.deepEqual(await invoke("plugin:dialog|open", { options: null }), { ok: true, value: picked });
  const id = await invoke("plugin:event|listen", { event: "e2e://nothing", handler: 1 });
  assert.equal(typeof id.value, "number");
  assert.deepEqual(await invoke("plugin:event|unlisten", { event: "e2e://nothing", eventId: id.value }), { ok: true, value: null });
});

test("menu accelerators reach the page as events, Ctrl+A reaches the page itself", async () => {
  await session.execute(`
    window.__e2e = { events: [], keys: [], ids: {} };
    document.addEventListener("keydown", (e) => { if (e.ctrlKey && e.key !== "Control") window.__e2e.keys.push(e.key); });
    const I = window.__BRACKENFOLD_IPC__;
    const names = ["menu://import-folder", "menu://rescan-library", "menu://open-settings"];
    return Promise.all(names.map((event) => {
      const handler = I.transformCallback((e) => window.__e2e.events.push(e));
      return I.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler })
        .then((id) => { window.__e2e.ids[event] = id; });
    }));`);
  await focusAppWindow();
  await pressKeys("ctrl+o", "ctrl+r", "ctrl+comma", "ctrl+a");

  const seen = await waitFor("three menu events and Ctrl+A", async () => {
    const state = await session.execute("return window.__e2e");
    return state.events.length >= 3 && state.keys.includes("a") ? state : null;
  });
  assert.deepEqual(
    seen.events.map((e) => [e.event, e.payload, e.id === seen.ids[e.event]]),
    [
      ["menu://import-folder", null, true],
      ["menu://rescan-library", null, true],
      ["menu://open-settings", null, true],
    ],
  );
  // The menu's own keys never reach the page; Ctrl+A is not taken by the menu.
  assert.deepEqual(seen.keys, ["a"]);

  // After unlisten, the event no longer arrives; the others still do.
  await session.execute(
    "return window.__BRACKENFOLD_IPC__.invoke('plugin:event|unlisten', { event: 'menu://import-folder', eventId: window.__e2e.ids['menu://import-folder'] })",
  );
  await pressKeys("ctrl+o", "ctrl+r");
  const later = await waitFor("the rescan event", async () => {
    const state = await session.execute("return window.__e2e.events.map((e) => e.event)");
    return state.length >= 4 ? state : null;
  });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual((await session.execute("return window.__e2e.events.map((e) => e.event)")).slice(3), [
    "menu://rescan-library",
  ]);
  assert.equal(later[3], "menu://rescan-library");
});

test("thumbnail URLs are served inside the thumbnails folder only", async () => {
  fs.mkdirSync(thumbnails, { recursive: true });
  const inside = path.join(thumbnails, "1-00112233445566aa.jpg");
  const outside = path.join(process.env.HOME, "outside.jpg");
  await convert("-size", "16x12", "xc:#2a2621", inside);
  fs.copyFileSync(inside, outside);
  const link = path.join(thumbnails, "2-00112233445566bb.jpg");
  fs.symlinkSync(outside, link);

  const load = (file) =>
    session.execute(
      `return new Promise((resolve) => {
         const img = new Image();
         img.onload = () => resolve(img.naturalWidth + "x" + img.naturalHeight);
         img.onerror = () => resolve("refused");
         img.src = window.__BRACKENFOLD_IPC__.convertFileSrc(arguments[0]);
       })`,
      [file],
    );
  assert.equal(await load(inside), "16x12");
  assert.equal(await load(outside), "refused");
  assert.equal(await load(link), "refused");
  assert.equal(await load(thumbnails + "/../../../outside.jpg"), "refused");
  assert.equal(await load(path.join(thumbnails, "missing.jpg")), "refused");
});

test("the window cannot be made smaller than 960 x 600", async () => {
  const id = await focusAppWindow();
  const inner = () => session.execute("return [window.innerWidth, window.innerHeight]");
  await xdotool("windowsize", "--sync", id, "400", "300");
  // Asked to shrink, the window keeps the page area at its minimum.
  const [width, height] = await waitFor("the page's size after the resize", async () => {
    await new Promise((r) => setTimeout(r, 200));
    return inner();
  });
  assert.ok(width >= 960 && height >= 600, `page area of ${width} x ${height}`);
  await xdotool("windowsize", "--sync", id, "1440", "900");
});

test("a photo drag starts from a held button and replies before any drop", async () => {
  const folder = path.join(process.env.HOME, "drag-shoot");
  fs.mkdirSync(folder, { recursive: true });
  await convert("-size", "60x40", "xc:#c03020", path.join(folder, "a.jpg"));
  const imported = await invoke("import_folder", { path: folder });
  assert.equal(imported.ok, true, JSON.stringify(imported));
  const catalog = await invoke("get_catalog");
  const id = catalog.value.photos[0].id;
  try {
    // With no button down over the window, there is no gesture to drag from.
    const refused = await invoke("start_photo_drag", { photoIds: [id], includeSidecars: false });
    assert.deepEqual(refused, { ok: false, type: "string", error: "no mouse button is held down over the window" });

    const win = await focusAppWindow();
    await xdotool("mousemove", "--window", win, "700", "450");
    await xdotool("mousedown", "1");
    try {
      // Replied while the button is still held: the drag is under way, nothing was dropped.
      assert.deepEqual(await invoke("start_photo_drag", { photoIds: [id, 404], includeSidecars: true }), {
        ok: true,
        value: null,
      });
    } finally {
      await xdotool("key", "Escape");
      await xdotool("mouseup", "1");
    }
    const page = await session.execute("return location.href");
    assert.match(page, /^app:\/\/localhost\//);
  } finally {
    await invoke("clear_library");
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// WebDriver's own screenshot waits for a rendering update that an idle page under Xvfb may
// never make; the X server's copy of the window is taken instead.
test("a screenshot of the window", async () => {
  const id = await focusAppWindow();
  fs.mkdirSync(OUT, { recursive: true });
  const file = path.join(OUT, "window.png");
  await run("import", ["-window", id, file], { timeout: 30000 });
  const { stdout } = await run("identify", ["-format", "%w %h", file], { timeout: 15000 });
  const [width, height] = stdout.split(" ").map(Number);
  assert.ok(width >= 960 && height >= 600, `window of ${stdout}`);
});
