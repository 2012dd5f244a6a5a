import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { EditableFieldName, FieldValue } from "../../api/types";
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
      const undo = fieldUndo(photoIds, [field]);
      try {
        const r = await api.batchEditField(photoIds, field, value);
        await get().loadCatalog();
        get().showToast(
          `Applied default ${field} to ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failed)}`,
          undo,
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
