import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { SaveResult } from "../../api/types";
import { failureList } from "../batchFailures";
import type { AppActions } from "../types";
import {
  type Get,
  type SetFn,
  failedSuffix,
  failureTitle,
  nameOf,
  optimisticSetting,
  photosById,
  plural,
  replacePhoto,
  withBatchProgress,
} from "./shared";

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
      get().showToast(
        `Saved ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failures.length)}`,
        null,
        failureList(
          failureTitle(r.failures.length, "saved"),
          r.failures.map((f) => ({ filename: f.filename, reason: f.error })),
        ),
      );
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
        const dirtyIds = get()
          .photos.filter((p) => p.dirty)
          .map((p) => p.id);
        const r = await withBatchProgress(set, api.discardAllDirty);
        await get().loadCatalog();
        // The reply counts failures without naming them: they are the photos still marked.
        const byId = photosById(get().photos);
        const kept = r.failed > 0 ? dirtyIds.filter((id) => byId.get(id)?.dirty) : [];
        get().showToast(
          `Discarded ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failed)}`,
          null,
          failureList(
            failureTitle(kept.length, "discarded"),
            kept.map((id) => ({
              filename: nameOf(byId, id),
              reason: "its file couldn't be read again; the unsaved edits are kept",
            })),
          ),
        );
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
