import { describe, expect, it } from "vitest";
import { initialData } from "../store/initialState";
import type { AppData } from "../store/types";
import { isModalOpen, isTextEntry, isViewKeyBlocked } from "./modalGuards";

describe("ModalGuards", () => {
  const base = initialData();
  it.each<[string, Partial<AppData>]>([
    ["command palette", { cmdkOpen: true }],
    ["reference picking", { refFlow: { ...base.refFlow, picking: true } }],
    ["reference dialog", { refFlow: { ...base.refFlow, refPhotoId: 3 } }],
    ["keyword-set picker", { keywordSetPickerFlow: { open: true, targetIds: [1] } }],
    ["batch edit", { batchEditFlow: { ...base.batchEditFlow, open: true } }],
    ["rename", { renameFlow: { ...base.renameFlow, open: true } }],
    ["timestamp shift", { timestampShiftFlow: { ...base.timestampShiftFlow, open: true } }],
    ["geotag", { geotagFlow: { ...base.geotagFlow, open: true } }],
    ["export", { exportFlow: { ...base.exportFlow, open: true } }],
    ["contact sheet", { contactSheetFlow: { ...base.contactSheetFlow, open: true } }],
    ["settings", { settingsOpen: true }],
    ["confirm", { confirmDialog: { title: "t", message: "m", confirmLabel: "c", onConfirm: () => {} } }],
    ["context menu", { contextMenu: { x: 0, y: 0, items: [] } }],
    ["failure list", { failurePanel: { title: "t", items: [{ filename: "a.jpg", reason: "r" }] } }],
  ])("%s is modal", (_, over) => {
    expect(isModalOpen({ ...base, ...over })).toBe(true);
  });

  it("the lightbox alone is not modal", () => {
    expect(isModalOpen(base)).toBe(false);
    expect(isModalOpen({ ...base, lightboxOpen: true })).toBe(false);
  });

  it.each([
    ['<input type="text">', true],
    ["<input>", true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ['<input type="range">', false],
    ["<textarea></textarea>", true],
    ['<div contenteditable="true"></div>', true],
    ['<div contenteditable="false"></div>', false],
    ["<button>Apply</button>", false],
  ])("isTextEntry(%s) = %s", (html, expected) => {
    const host = document.createElement("div");
    host.innerHTML = html;
    expect(isTextEntry(host.firstElementChild)).toBe(expected);
  });

  it("an element inside an editable region is text entry", () => {
    const host = document.createElement("div");
    host.innerHTML = '<div contenteditable="true"><span>x</span></div>';
    expect(isTextEntry(host.querySelector("span"))).toBe(true);
    expect(isTextEntry(null)).toBe(false);
  });

  // The views see a key after the overlays and text entries: by then the handler that took it
  // may have closed the lightbox or removed its input, so the key itself says it was taken.
  it.each([
    ["a key nobody took, focus on the page", {}, false],
    ["a key an overlay prevented", { prevented: true }, true],
    ["a key typed into an input since removed", { target: "<input>" }, true],
    ["a key while an input has the focus", { focused: "<input>" }, true],
    ["a key from a button", { target: "<button>x</button>" }, false],
    ["a key while a dialog is open", { modal: true }, true],
  ])("%s: blocked %s", (_, c: { prevented?: boolean; target?: string; focused?: string; modal?: boolean }, blocked) => {
    const element = (html?: string) => {
      if (!html) return null;
      const host = document.createElement("div");
      host.innerHTML = html;
      return host.firstElementChild;
    };
    const state = { ...base, settingsOpen: !!c.modal };
    const e = { defaultPrevented: !!c.prevented, target: element(c.target) ?? document.body };
    expect(isViewKeyBlocked(state, e, element(c.focused) ?? document.body)).toBe(blocked);
  });
});
