// The tool dialogs as the user meets them, over the real store and a recorded fake of the shell.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore, getState, resetAppStore, setState } from "../../store/appStore";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { App } from "../../App";
import { Toast } from "../app/Toast";
import { KeywordSetPickerDialog } from "./KeywordSetPickerDialog";
import { BatchEditDialog } from "./BatchEditDialog";
import { RefApplyDialog } from "./RefApplyDialog";
import { RenameDialog } from "./RenameDialog";
import { TimestampShiftDialog } from "./TimestampShiftDialog";
import { GeotagDialog } from "./GeotagDialog";

let bridge: FakeBridge;
const photos = [
  photo(1, { filename: "IMG_1.jpg", make: "Canon", dateTaken: "2024:05:01 10:00:00", iso: 200, keywords: ["Beach"] }),
  photo(2, { filename: "IMG_2.jpg", make: "Canon", dateTaken: "2024:05:01 10:00:00" }),
  photo(3, { filename: "IMG_3.jpg", lens: "XF 23mm F2", aperture: 2, shutterSpeed: 0.004 }),
];

function renderTools() {
  return render(
    <>
      <RefApplyDialog />
      <KeywordSetPickerDialog />
      <RenameDialog />
      <TimestampShiftDialog />
      <GeotagDialog />
      <BatchEditDialog />
      <Toast />
    </>,
  );
}
const run = (fn: () => unknown) => act(async () => void (await fn()));
const dialog = () => screen.getByRole("dialog");
const button = (name: string | RegExp) => within(dialog()).getByRole("button", { name }) as HTMLButtonElement;
const rows = () => [...dialog().querySelectorAll(".tool-preview-row")].map((r) => r.textContent);

beforeEach(() => {
  resetAppStore();
  setState({ photos, selectedIds: new Set([1, 2]) });
  bridge = installFakeBridge().on("get_catalog", () => ({ folders: [], photos }));
});
afterEach(cleanup);

