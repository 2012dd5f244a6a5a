// The inspector against a recorded fake of the shell's command call: what each row sends, and
// the save and discard flows.
import { StrictMode } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Photo } from "../../api/types";
import { appStore, resetAppStore } from "../../store/appStore";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { ConfirmDialog } from "../app/ConfirmDialog";
import { thumbnailCache } from "../library/thumbnailCache";
import { InspectorPanel } from "./InspectorPanel";
import { makerNotesCache } from "./photoCaches";

let bridge: FakeBridge;

async function settle() {
  await act(async () => {
    await flush(20);
  });
}

function show(p: Photo, others: Photo[] = []) {
  appStore.setState({ photos: [p, ...others], openPhotoId: p.id });
  return render(
    <StrictMode>
      <InspectorPanel />
      <ConfirmDialog />
    </StrictMode>,
  );
}

const input = (label: string) => screen.getByRole("textbox", { name: label }) as HTMLInputElement;
const edits = () => bridge.callsOf("edit_photo_field").map((c) => c.args);

beforeEach(() => {
  resetAppStore();
  thumbnailCache.empty();
  makerNotesCache.empty();
  bridge = installFakeBridge()
    .on("get_thumbnail", () => "/thumbs/1.jpg")
    .on("get_maker_notes", () => ({ brand: null, fields: [], focus: null }))
    .on("edit_photo_field", (a) => {
      const p = appStore.getState().photos.find((x) => x.id === a!.photoId)!;
      const v = a!.value as string;
      const numeric = ["iso", "aperture", "gpsLat", "gpsLon", "rating"].includes(a!.field as string);
      return { ...p, [a!.field as string]: v === "" ? null : numeric ? Number(v.replace(/^f\//, "")) : v, dirty: true };
    });
});
afterEach(cleanup);

describe("a value is committed when its row loses focus, only when its text changed", () => {
  it.each([
    { what: "the empty ISO row left untouched", over: {}, label: "ISO", typed: null, sent: null },
    { what: "400 typed into the empty ISO row", over: {}, label: "ISO", typed: "400", sent: "400" },
    { what: "the aperture changed from f/2.8 to f/4", over: { aperture: 2.8 }, label: "Aperture", typed: "f/4", sent: "f/4" },
    // the row shows 4 decimals; sending them back would cut the stored coordinate
    { what: "a coordinate left as shown", over: { gpsLat: 48.123456789, gpsLon: -3.5 }, label: "Latitude", typed: "48.1235", sent: null },
    { what: "a title typed with blanks around it", over: {}, label: "Title", typed: "  Dunes ", sent: "  Dunes " },
    {
      what: "a caption over two lines edited",
      over: { caption: "Low tide\nBelow the dunes" },
      label: "Caption",
      typed: "Low tide\nBelow the dune",
      sent: "Low tide\nBelow the dune",
    },
  ])("$what", async ({ over, label, typed, sent }) => {
    show(photo(1, over));
    await settle();
    const box = input(label);
    fireEvent.focus(box);
    if (typed !== null) fireEvent.change(box, { target: { value: typed } });
    fireEvent.blur(box);
    await settle();
    expect(edits()).toEqual(sent === null ? [] : [{ photoId: 1, field: box.closest(".field-row")!.getAttribute("data-field"), value: sent }]);
  });

  it.each([
    { label: "ISO", over: { iso: 200 }, typed: "abc", error: "invalid ISO: abc", stored: "200" },
    {
      label: "Date taken",
      over: { dateTaken: "2024:05:01 10:00:00" },
      typed: "2024-05-02T09:30:05",
      error: "invalid date: 2024:05:02 09:30:05",
      stored: "2024-05-01T10:00",
    },
  ])("a refused $label shows the backend's message and the stored value again", async ({ label, over, typed, error, stored }) => {
    bridge.on("edit_photo_field", () => {
      throw error;
    });
    show(photo(1, over));
    await settle();
    const box = screen.getByLabelText(label) as HTMLInputElement;
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: typed } });
    fireEvent.blur(box);
    await settle();
    expect(appStore.getState().toast.message).toBe(`Couldn't save: ${error}`);
    expect((screen.getByLabelText(label) as HTMLInputElement).value).toBe(stored);
  });

  it("a photo without a capture time says so instead of the empty input's own placeholder", async () => {
    show(photo(1, { dateTaken: null }));
    await settle();
    const row = document.querySelector(".date-row")!;
    expect(row.querySelector(".date-empty")!.textContent).toBe("Unknown date");
    expect(row.querySelector(".date-input-wrap")!.classList.contains("empty")).toBe(true);
    // editing shows the input itself
    fireEvent.focus(screen.getByLabelText("Date taken"));
    expect(row.querySelector(".date-empty")).toBeNull();
    fireEvent.blur(screen.getByLabelText("Date taken"));
    expect(row.querySelector(".date-empty")!.textContent).toBe("Unknown date");
  });

  it("the capture time commits its EXIF text and puts back an emptied input", async () => {
    show(photo(1, { dateTaken: "2024:05:01 10:00:00" }));
    await settle();
    const date = screen.getByLabelText("Date taken") as HTMLInputElement;
    // the input drops zero seconds from its value, as browsers do
    expect(date.value).toBe("2024-05-01T10:00");
    fireEvent.change(date, { target: { value: "" } });
    fireEvent.blur(date);
    expect(date.value).toBe("2024-05-01T10:00");
    fireEvent.focus(date);
    fireEvent.blur(date);
    fireEvent.blur(date);
    await settle();
    expect(edits()).toEqual([]);
    fireEvent.change(date, { target: { value: "2024-05-02T09:30:05" } });
    fireEvent.blur(date);
    await settle();
    expect(edits()).toEqual([{ photoId: 1, field: "dateTaken", value: "2024:05:02 09:30:05" }]);
  });
  it("a capture time in the hour a daylight-saving change skips is not rewritten by focus alone", async () => {
    vi.stubEnv("TZ", "Europe/Paris");
    try {
      show(photo(1, { dateTaken: "2024:03:31 02:30:00" }));
      await settle();
      const date = screen.getByLabelText("Date taken") as HTMLInputElement;
      fireEvent.focus(date);
      fireEvent.blur(date);
      await settle();
      expect(edits()).toEqual([]);
    } finally {
      vi.unstubAllEnvs();
    }
  });

  it("a press on the draggable date row focuses its input unless the pointer moved more than 4 px", async () => {
    show(photo(1, { dateTaken: "2024:05:01 10:00:00" }));
    await settle();
    const date = screen.getByLabelText("Date taken");
    const layer = () => document.querySelector(".date-drag-layer")!;
    fireEvent.pointerDown(layer(), { clientX: 10, clientY: 10 });
    fireEvent.pointerMove(layer(), { clientX: 12, clientY: 13 });
    fireEvent.pointerUp(layer(), { clientX: 12, clientY: 13 });
    expect(document.activeElement).toBe(date);
    act(() => (date as HTMLInputElement).blur());
    expect(document.activeElement).not.toBe(date);

    fireEvent.pointerDown(layer(), { clientX: 10, clientY: 10 });
    fireEvent.pointerMove(layer(), { clientX: 14, clientY: 13.1 });
    fireEvent.pointerUp(layer(), { clientX: 14, clientY: 13.1 });
    expect(document.activeElement).not.toBe(date);
  });
});

