import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { AppActions } from "../types";
import { type Get, type SetFn, flowSetter, failedSuffix, photosById, plural, restoreKeywords } from "./shared";
import { selectionTargets } from "./toolTargets";

type Picker = Pick<
  AppActions,
  "openKeywordSetPicker" | "closeKeywordSetPicker" | "applyKeywordSetToSelection" | "applyKeywordSetDirect"
>;

export function keywordSetPickerActions(get: Get, set: SetFn): Picker {
  const setFlow = flowSetter(set, "keywordSetPickerFlow");

  return {
    openKeywordSetPicker() {
      const targetIds = selectionTargets(get);
      if (!targetIds) return;
      if (get().keywordSets.length === 0) {
        get().showToast("You don't have any keyword sets yet — open a photo and create one first");
        return;
      }
      setFlow({ open: true, targetIds });
    },

    closeKeywordSetPicker: () => setFlow({ open: false }),

    async applyKeywordSetToSelection(setId) {
      const { keywordSetPickerFlow: flow, keywordSets, photos } = get();
      const keywordSet = keywordSets.find((k) => k.id === setId);
      const targetIds = flow.targetIds;
      if (targetIds.length === 0 || !keywordSet) return;
      setFlow({ open: false });
      // A photo the store does not hold has no known list; putting an empty one back would
      // wipe its keywords, so it stays out of the undo.
      const byId = photosById(photos);
      const old = targetIds.flatMap((id) => {
        const p = byId.get(id);
        return p ? [{ id, keywords: [...p.keywords] }] : [];
      });
      try {
        const r = await api.addKeywordsToPhotos(targetIds, keywordSet.items.map((i) => i.keyword));
        await get().loadCatalog();
        get().showToast(
          `"${keywordSet.name}" applied to ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failed)}`,
          async () => {
            await restoreKeywords(get, set, old);
          },
        );
      } catch (e) {
        get().showToast(`Couldn't apply keyword set: ${errorText(e)}`);
      }
    },

    async applyKeywordSetDirect(setId) {
      const targetIds = selectionTargets(get);
      if (!targetIds) return;
      setFlow({ targetIds });
      await get().applyKeywordSetToSelection(setId);
    },
  };
}
