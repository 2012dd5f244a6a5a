import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import { onImportProgress, type Unsubscribe } from "../../api/events";
import type { RescanResult } from "../../api/types";
import { dropCachedPhotos, emptyPhotoCaches } from "../caches";
import type { AppActions } from "../types";
import { type Get, type SetFn, failedSuffix, pickFolderOrSay, plural, quoted } from "./shared";

export function rescanParts(r: RescanResult, withUnavailable: boolean): string {
  const parts = [`${r.updated} updated`];
  if (r.removed > 0) parts.push(`${r.removed} removed`);
  if (r.failed > 0) parts.push(`${r.failed} failed`);
  const skipped = r.skippedRoots.length;
  if (withUnavailable && skipped > 0) parts.push(`${skipped} folder${plural(skipped)} unavailable`);
  return parts.join(" · ");
}

type Catalog = Pick<
  AppActions,
  "loadCatalog" | "importFolder" | "rescanLibrary" | "rescanFolder" | "removeFolder" | "clearLibrary"
>;

export function catalogActions(get: Get, set: SetFn): Catalog {
  const reload = () => get().loadCatalog();

  // Runs an import or rescan with the progress display; the subscription stands before the
  // command is sent so that no progress event of the run is missed.
  async function withProgress<T>(run: () => Promise<T>): Promise<{ value: T } | { error: string }> {
    set({ importStatus: { active: true, scanned: 0, total: 0 } });
    let unsubscribe: Unsubscribe | null = null;
    try {
      try {
        unsubscribe = await onImportProgress((p) =>
          set({ importStatus: { active: true, scanned: p.scanned, total: p.total } }),
        );
      } catch {
        // without progress the run still does its work
      }
      return { value: await run() };
    } catch (e) {
      return { error: errorText(e) };
    } finally {
      if (unsubscribe) await unsubscribe().catch(() => {});
      set({ importStatus: null });
    }
  }

  async function rescan(run: () => Promise<RescanResult>, toast: (r: RescanResult) => string): Promise<void> {
    const outcome = await withProgress(run);
    if ("error" in outcome) {
      get().showToast(`Rescan failed: ${outcome.error}`);
      return;
    }
    dropCachedPhotos(outcome.value.removedIds);
    await reload();
    get().showToast(toast(outcome.value));
  }

  async function reimport(paths: string[]): Promise<void> {
    for (const path of paths) {
      try {
        await api.importFolder(path);
      } catch {
        // an undo reports nothing of its own; the other folders still come back
      }
    }
    await reload();
  }

  return {
    async loadCatalog() {
      set({ catalogLoading: true });
      try {
        const catalog = await api.getCatalog();
        set({ folders: catalog.folders, photos: catalog.photos });
      } catch {
        // the views keep what they had
      } finally {
        set({ catalogLoading: false });
      }
    },

    async importFolder() {
      const path = await pickFolderOrSay(get, "Import failed");
      if (!path) return;
      const outcome = await withProgress(() => api.importFolder(path));
      if ("error" in outcome) {
        get().showToast(`Import failed: ${outcome.error}`);
        return;
      }
      await reload();
      const r = outcome.value;
      get().showToast(`Imported ${r.imported} photo${plural(r.imported)}${failedSuffix(r.failed)}`);
    },

    rescanLibrary() {
      return rescan(api.rescanLibrary, (r) => `Rescan complete: ${rescanParts(r, true)}`);
    },

    rescanFolder(folderId, folderName) {
      return rescan(
        () => api.rescanFolder(folderId),
        (r) =>
          r.skippedRoots.length > 0
            ? `${quoted(folderName)} isn't available right now — rescan skipped`
            : `Rescanned ${quoted(folderName)}: ${rescanParts(r, false)}`,
      );
    },

    async removeFolder(folderId) {
      const path = get().folders.find((f) => f.id === folderId)?.path;
      let removed: number[];
      try {
        removed = await api.removeFolder(folderId);
      } catch (e) {
        get().showToast(`Couldn't remove folder: ${errorText(e)}`);
        return;
      }
      dropCachedPhotos(removed);
      await reload();
      const n = removed.length;
      get().showToast(
        `Removed folder from catalog: ${n} photo${plural(n)}`,
        path === undefined ? null : () => reimport([path]),
      );
    },

    async clearLibrary() {
      const roots = get()
        .folders.filter((f) => f.parentId === null)
        .map((f) => f.path);
      set({ clearingLibrary: true });
      try {
        await api.clearLibrary();
      } catch (e) {
        set({ clearingLibrary: false });
        get().showToast(`Couldn't clear library: ${errorText(e)}`);
        return;
      }
      emptyPhotoCaches();
      set({
        photos: [],
        folders: [],
        selectedIds: new Set(),
        pinnedIds: new Set(),
        selectedFolderIds: new Set(),
        expandedFolderIds: new Set(),
        openPhotoId: null,
        settingsOpen: false,
        clearingLibrary: false,
      });
      get().showToast(
        "Library cleared · originals and XMP sidecars untouched",
        roots.length > 0 ? () => reimport(roots) : null,
      );
    },
  };
}
