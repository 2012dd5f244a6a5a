import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { RenameRequest } from "../../api/types";
import { sortPhotos } from "../../lib/photoSort";
import type { AppActions } from "../types";
import { failureList } from "../batchFailures";
import { type Get, type SetFn, flowSetter, failedSuffix, failureTitle, photosById, plural, withBatchProgress } from "./shared";
import { selectionTargets } from "./toolTargets";

type Rename = Pick<
  AppActions,
  "openRenameModal" | "closeRenameModal" | "setRenameTemplate" | "applyRename" | "checkRenameTargets"
>;

// Which names a check answered for: the requests in their order.
export const renameCheckKey = (renames: readonly RenameRequest[]) =>
  JSON.stringify(renames.map((r) => [r.photoId, r.newFilename]));

export function renameActions(get: Get, set: SetFn): Rename {
  const setFlow = flowSetter(set, "renameFlow");
  let latestCheck = 0;

  return {
    openRenameModal() {
      const selected = selectionTargets(get);
      if (!selected) return;
      const { photos, sort, selectedIds } = get();
      // the sequence numbers follow the order the library shows
      const targetIds = sortPhotos(
        photos.filter((p) => selectedIds.has(p.id)),
        sort,
      ).map((p) => p.id);
      setFlow({ open: true, targetIds, check: null });
    },

    closeRenameModal: () => setFlow({ open: false }),
    setRenameTemplate: (template) => setFlow({ template }),

    // Only the latest check's answer is kept. A check that cannot be made refuses nothing: the
    // rename still refuses what it cannot do, and lists it.
    async checkRenameTargets(renames) {
      const call = ++latestCheck;
      const key = renameCheckKey(renames);
      const refused: Record<number, string> = {};
      try {
        const results = await api.checkRenameTargets([...renames]);
        for (const r of results) if (!r.ok) refused[r.photoId] = r.error ?? "can't be renamed";
      } catch {
        // refuses nothing
      }
      if (call !== latestCheck || !get().renameFlow.open) return;
      setFlow({ check: { key, refused } });
    },

    async applyRename(renames) {
      if (renames.length === 0) return;
      const oldNames = new Map<number, string>();
      const byId = photosById(get().photos);
      for (const r of renames) {
        const p = byId.get(r.photoId);
        if (p) oldNames.set(p.id, p.filename);
      }
      set({ renaming: true });
      try {
        const results = await withBatchProgress(set, () =>
          api.renamePhotos(renames.map((r) => ({ photoId: r.photoId, newFilename: r.newFilename }))),
          renames.length,
        );
        await get().loadCatalog();
        setFlow({ open: false });
        const ok = results.filter((r) => r.ok).length;
        const failed = results.length - ok;
        const back: RenameRequest[] = results.flatMap((r) => {
          const name = oldNames.get(r.photoId);
          return r.ok && name !== undefined ? [{ photoId: r.photoId, newFilename: name }] : [];
        });
        const undo =
          ok > 0
            ? async () => {
                try {
                  await api.renamePhotos(back);
                } finally {
                  await get().loadCatalog();
                }
              }
            : null;
        const failures = failureList(
          failureTitle(failed, "renamed"),
          results
            .filter((r) => !r.ok)
            .map((r) => ({ filename: oldNames.get(r.photoId) ?? `photo ${r.photoId}`, reason: r.error })),
        );
        get().showToast(
          `${ok} photo${plural(ok)} renamed · original names preserved${failedSuffix(failed)}`,
          undo,
          failures,
        );
      } catch (e) {
        get().showToast(`Couldn't rename: ${errorText(e)}`);
      } finally {
        set({ renaming: false });
      }
    },
  };
}
