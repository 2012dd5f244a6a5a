import { onBatchProgress, type Unsubscribe } from "../../api/events";
import type { Photo } from "../../api/types";
import type { SetState } from "../createStore";
import type { AppStore } from "../types";

export type Get = () => AppStore;
export type SetFn = SetState<AppStore>;

// The plural ending of a count: "s" unless the count is 1.
export const plural = (n: number) => (n === 1 ? "" : "s");

export const failedSuffix = (failed: number) => (failed > 0 ? ` · ${failed} failed` : "");

export const quoted = (text: string) => `"${text}"`;

// The backend reports the progress of batches of more photos than this.
const FEW_PHOTOS = 4;

// Runs a command over many photos with its progress in `batchStatus`; the subscription stands
// before the command is sent, and a failed subscription only loses the display. With a known
// `count` of a few photos there is no progress to show.
export async function withBatchProgress<T>(set: SetFn, run: () => Promise<T>, count?: number): Promise<T> {
  if (count !== undefined && count <= FEW_PHOTOS) return run();
  let unsubscribe: Unsubscribe | null = null;
  try {
    unsubscribe = await onBatchProgress((p) => set({ batchStatus: { task: p.task, done: p.done, total: p.total } }));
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

export function replacePhoto(set: SetFn, photo: Photo): void {
  set((s) => ({ photos: s.photos.map((p) => (p.id === photo.id ? photo : p)) }));
}

export function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}
