// Subscriptions to the backend's events. Each returns an unsubscribe function.
import { call, dropCallback, registerCallback } from "./ipc";
import { SHELL_COMMANDS } from "./commands";
import type { BatchProgress, ImportProgress } from "./types";

export const EVENTS = {
  importProgress: "import://progress",
  batchProgress: "batch://progress",
  importFolder: "menu://import-folder",
  rescanLibrary: "menu://rescan-library",
  clearLibrary: "menu://clear-library",
  exportCsv: "menu://export-csv",
  contactSheetClassic: "menu://contact-sheet-classic",
  contactSheetTable: "menu://contact-sheet-table",
  checkUpdates: "menu://check-updates",
  openSettings: "menu://open-settings",
} as const;

export type EventName = (typeof EVENTS)[keyof typeof EVENTS];
export type Unsubscribe = () => Promise<void>;

interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

// Resolves once the shell has registered the listener, so that no event sent afterwards is lost.
export async function listen<T>(event: EventName, handler: (payload: T) => void): Promise<Unsubscribe> {
  const handlerId = registerCallback((message) => handler((message as EventMessage<T>).payload));
  let eventId: number;
  try {
    eventId = await call<number>(SHELL_COMMANDS.listen, {
      event,
      target: Object.freeze({ kind: "Any" }),
      handler: handlerId,
    });
  } catch (e) {
    dropCallback(handlerId);
    throw e;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    dropCallback(handlerId);
    await call(SHELL_COMMANDS.unlisten, { event, eventId });
  };
}

export const onImportProgress = (fn: (p: ImportProgress) => void) => listen<ImportProgress>(EVENTS.importProgress, fn);
export const onBatchProgress = (fn: (p: BatchProgress) => void) => listen<BatchProgress>(EVENTS.batchProgress, fn);
export const onMenuImportFolder = (fn: () => void) => listen(EVENTS.importFolder, () => fn());
export const onMenuRescanLibrary = (fn: () => void) => listen(EVENTS.rescanLibrary, () => fn());
export const onMenuClearLibrary = (fn: () => void) => listen(EVENTS.clearLibrary, () => fn());
export const onMenuExportCsv = (fn: () => void) => listen(EVENTS.exportCsv, () => fn());
export const onMenuContactSheetClassic = (fn: () => void) => listen(EVENTS.contactSheetClassic, () => fn());
export const onMenuContactSheetTable = (fn: () => void) => listen(EVENTS.contactSheetTable, () => fn());
export const onMenuCheckUpdates = (fn: () => void) => listen(EVENTS.checkUpdates, () => fn());
export const onMenuOpenSettings = (fn: () => void) => listen(EVENTS.openSettings, () => fn());
