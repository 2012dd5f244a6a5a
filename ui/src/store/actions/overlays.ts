import type { AppActions } from "../types";
import type { Get, SetFn } from "./shared";

export const TOAST_MS = 3200;
export const TOAST_UNDO_MS = 6000;

type Overlays = Pick<
  AppActions,
  | "showToast"
  | "hideToast"
  | "runToastUndo"
  | "openContextMenu"
  | "closeContextMenu"
  | "openConfirmDialog"
  | "closeConfirmDialog"
  | "openFailurePanel"
  | "closeFailurePanel"
>;

// One toast, one hide timer for the page.
let hideTimer: ReturnType<typeof setTimeout> | null = null;

export function resetToastTimer(): void {
  if (hideTimer !== null) clearTimeout(hideTimer);
  hideTimer = null;
}

export function overlayActions(get: Get, set: SetFn): Overlays {
  const hide = () => set((s) => ({ toast: { ...s.toast, visible: false } }));

  return {
    showToast(message, undo = null, failures = null) {
      resetToastTimer();
      set({ toast: { message, visible: true, undo: undo ?? null, failures: failures ?? null } });
      hideTimer = setTimeout(
        () => {
          hideTimer = null;
          hide();
        },
        // a button needs the time to be reached
        undo || failures ? TOAST_UNDO_MS : TOAST_MS,
      );
    },

    hideToast() {
      resetToastTimer();
      hide();
    },

    runToastUndo() {
      const { undo, visible } = get().toast;
      if (!visible || !undo) return;
      try {
        Promise.resolve(undo()).catch(() => {});
      } catch {
        // an undo reports nothing of its own
      }
      get().hideToast();
    },

    openContextMenu: (x, y, items) => set({ contextMenu: { x, y, items } }),
    closeContextMenu: () => set({ contextMenu: null }),
    openConfirmDialog: (request) => set({ confirmDialog: request }),
    closeConfirmDialog: () => set({ confirmDialog: null }),
    openFailurePanel: (list) => set({ failurePanel: list }),
    closeFailurePanel: () => set({ failurePanel: null }),
  };
}
