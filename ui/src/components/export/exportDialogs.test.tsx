// The two dialogs as the user meets them, opened the way the tray and the menu events open them.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ContactSheetFormat } from "../../api/types";
import { getState, resetAppStore, setState } from "../../store/appStore";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { SelectionTray } from "../library/SelectionTray";
import { ContactSheetDialog } from "./ContactSheetDialog";
import { ExportDialog } from "./ExportDialog";

let bridge: FakeBridge;
beforeEach(() => {
  resetAppStore();
  bridge = installFakeBridge();
  setState({
    photos: [
      photo(1, { gpsLat: 1, gpsLon: 2, hasSerialNumbers: true, dirty: true, place: "Oslo" }),
      photo(2, { gpsLat: 1, gpsLon: 2, place: "" }),
      photo(3),
    ],
  });
});
afterEach(cleanup);

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const box = (name: string) => screen.getByRole("checkbox", { name: new RegExp(`^${name}`) }) as HTMLInputElement;

describe("ExportDialog", () => {
  it("opens from the tray's Export… button and shows what the copies would give away", () => {
    setState({ selectedIds: new Set([1, 2, 3]) });
    render(
      <>
        <SelectionTray />
        <ExportDialog />
      </>,
    );
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(button("Export…"));
    expect(screen.getByRole("heading").textContent).toBe("Export 3 photos");
    expect(
      screen.getByText(
        "2 of 3 still have GPS data · 1 still carries a camera or lens serial number — uncheck the boxes below to leave them out.",
      ),
    ).toBeTruthy();
    expect(screen.getByText("1 of 3 selected photos has unsaved edits — the copy includes them")).toBeTruthy();
    expect([...document.querySelectorAll(".export-files li")].map((li) => li.textContent)).toEqual([
      "IMG_1.jpg",
      "IMG_2.jpg",
      "IMG_3.jpg",
    ]);
    expect(box("GPS & location").checked).toBe(false);
    expect(box("Maker notes").checked).toBe(true);
  });

  it.each([
    ["sidecar", "2 of 3 selected photos have unsaved edits — the copies include them"],
    ["direct", "2 of 3 selected photos have unsaved edits — save them first to include those changes in the export."],
  ] as const)("in %s mode the unsaved-edits note says what the copies hold", (writeMode, text) => {
    setState({ selectedIds: new Set([1, 2, 3]), writeMode });
    setState((s) => ({ photos: s.photos.map((p) => (p.id === 2 ? { ...p, dirty: true } : p)) }));
    render(<ExportDialog />);
    act(() => getState().openExportModal());
    expect(document.querySelector(".export-dirty")?.textContent).toBe(text);
  });

  it("no notes for photos with nothing to give away and no edits", () => {
    setState({ selectedIds: new Set([3]) });
    render(<ExportDialog />);
    act(() => getState().openExportModal());
    expect(document.querySelectorAll(".export-note")).toHaveLength(0);
  });

  it("'No metadata' disables the other four, which keep their values", () => {
    setState({ selectedIds: new Set([3]) });
    render(<ExportDialog />);
    act(() => getState().openExportModal());
    fireEvent.click(box("No metadata"));
    const others = ["GPS & location", "Camera & lens serial numbers", "Maker notes", "Keywords, copyright & creator"];
    expect(others.map((n) => [box(n).disabled, box(n).checked])).toEqual([
      [true, false],
      [true, true],
      [true, true],
      [true, true],
    ]);
    fireEvent.click(box("No metadata"));
    expect(box("Maker notes").disabled).toBe(false);
  });

  it("shows the busy state while exporting and closes on the reply", async () => {
    setState({ selectedIds: new Set([3]) });
    const reply = deferred<unknown>();
    bridge.on("plugin:dialog|open", () => "/out").on("export_photos", () => reply.promise);
    render(<ExportDialog />);
    act(() => getState().openExportModal());
    await act(async () => {
      fireEvent.click(button("Choose destination & export…"));
      await flush();
    });
    expect(button("Exporting…").disabled).toBe(true);
    expect(button("Cancel").disabled).toBe(true);
    await act(async () => {
      reply.resolve([{ photoId: 3, ok: true, exportedFilename: "IMG_3.jpg", error: null }]);
      await flush();
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(getState().toast.message).toBe("Exported 1 photo");
  });
});

describe("ContactSheetDialog", () => {
  it.each<[ContactSheetFormat, string, number]>([
    ["classic", "Contact Sheet (Grid) for 3 photos", 0],
    ["table", "Contact Sheet (Table) for 3 photos", 1],
  ])("the menu event's %s form: title and place note", (format, title, notes) => {
    render(<ContactSheetDialog />);
    act(() => getState().openContactSheetOptions(format));
    expect(screen.getByRole("heading").textContent).toBe(title);
    expect(document.querySelectorAll(".export-note")).toHaveLength(notes);
    if (notes) expect(screen.getByText("1 of 3 will show a resolved location in the Place column.")).toBeTruthy();
  });

  it("highlights the chosen orientation and theme and keeps them for the next opening", () => {
    setState({ selectedIds: new Set([2]) });
    render(<ContactSheetDialog />);
    act(() => getState().openContactSheetOptions("classic"));
    expect(screen.getByRole("heading").textContent).toBe("Contact Sheet (Grid) for 1 photo");
    fireEvent.click(button("Landscape"));
    fireEvent.click(button("Dark"));
    fireEvent.click(button("Cancel"));
    act(() => getState().openContactSheetOptions("table"));
    const pressed = screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent);
    expect(pressed).toEqual(["Landscape", "Dark"]);
  });

  it("shows Generating… while the sheet is made", async () => {
    const reply = deferred<number>();
    bridge.on("plugin:dialog|save", () => "/tmp/s.pdf").on("generate_contact_sheet", () => reply.promise);
    render(<ContactSheetDialog />);
    act(() => getState().openContactSheetOptions("classic"));
    await act(async () => {
      fireEvent.click(button("Choose destination & generate…"));
      await flush();
    });
    expect(button("Generating…").disabled).toBe(true);
    await act(async () => {
      reply.resolve(2);
      await flush();
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(getState().toast.message).toBe("Generated a 2 pages contact sheet for 3 photos");
  });
});
