// A small W3C WebDriver client over fetch, plus helpers for the application window under
// Xvfb. Every request and every wait has a time-out.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
export const APP = process.env.E2E_APP;
export const WEBDRIVER = process.env.E2E_WEBDRIVER;
export const OUT = process.env.E2E_OUT;
export const WORK = process.env.E2E_WORK;

export async function wd(method, path, body, timeoutMs = 30000) {
  const response = await fetch(WEBDRIVER + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await response.json();
  if (!response.ok) {
    const v = json.value || {};
    throw new Error(`${method} ${path}: ${v.error}: ${v.message}`);
  }
  return json.value;
}

export class Session {
  static async start() {
    const value = await wd(
      "POST",
      "/session",
      {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary: APP, args: ["--automation"] } },
        },
      },
      60000,
    );
    return new Session(value.sessionId);
  }
  constructor(id) {
    this.id = id;
  }
  // Runs `script` (a function body) in the page; a returned promise is awaited.
  execute(script, args = []) {
    return wd("POST", `/session/${this.id}/execute/sync`, { script, args });
  }
  screenshot() {
    return wd("GET", `/session/${this.id}/screenshot`);
  }
  // A command through the page's bridge; its promise is awaited.
  invoke(cmd, args) {
    return this.execute("return window.__BRACKENFOLD_IPC__.invoke(arguments[0], arguments[1])", [cmd, args ?? {}]);
  }
  // Reloads the page and waits for the new document and its bridge: the old document answers
  // queries until the navigation takes it away, so waiting on what both pages show races.
  async reload() {
    await this.execute("window.__beforeReload = true; location.reload()");
    await waitFor("the reloaded page and its bridge", () =>
      this.execute("return !window.__beforeReload && document.readyState === 'complete' && !!window.__BRACKENFOLD_IPC__"),
    20000);
  }
  text(css) {
    return this.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", [css]);
  }
  // A real pointer click through the driver: the page sees mousedown, mouseup and click.
  async click(css) {
    await this.clickById(await findElement(this, css));
  }
  // an element that a script returned
  async clickElement(element) {
    if (!element || typeof element[ELEMENT_KEY] !== "string") {
      throw new Error(`the script's reply has no element reference: ${JSON.stringify(element)}`);
    }
    await this.clickById(element[ELEMENT_KEY]);
  }
  // Opens the photo whose tile is named `name` by a click on its image, and waits for the inspector.
  async openPhoto(name) {
    const tile = await waitFor(`the tile of ${name}`, () =>
      this.execute(
        `return [...document.querySelectorAll(".photo-tile")]
           .find((t) => t.querySelector(".tile-name").textContent === arguments[0])?.querySelector(".tile-image") ?? null`,
        [name],
      ),
    );
    await this.clickElement(tile);
    await waitFor(`${name} open`, async () => (await this.text(".detail-panel:not(.closed) .inspector-filename")) === name);
  }
  // Switches the top bar's view switch to `label` and waits for that view.
  async showView(label) {
    const button = await waitFor(`the ${label} button`, () =>
      this.execute(
        `return [...document.querySelectorAll(".view-switch-btn")].find((b) => b.textContent === arguments[0]) ?? null`,
        [label],
      ),
    );
    await this.clickElement(button);
    await waitFor(`the ${label} view`, () =>
      this.execute(`return document.querySelector(arguments[0]) !== null`, [`.${label.toLowerCase()}-view`]),
    );
  }
  async clickById(id) {
    await wd("POST", `/session/${this.id}/element/${id}/click`, {});
  }
  async end() {
    try {
      await wd("DELETE", `/session/${this.id}`, undefined, 15000);
    } catch {
      // The run script stops the driver and the application by process group anyway.
    }
  }
}

// The W3C key under which a driver returns an element reference.
const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// The reference of the first element matching `css`, waiting until there is one.
export async function findElement(session, css) {
  const found = await waitFor(`element ${css}`, () =>
    wd("POST", `/session/${session.id}/element`, { using: "css selector", value: css }),
  );
  if (!found || typeof found[ELEMENT_KEY] !== "string") {
    throw new Error(`element ${css}: the driver's reply has no element reference: ${JSON.stringify(found)}`);
  }
  return found[ELEMENT_KEY];
}

export async function waitFor(what, probe, timeoutMs = 15000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, stepMs));
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

export async function xdotool(...args) {
  const { stdout } = await run("xdotool", args, { timeout: 15000 });
  return stdout.trim();
}

// The application's visible top-level window, focused for key input (Xvfb has no window
// manager, so focus is set directly).
export async function focusAppWindow() {
  const id = await waitFor("the application window", async () => {
    const ids = (await xdotool("search", "--onlyvisible", "--name", "^Brackenfold$")).split("\n").filter(Boolean);
    return ids[0];
  });
  await xdotool("windowfocus", "--sync", id);
  return id;
}

export async function pressKeys(...keys) {
  for (const key of keys) await xdotool("key", "--clearmodifiers", key);
}

export async function typeText(text) {
  await xdotool("type", "--delay", "30", text);
}

export async function convert(...args) {
  await run("convert", args, { timeout: 15000 });
}

// WebDriver's own screenshot waits for a rendering update that an idle page under Xvfb may
// never make; the X server's copy of the window is taken instead.
export async function windowShot(windowId, file) {
  await run("import", ["-window", windowId, file], { timeout: 30000 });
}
