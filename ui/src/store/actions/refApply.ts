import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { EditableFieldName } from "../../api/types";
import { FIELD_GROUPS } from "../../lib/fieldGroups";
import { rawFieldValue } from "../../lib/fieldValues";
import type { AppActions } from "../types";
import { type Get, type SetFn, flowSetter, failedSuffix, photosById, plural, restoreFields, restoreKeywords } from "./shared";
import { selectionTargets } from "./toolTargets";

export const KEYWORDS_GROUP = "Keywords";
export const PRESELECTED_GROUPS = ["Camera & Lens", "Exposure", "GPS & Location"] as const;

type RefApply = Pick<
  AppActions,
  "startPickReference" | "cancelPickReference" | "pickReferencePhoto" | "closeRefModal" | "toggleRefGroup" | "applyRefModal"
>;

export function refApplyActions(get: Get, set: SetFn): RefApply {
  const setFlow = flowSetter(set, "refFlow");

  return {
    startPickReference() {
      const targetIds = selectionTargets(get);
      if (targetIds) setFlow({ picking: true, targetIds, refPhotoId: null, checkedGroups: {} });
    },

    cancelPickReference: () => setFlow({ picking: false }),

    pickReferencePhoto(photoId) {
      const checkedGroups: Record<string, boolean> = {};
      for (const g of PRESELECTED_GROUPS) checkedGroups[g] = true;
      setFlow({ picking: false, refPhotoId: photoId, checkedGroups });
    },

    closeRefModal: () => setFlow({ refPhotoId: null }),

    // A group toggled for the first time goes to the end, which keeps the order of copying.
    toggleRefGroup: (group) =>
      set((s) => ({
        refFlow: { ...s.refFlow, checkedGroups: { ...s.refFlow.checkedGroups, [group]: !s.refFlow.checkedGroups[group] } },
      })),

    async applyRefModal() {
      const { refFlow: flow, photos } = get();
      setFlow({ refPhotoId: null });
      const ref = photos.find((p) => p.id === flow.refPhotoId);
      const targetIds = flow.targetIds;
      const checked = Object.keys(flow.checkedGroups).filter((g) => flow.checkedGroups[g]);
      if (!ref || targetIds.length === 0 || checked.length === 0) return;

      const pairs: { field: EditableFieldName; value: string }[] = [];
      for (const name of checked) {
        const group = FIELD_GROUPS.find((g) => g.name === name);
        for (const field of group?.fields ?? []) {
          const value = rawFieldValue(ref, field);
          if (value !== null) pairs.push({ field, value });
        }
      }
      // Without keywords on the reference there is no Keywords row; copying an empty list
      // would wipe every target's keywords.
      const withKeywords = checked.includes(KEYWORDS_GROUP) && ref.keywords.length > 0;

      const byId = photosById(photos);
      const held = targetIds.flatMap((id) => {
        const p = byId.get(id);
        return p ? [p] : [];
      });
      const oldFields = held.flatMap((p) =>
        pairs.map((f) => ({ id: p.id, field: f.field, value: rawFieldValue(p, f.field) ?? "" })),
      );
      const oldKeywords = withKeywords ? held.map((p) => ({ id: p.id, keywords: [...p.keywords] })) : [];
      const undo = async () => {
        await Promise.all([restoreFields(get, set, oldFields), restoreKeywords(get, set, oldKeywords)]);
      };

      let fieldsApplied = false;
      try {
        let failed = 0;
        if (pairs.length > 0) {
          failed = (await api.applyFields(targetIds, pairs)).failed;
          fieldsApplied = true;
        }
        if (withKeywords) failed = Math.max(failed, (await api.setKeywordsForPhotos(targetIds, [...ref.keywords])).failed);
        await get().loadCatalog();
        const n = checked.length;
        get().showToast(
          `${n} field group${plural(n)} applied to ${targetIds.length} photo${plural(targetIds.length)}${failedSuffix(failed)}`,
          undo,
        );
      } catch (e) {
        // the fields already copied are in the catalog, unsaved: the views must show them
        if (fieldsApplied) await get().loadCatalog();
        get().showToast(`Couldn't apply: ${errorText(e)}`);
      }
    },
  };
}
