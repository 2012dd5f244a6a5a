// Whether the views' keys are active: not while a modal overlay is open, not while typing.
import type { AppData } from "../store/types";

type ModalState = Pick<
  AppData,
  | "cmdkOpen"
  | "refFlow"
  | "keywordSetPickerFlow"
  | "batchEditFlow"
  | "renameFlow"
  | "timestampShiftFlow"
  | "geotagFlow"
  | "exportFlow"
  | "contactSheetFlow"
  | "settingsOpen"
  | "confirmDialog"
  | "failurePanel"
  | "contextMenu"
  | "lightboxOpen"
>;

export function isModalOpen(s: ModalState): boolean {
  return (
    s.cmdkOpen ||
    s.refFlow.picking ||
    s.refFlow.refPhotoId !== null ||
    s.keywordSetPickerFlow.open ||
    s.batchEditFlow.open ||
    s.renameFlow.open ||
    s.timestampShiftFlow.open ||
    s.geotagFlow.open ||
    s.exportFlow.open ||
    s.contactSheetFlow.open ||
    s.settingsOpen ||
    s.confirmDialog !== null ||
    s.failurePanel !== null ||
    s.contextMenu !== null
  );
}

const NON_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"]);

export function isTextEntry(el: Element | null | undefined): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === "TEXTAREA") return true;
  if (tag === "INPUT") return !NON_TEXT_INPUTS.has((el as HTMLInputElement).type);
  if ((el as HTMLElement).isContentEditable) return true;
  // some engines (and jsdom) do not compute isContentEditable
  const editable = el.closest("[contenteditable]");
  return !!editable && editable.getAttribute("contenteditable") !== "false";
}

// A key press as the views' handlers see it, after the overlays and text entries had it first.
export interface KeyEventLike {
  defaultPrevented: boolean;
  target: EventTarget | null;
}

// The views' keys (grid, map, compare) rest while an overlay is up, while the user types, and
// for a key that an overlay or a text entry has already handled: the handler that took it may
// have closed the lightbox or removed the entry by the time the views see the key.
export function isViewKeyBlocked(s: ModalState, e: KeyEventLike, focused: Element | null): boolean {
  const target = e.target instanceof Element ? e.target : null;
  return e.defaultPrevented || isModalOpen(s) || isTextEntry(target) || isTextEntry(focused);
}
