import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { SaveResult } from "../../api/types";
import { failureSummary } from "../failureSummary";
import type { AppActions } from "../types";
import { type Get, type SetFn, failedSuffix, optimisticSetting, plural, replacePhoto, withBatchProgress } from "./shared";

type Saving = Pick<
  AppActions,
  | "savePhotos"
  | "saveAllDirty"
  | "discardPhoto"
  | "discardAllDirty"
  | "loadWriteMode"
  | "setWriteMode"
  | "loadDefaultMetadata"
  | "setDefaultMetadata"
>;

export function savingActions(get: Get, set: SetFn): Saving {
  async function save(run: () => Promise<SaveResult>): Promise<void> {
    set({ saving: true });
    try {
      const r = await withBatchProgress(set, run);
      await get().loadCatalog();
      get().showToast(`Saved ${r.updated} photo${plural(r.updated)}${failureSummary(r.failures)}`);
    } catch (e) {
      get().showToast(`Couldn't save: ${errorText(e)}`);
    } finally {
      set({ saving: false });
    }
  }

  const writeMode = optimisticSetting(
    () => get().writeMode,
    (mode) => set({ writeMode: mode }),
  );
  const defaults = optimisticSetting(
    () => get().defaultMetadata,
    (d) => set({ defaultMetadata: d }),
  );

  return {
    async savePhotos(photoIds) {
      if (photoIds.length === 0) return;
      await save(() => api.savePhotos([...photoIds]));
    },

    saveAllDirty() {
      return save(api.saveAllDirty);
    },

    async discardPhoto(photoId) {
      try {
        replacePhoto(set, await api.discardPhoto(photoId));
        get().showToast("Discarded unsaved changes");
      } catch (e) {
        get().showToast(`Couldn't discard changes: ${errorText(e)}`);
      }
    },

    async discardAllDirty() {
      set({ saving: true });
      try {
        const r = await withBatchProgress(set, api.discardAllDirty);
        await get().loadCatalog();
        get().showToast(`Discarded ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failed)}`);
      } catch (e) {
        get().showToast(`Couldn't discard changes: ${errorText(e)}`);
      } finally {
        set({ saving: false });
      }
    },

    async loadWriteMode() {
      try {
        const mode = await api.getWriteMode();
        if (mode === "sidecar" || mode === "direct") set({ writeMode: mode });
      } catch {
        // keeps the default
      }
    },

    async setWriteMode(mode) {
      const failure = await writeMode(mode, () => api.setWriteMode(mode));
      if (failure !== null) get().showToast(`Couldn't change write mode: ${failure}`);
    },

    async loadDefaultMetadata() {
      try {
        const d = await api.getDefaultMetadata();
        set({ defaultMetadata: { copyright: d?.copyright ?? null, artist: d?.artist ?? null } });
      } catch {
        // keeps the empty defaults
      }
    },

    async setDefaultMetadata(copyright, artist) {
      const failure = await defaults({ copyright, artist }, () => api.setDefaultMetadata(copyright, artist));
      if (failure !== null) get().showToast(`Couldn't save defaults: ${failure}`);
    },
  };
}