describe("every tool dialog", () => {
  const opens: [string, () => unknown][] = [
    ["Apply keyword set", () => getState().openKeywordSetPicker()],
    ["Batch edit 2 photos", () => getState().openBatchEditModal()],
    ["Apply from reference photo", () => getState().pickReferencePhoto(3)],
    ["Rename 2 photos", () => getState().openRenameModal()],
    ["Shift timestamps for 2 photos", () => getState().openTimestampShiftModal()],
    ["Geotag 2 photos from a GPX track", () => getState().openGeotagModal()],
  ];

  it("draws only hidden overlays while closed", () => {
    const { container } = renderTools();
    expect(container.querySelectorAll(".cmdk-overlay")).toHaveLength(6);
    expect(container.querySelectorAll(".cmdk-overlay:not([hidden])")).toHaveLength(0);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each(opens)("%s closes only through its own Cancel button", async (title, open) => {
    setState({ keywordSets: [{ id: 1, name: "Set", position: 0, items: [] }] });
    renderTools();
    await run(open);
    expect(screen.getByRole("heading", { name: title })).toBeTruthy();
    const overlay = dialog().parentElement!;
    fireEvent.click(overlay);
    fireEvent.keyDown(overlay, { key: "Escape" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.click(button("Cancel"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("keyword-set picker", () => {
  beforeEach(() => {
    setState({
      keywordSets: [
        { id: 1, name: "Travel", position: 0, items: [{ id: 1, keyword: "sea", position: 0 }, { id: 2, keyword: "Alps", position: 1 }] },
        { id: 2, name: "Empty", position: 1, items: [] },
      ],
      activeKeywordSetId: 2,
    });
  });

  it("starts from the active set; an empty set cannot be applied", async () => {
    renderTools();
    await run(() => getState().openKeywordSetPicker());
    expect(within(dialog()).getByText("Choose which set to apply to 2 photos")).toBeTruthy();
    expect(within(dialog()).getByText("sea · Alps")).toBeTruthy();
    expect(within(dialog()).getByText("No keywords yet")).toBeTruthy();
    const apply = button("Apply to 2 photos");
    expect(apply.disabled).toBe(true);
    expect(apply.title).toBe('"Empty" has no keywords yet');

    bridge.on("add_keywords_to_photos", () => ({ updated: 2, failed: 0 }));
    fireEvent.click(within(dialog()).getByRole("radio", { name: /Travel/ }));
    expect(apply.disabled).toBe(false);
    await run(() => fireEvent.click(apply));
    expect(bridge.callsOf("add_keywords_to_photos")[0].args).toEqual({ photoIds: [1, 2], keywords: ["sea", "Alps"] });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe('"Travel" applied to 2 photosUndo');
  });
});

describe("batch edit", () => {
  it("offers the default, shows the backend's rejection and stays open", async () => {
    setState({ defaultMetadata: { copyright: "© Ann", artist: null } });
    renderTools();
    await run(() => getState().openBatchEditModal());
    expect(within(dialog()).getByText("Writes to each photo's XMP sidecar — originals are never modified.")).toBeTruthy();
    const field = within(dialog()).getByRole("combobox", { name: "Field" }) as HTMLSelectElement;
    expect([...field.options].map((o) => o.text)).toEqual([
      "Lens",
      "Focal length",
      "Aperture",
      "Shutter",
      "ISO",
      "Copyright",
      "Artist / Creator",
      "Latitude",
      "Longitude",
      "Title",
      "Caption",
      "Rating",
      "Color label",
    ]);
    const value = within(dialog()).getByPlaceholderText("New value…") as HTMLInputElement;
    fireEvent.click(button('Use default: "© Ann"'));
    expect(value.value).toBe("© Ann");
    expect(within(dialog()).queryByRole("button", { name: /Use default/ })).toBeNull();
    fireEvent.change(field, { target: { value: "artist" } });
    expect(within(dialog()).queryByRole("button", { name: /Use default/ })).toBeNull();

    fireEvent.change(field, { target: { value: "iso" } });
    fireEvent.change(value, { target: { value: "abc" } });
    const reply = deferred<unknown>();
    bridge.on("batch_edit_field", () => reply.promise);
    fireEvent.click(button("Apply to 2 photos"));
    expect(button("Applying…").disabled).toBe(true);
    await run(() => reply.reject("invalid ISO: abc"));
    expect(within(dialog()).getByText("⚠ invalid ISO: abc")).toBeTruthy();
    expect(button("Apply to 2 photos").disabled).toBe(false);
    expect(bridge.callsOf("batch_edit_field")[0].args).toEqual({ photoIds: [1, 2], field: "iso", value: "abc" });
  });

  it("in direct mode the note says where the values go", async () => {
    setState({ writeMode: "direct" });
    renderTools();
    await run(() => getState().openBatchEditModal());
    expect(within(dialog()).queryByText(/XMP sidecar/)).toBeNull();
  });
});

describe("reference apply", () => {
  it("one row per group with the reference's values; no Keywords row without keywords", async () => {
    renderTools();
    await run(() => getState().startPickReference());
    expect(screen.queryByRole("dialog")).toBeNull(); // picking happens in the library
    await run(() => getState().pickReferencePhoto(3));
    expect(within(dialog()).getByText("Reference: IMG_3.jpg · Choose which fields to copy")).toBeTruthy();
    const boxes = within(dialog()).getAllByRole("checkbox") as HTMLInputElement[];
    const labels = boxes.map((b) => b.closest("label")!.querySelector(".tool-option-name")!.textContent);
    expect(labels).toEqual(["Date & Time", "Camera & Lens", "Exposure", "GPS & Location", "Copyright", "Title & Caption", "Rating & Label"]);
    expect(boxes.map((b) => b.checked)).toEqual([false, true, true, true, false, false, false]);
    expect(within(dialog()).getByText("XF 23mm F2 · —")).toBeTruthy();
    expect(within(dialog()).getByText("f/2 · 1/250s · —")).toBeTruthy();
    fireEvent.click(boxes[0]);
    expect(getState().refFlow.checkedGroups["Date & Time"]).toBe(true);
    expect(button("Apply to 2 photos")).toBeTruthy();

    await run(() => getState().pickReferencePhoto(1));
    expect(within(dialog()).getByText("Keywords")).toBeTruthy();
    expect(within(dialog()).getByText("Beach")).toBeTruthy();
  });
});

describe("rename", () => {
  it("previews, flags colliding names and keeps the button disabled until they differ", async () => {
    renderTools();
    await run(() => getState().openRenameModal());
    const input = within(dialog()).getByRole("textbox", { name: "File name template" }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: "{date}_{make}" } });
    expect(rows()).toEqual(["IMG_1.jpg→20240501_Canon.jpg", "IMG_2.jpg→20240501_Canon.jpg"]);
    expect(dialog().querySelectorAll(".tool-preview-row.conflict")).toHaveLength(2);
    expect(within(dialog()).getByText("⚠ Two or more names collide — add {seq} to keep results unique.")).toBeTruthy();
    expect(button("Rename 2 photos").disabled).toBe(true);

    // a chip goes in at the caret, replacing nothing
    input.setSelectionRange(6, 9);
    fireEvent.click(button("{seq}"));
    expect(input.value).toBe("{date}{seq}_{make}");
    expect(rows()).toEqual(["IMG_1.jpg→20240501001_Canon.jpg", "IMG_2.jpg→20240501002_Canon.jpg"]);
    expect(within(dialog()).queryByText(/names collide/)).toBeNull();
    // the names are checked against the disk before the button comes on
    await run(() => flush());

    const reply = deferred<unknown>();
    bridge.on("rename_photos", () => reply.promise);
    fireEvent.click(button("Rename 2 photos"));
    expect(button("Renaming…").disabled).toBe(true);
    expect(button("Cancel").disabled).toBe(true);
    expect(bridge.callsOf("rename_photos")[0].args).toEqual({
      renames: [
        { photoId: 1, newFilename: "20240501001_Canon.jpg" },
        { photoId: 2, newFilename: "20240501002_Canon.jpg" },
      ],
    });
    await run(() =>
      reply.resolve([
        { photoId: 1, ok: true, error: null },
        { photoId: 2, ok: true, error: null },
      ]),
    );
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("2 photos renamed · original names preservedUndo");
  });
});

describe("rename: names that can't be used", () => {
  const allFree = (a: Record<string, unknown> | undefined) =>
    (a!.renames as { photoId: number }[]).map((r) => ({ photoId: r.photoId, ok: true, error: null }));
  const template = () => within(dialog()).getByRole("textbox", { name: "File name template" });
  const problems = () => [...dialog().querySelectorAll(".rename-problem")].map((p) => p.textContent);

  it.each([
    ["a slash from the template", "{orig}/{seq}", 'has a "/", which would make it a folder'],
    ["300 characters", "x".repeat(300), "is 304 bytes long; a file name holds at most 255"],
    ["125 two-byte characters", "{seq}_" + "ø".repeat(125), "is 258 bytes long; a file name holds at most 255"],
  ])("%s: flagged before applying, with the button off", async (_, text, problem) => {
    bridge.on("check_rename_targets", allFree);
    renderTools();
    await run(() => getState().openRenameModal());
    fireEvent.change(template(), { target: { value: text } });
    await run(() => flush());
    expect(problems()).toEqual([problem, problem]);
    expect(dialog().querySelectorAll(".tool-preview-row.conflict")).toHaveLength(2);
    expect(within(dialog()).getByText("⚠ 2 names can't be used — change the template.")).toBeTruthy();
    expect(button("Rename 2 photos").disabled).toBe(true);
  });

  it("a name the backend finds taken on disk is flagged with its reason; a free one is not", async () => {
    bridge.on("check_rename_targets", (a) =>
      (a!.renames as { photoId: number; newFilename: string }[]).map((r) =>
        r.newFilename === "beach_001.jpg"
          ? { photoId: r.photoId, ok: false, error: 'a file named "beach_001.jpg" already exists' }
          : { photoId: r.photoId, ok: true, error: null },
      ),
    );
    renderTools();
    await run(() => getState().openRenameModal());
    fireEvent.change(template(), { target: { value: "beach_{seq}" } });
    expect(button("Rename 2 photos").disabled).toBe(true); // not yet checked
    await run(() => flush());
    expect(bridge.callsOf("check_rename_targets").at(-1)!.args).toEqual({
      renames: [
        { photoId: 1, newFilename: "beach_001.jpg" },
        { photoId: 2, newFilename: "beach_002.jpg" },
      ],
    });
    expect(problems()).toEqual(['a file named "beach_001.jpg" already exists']);
    expect(within(dialog()).getByText("⚠ 1 name can't be used — change the template.")).toBeTruthy();
    expect(button("Rename 2 photos").disabled).toBe(true);

    fireEvent.change(template(), { target: { value: "sea_{seq}" } });
    await run(() => flush());
    expect(problems()).toEqual([]);
    expect(button("Rename 2 photos").disabled).toBe(false);
    expect(bridge.callsOf("rename_photos")).toEqual([]);
  });

  it("a late answer for names no longer shown is dropped", async () => {
    const first = deferred<unknown>();
    const answers = [first.promise];
    bridge.on("check_rename_targets", (a) => answers.shift() ?? allFree(a));
    renderTools();
    await run(() => getState().openRenameModal());
    fireEvent.change(template(), { target: { value: "sea_{seq}" } });
    await run(() => flush());
    expect(button("Rename 2 photos").disabled).toBe(false);
    await run(() => first.resolve([{ photoId: 1, ok: false, error: "stale" }]));
    expect(problems()).toEqual([]);
    expect(button("Rename 2 photos").disabled).toBe(false);
  });
});

describe("timestamp shift", () => {
  it("counts the photos with a date, previews the shift and refuses a zero shift", async () => {
    setState({ selectedIds: new Set([1, 3]) });
    renderTools();
    await run(() => getState().openTimestampShiftModal());
    expect(dialog().querySelector(".tool-status")!.textContent).toBe(
      "1 of 2 photos has a date to shift — the rest have no date taken and will be skipped.",
    );
    const shift = button("Shift 2 photos");
    expect(shift.disabled).toBe(true);
    expect(button("← Shift back").getAttribute("aria-pressed")).toBe("true");

    // a box keeps what it shows: text that is no whole number is refused
    fireEvent.change(within(dialog()).getByLabelText("Hours"), { target: { value: "2.5" } });
    expect((within(dialog()).getByLabelText("Hours") as HTMLInputElement).value).toBe("0");
    fireEvent.change(within(dialog()).getByLabelText("Hours"), { target: { value: "2" } });
    fireEvent.change(within(dialog()).getByLabelText("Minutes"), { target: { value: "3" } });
    expect((within(dialog()).getByLabelText("Hours") as HTMLInputElement).value).toBe("2");
    // both sides in the one form the inspector shows
    expect(rows()).toEqual(["2024-05-01 10:00:00→2024-05-01 07:57:00", "Unknown date→— no date —"]);
    fireEvent.click(button("Shift forward →"));
    expect(rows()[0]).toBe("2024-05-01 10:00:00→2024-05-01 12:03:00");
    expect(shift.disabled).toBe(false);

    setState({ selectedIds: new Set([1]) });
    await run(() => getState().openTimestampShiftModal());
    expect(dialog().querySelector(".tool-status")!.textContent).toBe("1 of 1 photo has a date to shift.");
  });

  // Capture times hold four-digit years; the backend refuses a shift past them, and so does the dialog.
  it.each([
    { direction: "Shift forward →", days: "3000000", row: "2024-05-01 10:00:00→—", refused: true },
    { direction: "← Shift back", days: "740000", row: "2024-05-01 10:00:00→—", refused: true },
    { direction: "Shift forward →", days: "2900000", row: "2024-05-01 10:00:00→9964-04-06 10:00:00", refused: false },
    // seven digits: the most a box takes
    { direction: "Shift forward →", days: "9999999", row: "2024-05-01 10:00:00→—", refused: true },
  ])("$direction by $days days: refused $refused", async ({ direction, days, row, refused }) => {
    setState({ selectedIds: new Set([1, 3]) });
    renderTools();
    await run(() => getState().openTimestampShiftModal());
    fireEvent.click(button(direction));
    fireEvent.change(within(dialog()).getByLabelText("Days"), { target: { value: days } });
    expect(rows()[0]).toBe(row);
    expect(rows()[1]).toBe("Unknown date→— no date —");
    const warning = dialog().querySelector(".tool-warning");
    expect(warning?.textContent ?? null).toBe(
      refused ? "⚠ This shift takes 1 photo outside the years 0000 to 9999, which capture times can't hold — choose a smaller shift." : null,
    );
    expect(button("Shift 2 photos").disabled).toBe(refused);
  });

  it.each([
    { typed: "-5", shown: "0", row: "2024-05-01 10:00:00→2024-05-01 10:00:00" },
    { typed: "1e3", shown: "0", row: "2024-05-01 10:00:00→2024-05-01 10:00:00" },
    { typed: "12345678", shown: "0", row: "2024-05-01 10:00:00→2024-05-01 10:00:00" },
    { typed: "1234567", shown: "1234567", row: "2024-05-01 10:00:00→—" },
    { typed: "-", shown: "0", row: "2024-05-01 10:00:00→2024-05-01 10:00:00" },
  ])("Days typed as $typed shows $shown and the preview follows", async ({ typed, shown, row }) => {
    setState({ selectedIds: new Set([1, 3]) });
    renderTools();
    await run(() => getState().openTimestampShiftModal());
    fireEvent.click(button("← Shift back"));
    const days = within(dialog()).getByLabelText("Days") as HTMLInputElement;
    fireEvent.change(days, { target: { value: typed } });
    expect(days.value).toBe(shown);
    expect(rows()[0]).toBe(row);
  });
});

describe("geotag", () => {
  const status = () => dialog().querySelector(".tool-status")!.textContent;

  it("walks from choosing a track through the suggestion to the matched count", async () => {
    setState({ selectedIds: new Set([1, 2, 3]) });
    const preview = deferred<unknown>();
    bridge
      .on("plugin:dialog|open", () => "/tracks/ride.gpx")
      .on("preview_geotag_from_gpx", () => preview.promise)
      .on("suggest_gpx_offset", () => ({ offsetSeconds: -5430, sampleSize: 2 }));
    renderTools();
    await run(() => getState().openGeotagModal());
    expect(status()).toBe("Choose a GPX track file to match photo timestamps against.");
    expect(button("Geotag 0 photos").disabled).toBe(true);

    fireEvent.click(button("Choose GPX file…"));
    await act(() => flush());
    expect(status()).toBe("Matching against the track…");
    expect(button("Track: ride.gpx — choose a different file…")).toBeTruthy();
    expect(within(dialog()).getByText("Detected: camera clock 1h 31m behind the track — matched 2 of 3 photos.")).toBeTruthy();

    await run(() =>
      preview.resolve([
        { photoId: 1, filename: "IMG_1.jpg", lat: 45.123456, lon: 6.5 },
        { photoId: 2, filename: "IMG_2.jpg", lat: -33.8688, lon: 170 },
        { photoId: 3, filename: "IMG_3.jpg", lat: null, lon: null },
      ]),
    );
    expect(status()).toBe(
      "2 of 3 photos matched the track — the rest have no date, or fall outside the track's recorded time.",
    );
    expect(rows()).toEqual(["IMG_1.jpg→45.1235, 6.5000", "IMG_2.jpg→-33.8688, 170.0000", "IMG_3.jpg→no match"]);
    expect(button("Geotag 2 photos").disabled).toBe(false);

    // a new preview: the button waits for it
    const again = deferred<unknown>();
    bridge.on("preview_geotag_from_gpx", () => again.promise);
    fireEvent.change(within(dialog()).getByLabelText("Hours"), { target: { value: "3" } });
    await act(() => flush());
    expect(status()).toBe("Matching against the track…");
    expect(button("Geotag 2 photos").disabled).toBe(true);
    await run(() => again.resolve([{ photoId: 1, filename: "IMG_1.jpg", lat: 1, lon: 2 }]));
    expect(button("Geotag 1 photo").disabled).toBe(false);

    bridge.on("preview_geotag_from_gpx", () => {
      throw "not a GPX file";
    });
    await run(() => fireEvent.click(button("Use this")));
    expect(button("Camera clock behind").getAttribute("aria-pressed")).toBe("true");
    expect((within(dialog()).getByLabelText("Hours") as HTMLInputElement).value).toBe("1");
    expect((within(dialog()).getByLabelText("Minutes") as HTMLInputElement).value).toBe("31");
    expect(status()).toBe("Couldn't read that track: not a GPX file");
    expect(button("Geotag 0 photos").disabled).toBe(true);

    fireEvent.change(within(dialog()).getByLabelText("Match within (min)"), { target: { value: "2.5" } });
    await act(() => flush());
    expect(bridge.callsOf("preview_geotag_from_gpx").at(-1)!.args).toMatchObject({ timeOffsetSeconds: -5460, maxGapSeconds: 150 });
    expect(appStore.getState().geotagFlow.maxGapMinutes).toBe(2.5);
  });
});

describe("in the App root", () => {
  it("the selection tray's tool buttons open the dialogs", async () => {
    bridge.on("get_catalog", () => ({ folders: [], photos }));
    render(<App />);
    await act(() => flush());
    setState({ selectedIds: new Set([1, 2, 3]) });
    await act(() => flush());
    for (const [tray, title] of [
      ["Rename…", "Rename 3 photos"],
      ["Shift timestamps…", "Shift timestamps for 3 photos"],
      ["Geotag from GPX…", "Geotag 3 photos from a GPX track"],
      ["Batch edit fields", "Batch edit 3 photos"],
    ]) {
      fireEvent.click(screen.getByRole("button", { name: tray }));
      expect(screen.getByRole("heading", { name: title })).toBeTruthy();
      fireEvent.click(button("Cancel"));
    }
    fireEvent.click(screen.getByRole("button", { name: "Copy from reference…" }));
    expect(getState().refFlow.picking).toBe(true);
  });
});