describe("rating, label and dragged rows", () => {
  it("clicking the current star or swatch clears it, another one sets it", async () => {
    show(photo(1, { rating: 3, colorLabel: "Red" }));
    await settle();
    fireEvent.click(screen.getByTitle("3 stars"));
    await settle();
    fireEvent.click(screen.getByTitle("1 star"));
    await settle();
    fireEvent.click(screen.getByTitle("Red — click to clear"));
    await settle();
    fireEvent.click(screen.getByTitle("Blue"));
    await settle();
    expect(edits().map((a) => [a!.field, a!.value])).toEqual([
      ["rating", ""],
      ["rating", "1"],
      ["colorLabel", ""],
      ["colorLabel", "Blue"],
    ]);
  });

  it("a lens row without a value shows a dash and cannot be dragged; with one it carries the full text", async () => {
    const { unmount } = show(photo(1));
    await settle();
    const empty = input("Lens").closest(".field-row")!;
    expect(input("Lens").value).toBe("—");
    expect(empty.getAttribute("draggable")).toBeNull();
    expect(empty.querySelector(".field-grip")).toBeNull();
    unmount();

    show(photo(2, { lens: "XF 16-55mm F2.8 R LM WR" }));
    await settle();
    const row = input("Lens").closest(".field-row")!;
    const data = new Map<string, string>();
    const dataTransfer = { setData: (t: string, v: string) => data.set(t, v), effectAllowed: "" };
    fireEvent.dragStart(row, { dataTransfer });
    expect(JSON.parse(data.get("text/plain")!)).toEqual({
      kind: "field",
      field: "lens",
      value: "XF 16-55mm F2.8 R LM WR",
      label: "Lens",
    });
    expect(row.classList.contains("dragging")).toBe(true);
  });
});

