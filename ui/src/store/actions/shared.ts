import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import { onBatchProgress, type Unsubscribe } from "../../api/events";
import type { EditableFieldName, Photo } from "../../api/types";
import type { SetState } from "../createStore";
import type { AppStore } from "../types";

export type Get = () => AppStore;
export type SetFn = SetState<AppStore>;

// The store fields that hold a dialog's flow.
type FlowKey =
  | "batchEditFlow"
  | "contactSheetFlow"
  | "exportFlow"
  | "geotagFlow"
  | "keywordSetPickerFlow"
  | "refFlow"
  | "renameFlow"
  | "timestampShiftFlow";

// Sets the given fields of one dialog's flow and keeps the rest.
export function flowSetter<K extends FlowKey>(set: SetFn, key: K): (patch: Partial<AppStore[K]>) => void {
  return (patch) => set((s) => ({ [key]: { ...s[key], ...patch } }));
}

// The plural ending of a count: "s" unless the count is 1.
export const plural = (n: number) => (n === 1 ? "" : "s");

export const failedSuffix = (failed: number) => (failed > 0 ? ` · ${failed} failed` : "");

// The title of a batch's failure list: "4 photos couldn't be renamed".
export const failureTitle = (failed: number, done: string) => `${failed} photo${plural(failed)} couldn't be ${done}`;

// The file name of a photo in a failure list; a photo gone from the catalog by its id.
export const nameOf = (byId: ReadonlyMap<number, Photo>, id: number) => byId.get(id)?.filename ?? `photo ${id}`;

// Said in the confirmations that drop photos from the catalog, when some carry unsaved edits.
export const unsavedEditsLost = (dirty: number) =>
  dirty > 0 ? ` ${dirty} of ${dirty === 1 ? "it has" : "them have"} unsaved edits that will be lost.` : "";

export const quoted = (text: string) => `"${text}"`;

// The folder the user picks, or null for none; a picker that cannot open says so after `failure`.
export async function pickFolderOrSay(get: Get, failure: string): Promise<string | null> {
  try {
    return await api.pickFolder();
  } catch (e) {
    get().showToast(`${failure}: ${errorText(e)}`);
    return null;
  }
}

// The backend reports the progress of batches of more photos than this.
const FEW_PHOTOS = 4;

// Runs a command over many photos with its progress in `batchStatus`; the subscription stands
// before the command is sent, and a failed subscription only loses the display. With a known
// `count` of a few photos there is no progress to show.
// A `task` of the caller's names the display from the start, before the first event.
export async function withBatchProgress<T>(set: SetFn, run: () => Promise<T>, count?: number, task?: string): Promise<T> {
  if (count !== undefined && count <= FEW_PHOTOS) return run();
  if (task && count !== undefined) set({ batchStatus: { task, done: 0, total: count } });
  let unsubscribe: Unsubscribe | null = null;
  try {
    unsubscribe = await onBatchProgress((p) => set({ batchStatus: { task: task ?? p.task, done: p.done, total: p.total } }));
  } catch {
    // without progress the command still runs
  }
  try {
    return await run();
  } finally {
    if (unsubscribe) await unsubscribe().catch(() => {});
    set({ batchStatus: null });
  }
}

// For actions over a list of ids: one pass over the catalog instead of a search per id.
export function photosById(photos: readonly Photo[]): Map<number, Photo> {
  return new Map(photos.map((p) => [p.id, p]));
}

// A batch edit's photos, changed in the store in one pass from the value the backend stored:
// the whole catalog is not read again. The backend marks every edited photo unsaved but those
// in `clean`; a position edit also forgets the place.
export function storeBatchEdit(
  set: SetFn,
  photoIds: readonly number[],
  field: EditableFieldName,
  value: string | number | null,
  clean: ReadonlySet<number> = new Set(),
): void {
  const ids = new Set(photoIds);
  const forgetsPlace = field === "gpsLat" || field === "gpsLon";
  set((s) => ({
    photos: s.photos.map((p) =>
      ids.has(p.id) ? { ...p, [field]: value, ...(forgetsPlace ? { place: null } : {}), dirty: !clean.has(p.id) } : p,
    ),
  }));
}

export function replacePhoto(set: SetFn, photo: Photo): void {
  set((s) => ({ photos: s.photos.map((p) => (p.id === photo.id ? photo : p)) }));
}

// Many single-photo replies in one pass; of two replies for one photo the later one wins.
export function replacePhotos(set: SetFn, replies: readonly Photo[]): void {
  if (replies.length === 0) return;
  const byId = photosById(replies);
  set((s) => ({ photos: s.photos.map((p) => byId.get(p.id) ?? p) }));
}

// The reverse commands of an Undo over many photos, all sent at once. Their replies go into
// the store together: an update per reply would re-filter the whole library each time.
// Replies that came are kept when others fail; the first failure is shown.
async function sendAll(get: Get, set: SetFn, sends: Promise<Photo>[], failure: string): Promise<boolean> {
  const results = await Promise.allSettled(sends);
  replacePhotos(
    set,
    results.flatMap((r) => (r.status === "fulfilled" ? [r.value] : [])),
  );
  const failed = results.find((r) => r.status === "rejected");
  if (failed) get().showToast(`${failure}: ${errorText(failed.reason)}`);
  return results.some((r) => r.status === "fulfilled");
}

export type OldField = { id: number; field: string; value: string };
export type OldKeywords = { id: number; keywords: readonly string[] };

export async function restoreFields(get: Get, set: SetFn, old: readonly OldField[]): Promise<void> {
  await sendAll(
    get,
    set,
    old.map((o) => api.editPhotoField(o.id, o.field, o.value)),
    "Couldn't save",
  );
}

export async function restoreKeywords(get: Get, set: SetFn, old: readonly OldKeywords[]): Promise<void> {
  const saved = await sendAll(
    get,
    set,
    old.map((o) => api.setPhotoKeywords(o.id, [...o.keywords])),
    "Couldn't save keywords",
  );
  if (!saved) return;
  try {
    set({ keywordVocabulary: await api.getKeywordVocabulary() });
  } catch (e) {
    get().showToast(`Couldn't refresh the keyword vocabulary: ${errorText(e)}`);
  }
}

export function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

// A setting shown at once and sent in call order. A failure puts back the last value the
// backend took, and only when no newer call was made: an older call failing late must not
// wipe a newer value. Resolves to the failure's text, or null.
export function optimisticSetting<T>(read: () => T, write: (value: T) => void) {
  let queue: Promise<unknown> = Promise.resolve();
  let latest = 0;
  let pending = 0;
  let accepted: T;
  return (value: T, send: () => Promise<unknown>): Promise<string | null> => {
    if (pending === 0) accepted = read();
    const call = ++latest;
    pending++;
    write(value);
    const run = queue
      .then(send)
      .then(
        () => {
          accepted = value;
          return null;
        },
        (e: unknown) => {
          if (call === latest) write(accepted);
          return errorText(e);
        },
      )
      .finally(() => pending--);
    queue = run;
    return run;
  };
}
