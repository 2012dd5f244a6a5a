// The update check against a stand-in manifest server on 127.0.0.1, and the settings dialog
// against a recorded fake of the shell's command call.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, resetAppStore } from "../../store/appStore";
import { flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { ConfirmDialog } from "../app/ConfirmDialog";
import { SettingsDialog } from "./SettingsDialog";
import { fetchLatestVersion, isNewerVersion } from "./updateCheck";

const manifest = vi.hoisted(() => ({ url: "", status: 200, body: "" }));
vi.mock("../../config", async (original) => ({
  ...(await original<typeof import("../../config")>()),
  get VERSION_MANIFEST_URL() {
    return manifest.url;
  },
}));

// Node's HTTP server, typed here: the interface project carries no Node types.
interface Reply {
  writeHead(status: number, headers: Record<string, string>): void;
  end(body: string): void;
}
interface Server {
  listen(port: number, host: string, done: () => void): void;
  close(done: () => void): void;
  address(): { port: number };
}
type Http = { createServer(handler: (req: { url?: string }, res: Reply) => void): Server };

let server: Server;
const requests: { url?: string }[] = [];
beforeAll(async () => {
  const nodeHttp: string = "node:http";
  const http = (await import(/* @vite-ignore */ nodeHttp)) as Http;
  server = http.createServer((req, res) => {
    requests.push({ url: req.url });
    res.writeHead(manifest.status, { "content-type": "application/json" });
    res.end(manifest.body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  manifest.url = `http://127.0.0.1:${server.address().port}/version.json`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

let bridge: FakeBridge;

async function settle() {
  await act(async () => {
    await flush(20);
  });
}

beforeEach(() => {
  resetAppStore();
  requests.length = 0;
  manifest.status = 200;
  manifest.body = JSON.stringify({ version: "0.1.21", downloadUrl: "https://example.test/download" });
  bridge = installFakeBridge()
    .on("plugin:app|version", () => "0.1.20")
    .on("plugin:opener|open_url", () => null);
});
afterEach(cleanup);

describe("isNewerVersion", () => {
  it.each([
    ["0.1.21", "0.1.20", true],
    ["0.2", "0.1.20", true],
    ["1.0.0.1", "1.0", true],
    ["0.10.0", "0.9.9", true],
    ["0.1.20", "0.1.20", false],
    ["1.0", "1", false],
    ["0.1.20-beta", "0.1.20", false],
    ["0.1.19", "0.1.20", false],
    ["x.2", "0.1", false],
    ["1.x", "1.0", false],
    ["2.0", "1.x", true],
  ])("%s against %s", (remote, local, newer) => {
    expect(isNewerVersion(remote, local)).toBe(newer);
  });
});

describe("fetchLatestVersion", () => {
  it("gives the manifest only when it names a newer version", async () => {
    expect(await fetchLatestVersion(manifest.url)).toEqual({ version: "0.1.21", downloadUrl: "https://example.test/download" });
    manifest.body = JSON.stringify({ version: "0.1.20", downloadUrl: "x" });
    expect(await fetchLatestVersion(manifest.url)).toBeNull();
    expect(requests.map((r) => r.url)).toEqual(["/version.json", "/version.json"]);
  });

  it.each([
    { status: 404, body: "nope", error: "version check failed: HTTP 404" },
    { status: 200, body: "<html>", error: /JSON/ },
  ])("fails for status $status with body $body", async ({ status, body, error }) => {
    manifest.status = status;
    manifest.body = body;
    const e = await fetchLatestVersion(manifest.url).then(
      () => "resolved",
      (x: unknown) => (typeof x === "string" ? x : (x as Error).message),
    );
    expect(e).toMatch(error);
  });
});

describe("checkForUpdates", () => {
  it.each([
    { report: true, status: 404, toast: "Couldn't check for updates: version check failed: HTTP 404" },
    { report: false, status: 404, toast: null },
    { report: true, version: "0.1.20", toast: "You're up to date." },
    { report: false, version: "0.1.20", toast: null },
  ])("report $report, status $status, version $version", async ({ report, status = 200, version = "0.1.21", toast }) => {
    manifest.status = status;
    manifest.body = JSON.stringify({ version, downloadUrl: "x" });
    await appStore.getState().checkForUpdates(report);
    const s = appStore.getState();
    expect(s.toast.visible ? s.toast.message : null).toBe(toast);
    expect(s.confirmDialog).toBeNull();
  });

  it("a newer version found silently asks to open the download page, without a toast", async () => {
    render(<ConfirmDialog />);
    await act(() => appStore.getState().checkForUpdates(false));
    expect(appStore.getState().toast.visible).toBe(false);
    expect(screen.getByText("Update available: v0.1.21")).toBeTruthy();
    expect(
      screen.getByText(
        "A newer version of Brackenfold is ready. This opens the download page — quit Brackenfold, then drag the new version over the old one, same as a first install.",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByText("Download update"));
    await settle();
    expect(bridge.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([{ url: "https://example.test/download" }]);
  });
});

describe("SettingsDialog", () => {
  function openDialog() {
    appStore.setState({ settingsOpen: true });
    return render(<SettingsDialog />);
  }
  const radio = (label: RegExp) => screen.getByLabelText(label) as HTMLInputElement;

  it("switches the write mode, and puts the previous choice back when the backend refuses", async () => {
    bridge.on("set_write_mode", () => null);
    openDialog();
    fireEvent.click(radio(/Write directly into the original file/));
    await settle();
    expect(bridge.callsOf("set_write_mode")[0].args).toEqual({ mode: "direct" });
    expect(radio(/Write directly/).checked).toBe(true);

    bridge.on("set_write_mode", () => {
      throw "database is locked";
    });
    fireEvent.click(radio(/XMP sidecar files \(default\)/));
    await settle();
    expect(radio(/XMP sidecar files/).checked).toBe(false);
    expect(radio(/Write directly/).checked).toBe(true);
    expect(appStore.getState().toast.message).toBe("Couldn't change write mode: database is locked");
  });

  it("saves both defaults when either input loses focus, empty ones as absent", async () => {
    bridge.on("set_default_metadata", () => null);
    appStore.setState({ defaultMetadata: { copyright: "© Ann", artist: "Ann" } });
    openDialog();
    const copyright = screen.getByPlaceholderText("© 2026 Your Name") as HTMLInputElement;
    const artist = screen.getByPlaceholderText("Your Name") as HTMLInputElement;
    expect([copyright.value, artist.value]).toEqual(["© Ann", "Ann"]);
    fireEvent.change(copyright, { target: { value: "" } });
    fireEvent.change(artist, { target: { value: "" } });
    fireEvent.blur(artist);
    await settle();
    expect(bridge.callsOf("set_default_metadata").map((c) => c.args)).toEqual([{ copyright: null, artist: null }]);
  });

  it("shows the stored defaults again when saving them fails", async () => {
    bridge.on("set_default_metadata", () => {
      throw "disk full";
    });
    appStore.setState({ defaultMetadata: { copyright: "© Ann", artist: null } });
    openDialog();
    const copyright = screen.getByPlaceholderText("© 2026 Your Name") as HTMLInputElement;
    fireEvent.change(copyright, { target: { value: "© Bob" } });
    fireEvent.blur(copyright);
    await settle();
    expect(copyright.value).toBe("© Ann");
    expect(appStore.getState().toast.message).toBe("Couldn't save defaults: disk full");
  });

  it("lists the open-with applications and removes one", async () => {
    bridge.on("remove_open_with_app", () => [{ name: "GIMP", path: "/usr/share/applications/gimp.desktop" }]);
    appStore.setState({
      openWithApps: [
        { name: "darktable", path: "/usr/share/applications/darktable.desktop" },
        { name: "GIMP", path: "/usr/share/applications/gimp.desktop" },
      ],
    });
    openDialog();
    fireEvent.click(screen.getByText("Applications"));
    fireEvent.click(screen.getByTitle("Remove darktable from this list"));
    await settle();
    expect(bridge.callsOf("remove_open_with_app")[0].args).toEqual({ appPath: "/usr/share/applications/darktable.desktop" });
    expect(screen.queryByText("darktable")).toBeNull();
  });

  it("clears the library only after the inline confirmation, and not with no photos", async () => {
    bridge.on("clear_library", () => null);
    openDialog();
    fireEvent.click(screen.getByText("Library"));
    expect((screen.getByText("Clear library…") as HTMLButtonElement).disabled).toBe(true);

    act(() => appStore.setState({ photos: [photo(1)] }));
    expect(screen.getByText(/^1 photo currently indexed\./)).toBeTruthy();
    fireEvent.click(screen.getByText("Clear library…"));
    expect(screen.getByText("Remove all 1 photos and folders from the catalog index?")).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    expect(bridge.callsOf("clear_library")).toEqual([]);

    fireEvent.click(screen.getByText("Clear library…"));
    fireEvent.click(screen.getByText("Yes, clear library"));
    await settle();
    expect(bridge.callsOf("clear_library")).toHaveLength(1);
    expect(appStore.getState().settingsOpen).toBe(false);
    expect(appStore.getState().photos).toEqual([]);
  });

  it("the inline confirmation names the photos with unsaved edits", () => {
    appStore.setState({ photos: [photo(1, { dirty: true }), photo(2), photo(3, { dirty: true })] });
    openDialog();
    fireEvent.click(screen.getByText("Library"));
    fireEvent.click(screen.getByText("Clear library…"));
    expect(
      screen.getByText(
        "Remove all 3 photos and folders from the catalog index? 2 of them have unsaved edits that will be lost.",
      ),
    ).toBeTruthy();
  });

  it("keeps the chosen tab after closing and closes only through Close", () => {
    openDialog();
    fireEvent.click(screen.getByText("Applications"));
    fireEvent.click(document.querySelector(".modal-overlay")!);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(appStore.getState().settingsOpen).toBe(true);
    fireEvent.click(screen.getByText("Close"));
    expect(appStore.getState().settingsOpen).toBe(false);
    act(() => appStore.getState().openSettings());
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Applications");
  });
});