describe("GPS section and place lookup", () => {
  it("a photo without coordinates starts closed; opened it has no map and no GPS data", async () => {
    show(photo(1));
    await settle();
    expect(screen.queryByText("Latitude")).toBeNull();
    fireEvent.click(screen.getByText("GPS & LOCATION"));
    expect(screen.getByText("No Geolocation data")).toBeTruthy();
    expect(screen.getByText("No GPS data")).toBeTruthy();
    expect(bridge.callsOf("reverse_geocode_photo")).toEqual([]);
  });

  it("looks a new position up once and shows the place it finds", async () => {
    const reply = deferred<Photo>();
    bridge.on("reverse_geocode_photo", () => reply.promise);
    show(photo(1, { gpsLat: 48.39, gpsLon: -4.49 }));
    await settle();
    expect(screen.getByText("Looking up place…")).toBeTruthy();
    expect(bridge.callsOf("reverse_geocode_photo")).toEqual([{ cmd: "reverse_geocode_photo", args: { photoId: 1 } }]);
    reply.resolve(photo(1, { gpsLat: 48.39, gpsLon: -4.49, place: "Brest, France" }));
    await settle();
    expect(screen.getByText("Brest, France")).toBeTruthy();
    expect(bridge.callsOf("reverse_geocode_photo")).toHaveLength(1);
  });

  it("a failed lookup stays silent and leaves the place not geocoded", async () => {
    bridge.on("reverse_geocode_photo", () => {
      throw "network down";
    });
    show(photo(1, { gpsLat: 1, gpsLon: 2 }));
    await settle();
    expect(screen.getByText("Not geocoded yet")).toBeTruthy();
    expect(appStore.getState().toast.visible).toBe(false);
  });
});

describe("saving and discarding", () => {
  it("saves the open photo, showing Saving… with both buttons disabled meanwhile", async () => {
    const saved = deferred<unknown>();
    bridge
      .on("save_photos", () => saved.promise)
      .on("get_catalog", () => ({ folders: [], photos: [photo(1, { iso: 400 })] }));
    show(photo(1, { iso: 400, dirty: true }));
    await settle();
    expect(screen.getByTitle("Unsaved edits").textContent).toBe("Unsaved");
    fireEvent.click(screen.getByText("Save changes"));
    await settle();
    expect((screen.getByText("Saving…") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText("Discard") as HTMLButtonElement).disabled).toBe(true);
    saved.resolve({ updated: 1, failures: [] });
    await settle();
    expect(bridge.callsOf("save_photos")[0].args).toEqual({ photoIds: [1] });
    expect(screen.queryByText("Save changes")).toBeNull();
    expect(screen.queryByTitle("Unsaved edits")).toBeNull();
    expect(appStore.getState().toast.message).toBe("Saved 1 photo");
  });

  it("discards only after the confirmation", async () => {
    bridge.on("discard_photo", () => photo(1, { iso: 100 }));
    show(photo(1, { iso: 400, dirty: true }));
    await settle();
    fireEvent.click(screen.getByText("Discard"));
    expect(screen.getByText("Discard unsaved changes?")).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    expect(bridge.callsOf("discard_photo")).toEqual([]);

    fireEvent.click(screen.getByText("Discard"));
    fireEvent.click(screen.getByText("Discard changes"));
    await settle();
    expect(bridge.callsOf("discard_photo")[0].args).toEqual({ photoId: 1 });
    expect(input("ISO").value).toBe("100");
    expect(screen.queryByText("Save changes")).toBeNull();
  });

  it("stamps the default copyright, then the artist", async () => {
    appStore.setState({ defaultMetadata: { copyright: "© Ann", artist: "Ann" } });
    show(photo(1));
    await settle();
    fireEvent.click(screen.getByText("Use my copyright & artist"));
    await settle();
    expect(edits().map((a) => [a!.field, a!.value])).toEqual([
      ["copyright", "© Ann"],
      ["artist", "Ann"],
    ]);
    expect(input("Artist / Creator").value).toBe("Ann");
  });
});

describe("maker notes", () => {
  it.each([
    {
      reply: { brand: "Fujifilm", fields: [{ label: "Film simulation", value: "Classic Chrome" }], focus: null },
      head: "MAKER NOTES — FUJIFILM",
      body: "Classic Chrome",
    },
    {
      reply: { brand: "Nikon", fields: [], focus: null },
      head: "MAKER NOTES — NIKON",
      body: "No maker-note data found in this file — it may have been stripped by editing software.",
    },
    {
      reply: "exiftool failed: broken file",
      head: "MAKER NOTES",
      body: "Plain-English decoding is available for Canon, Nikon, Fujifilm, Sony, Olympus/OM, Panasonic, and Ricoh/Pentax cameras — this photo was shot on Leica.",
    },
  ])("$head", async ({ reply, head, body }) => {
    bridge.on("get_maker_notes", () => {
      if (typeof reply === "string") throw reply;
      return reply;
    });
    show(photo(1, { make: "Leica" }));
    await settle();
    const panel = document.querySelector(".maker-notes")!;
    expect(panel.querySelector(".section-title")!.textContent).toBe(head);
    expect(panel.textContent).toContain(body);
    expect(bridge.callsOf("get_maker_notes")).toHaveLength(1);
  });
});
