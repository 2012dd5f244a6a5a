import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { EditableFieldName, FieldValue, Photo } from "../../api/types";
import { rawFieldValue } from "../../lib/fieldValues";
import type { AppActions } from "../types";
import {
  type Get,
  type OldField,
  type OldKeywords,
  type SetFn,
  failedSuffix,
  photosById,
  plural,
  replacePhoto,
  restoreFields,
  restoreKeywords,
  storeBatchEdit,
  withBatchProgress,
} from "./shared";

type Editing = Pick<
  AppActions,
  | "editField"
  | "reverseGeocodePhoto"
  | "applyDefaultMetadataToPhoto"
  | "applyDefaultFieldToPhotos"
  | "applyFieldsToTargets"
  | "applyKeywordsToTargets"
  | "applyFieldDrop"
>;

export function editingActions(get: Get, set: SetFn): Editing {
  // The values the photos hold now, as the texts that put them back ("" clears a field).
  function fieldUndo(photoIds: number[], fields: string[]): () => Promise<void> {
    const old: OldField[] = [];
    const byId = photosById(get().photos);
    for (const id of photoIds) {
      const photo = byId.get(id);
      for (const field of fields) {
        old.push({ id, field, value: rawFieldValue(photo, field as EditableFieldName) ?? "" });
      }
    }
    return async () => {
      await restoreFields(get, set, old);
    };
  }

  // The undo of a batch edit: one batch per old value (a checkup fix finds one, the empty
  // value), with progress. A photo that was clean before the edit and that nothing has touched
  // since (the store still holds the object the edit left) is clean again once its read value
  // is back; any other keeps its unsaved mark. The groups are made before the edit is sent, so
  // the click on Undo only checks whether the store changed since.
  type UndoGroups = Map<string, { ids: number[]; clean: number[] }>;
  function undoGroups(photoIds: number[], field: EditableFieldName): UndoGroups {
    const sent = new Set(photoIds);
    const groups: UndoGroups = new Map();
    for (const p of get().photos) {
      if (!sent.has(p.id)) continue;
      const text = rawFieldValue(p, field) ?? "";
      let group = groups.get(text);
      if (!group) groups.set(text, (group = { ids: [], clean: [] }));
      group.ids.push(p.id);
      if (!p.dirty) group.clean.push(p.id);
    }
    return groups;
  }

  function batchFieldUndo(field: EditableFieldName, groups: UndoGroups): () => Promise<void> {
    const left = get().photos;
    const leftById = new Map<number, Photo>();
    return async () => {
      const now = get().photos;
      // only when the store changed since the edit: keep the marks of the photos it changed
      if (now !== left) {
        if (leftById.size === 0) for (const p of left) leftById.set(p.id, p);
        const current = photosById(now);
        for (const group of groups.values()) group.clean = group.clean.filter((id) => current.get(id) === leftById.get(id));
      }
      const total = [...groups.values()].reduce((n, g) => n + g.ids.length, 0);
      try {
        await withBatchProgress(
          set,
          async () => {
            let failed = 0;
            for (const [text, group] of groups) {
              const r = await api.batchEditField(group.ids, field, text, group.clean);
              storeBatchEdit(set, group.ids, field, r.value, new Set(group.clean));
              failed += r.failed;
            }
            // which photos failed the reply does not say: the catalog does
            if (failed > 0) await get().loadCatalog();
          },
          total,
          "undo",
        );
      } catch (e) {
        get().showToast(`Couldn't undo: ${errorText(e)}`);
        await get().loadCatalog();
      }
    };
  }

  return {
    async editField(photoId, field, value) {
      try {
        replacePhoto(set, await api.editPhotoField(photoId, field, value));
      } catch (e) {
        get().showToast(`Couldn't save: ${errorText(e)}`);
      }
    },

    async reverseGeocodePhoto(photoId) {
      try {
        replacePhoto(set, await api.reverseGeocodePhoto(photoId));
      } catch {
        // the place stays unknown; the user can ask again
      }
    },

    async applyDefaultMetadataToPhoto(photoId) {
      const { copyright, artist } = get().defaultMetadata;
      if (copyright) await get().editField(photoId, "copyright", copyright);
      if (artist) await get().editField(photoId, "artist", artist);
    },

    async applyDefaultFieldToPhotos(photoIds, field) {
      const value = get().defaultMetadata[field];
      if (!value) {
        get().showToast(`Set a default ${field} in Settings first.`);
        return;
      }
      const groups = undoGroups(photoIds, field);
      try {
        const r = await api.batchEditField(photoIds, field, value);
        if (r.failed === 0 && r.value !== undefined) storeBatchEdit(set, photoIds, field, r.value);
        else await get().loadCatalog();
        get().showToast(
          `Applied default ${field} to ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failed)}`,
          batchFieldUndo(field, groups),
        );
      } catch (e) {
        get().showToast(`Couldn't apply default ${field}: ${errorText(e)}`);
      }
    },

    async applyFieldsToTargets(fields, photoIds, label) {
      if (fields.length === 0 || photoIds.length === 0) return;
      const sent: FieldValue[] = fields.map((f) => ({ field: f.field, value: f.value }));
      const undo = fieldUndo(
        photoIds,
        sent.map((f) => f.field),
      );
      try {
        const r = await api.applyFields(photoIds, sent);
        await get().loadCatalog();
        get().showToast(`${label} applied to ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failed)}`, undo);
      } catch (e) {
        get().showToast(`Couldn't apply: ${errorText(e)}`);
      }
    },

    async applyKeywordsToTargets(keywords, photoIds, label) {
      if (keywords.length === 0 || photoIds.length === 0) return;
      // A photo the store does not hold has no known old list; putting an empty one back
      // would wipe its keywords, so it is left out of the undo.
      const old: OldKeywords[] = [];
      const byId = photosById(get().photos);
      for (const id of photoIds) {
        const photo = byId.get(id);
        if (photo) old.push({ id, keywords: [...photo.keywords] });
      }
      const undo = async () => {
        await restoreKeywords(get, set, old);
      };
      try {
        const r = await api.addKeywordsToPhotos(photoIds, [...keywords]);
        await get().loadCatalog();
        get().showToast(`${label} applied to ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failed)}`, undo);
      } catch (e) {
        get().showToast(`Couldn't apply: ${errorText(e)}`);
      }
    },

    async applyFieldDrop(payload, photoId) {
      const selected = get().selectedIds;
      const targets = selected.has(photoId) && selected.size > 1 ? [...selected] : [photoId];
      switch (payload.kind) {
        case "keywords":
          return get().applyKeywordsToTargets(payload.keywords, targets, payload.label);
        case "field":
          return get().applyFieldsToTargets(
            [{ field: payload.field, value: payload.value }],
            targets,
            `${payload.label} (${payload.value})`,
          );
        case "group":
          return get().applyFieldsToTargets(payload.fields, targets, `${payload.label} group`);
      }
    },
  };
}
