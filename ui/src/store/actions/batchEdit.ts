import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { EditableFieldName } from "../../api/types";
import { rawFieldValue } from "../../lib/fieldValues";
import type { AppActions } from "../types";
import { type Get, type SetFn, flowSetter, failedSuffix, photosById, plural, restoreFields } from "./shared";
import { selectionTargets } from "./toolTargets";

type BatchEdit = Pick<
  AppActions,
  "openBatchEditModal" | "closeBatchEditModal" | "setBatchEditField" | "setBatchEditValue" | "applyBatchEdit"
>;

export function batchEditActions(get: Get, set: SetFn): BatchEdit {
  const setFlow = flowSetter(set, "batchEditFlow");

  return {
    openBatchEditModal() {
      const targetIds = selectionTargets(get);
      if (targetIds) setFlow({ open: true, targetIds, value: "", error: null });
    },

    closeBatchEditModal: () => setFlow({ open: false }),
    setBatchEditField: (field) => setFlow({ field, error: null }),
    setBatchEditValue: (value) => setFlow({ value, error: null }),

    async applyBatchEdit() {
      const { batchEditFlow: flow, photos } = get();
      const { targetIds, field, value } = flow;
      const byId = photosById(photos);
      const old = targetIds.map((id) => ({
        id,
        value: rawFieldValue(byId.get(id), field as EditableFieldName) ?? "",
      }));
      setFlow({ applying: true, error: null });
      try {
        // sent exactly as typed: the backend validates it once
        const r = await api.batchEditField(targetIds, field, value);
        await get().loadCatalog();
        setFlow({ open: false, applying: false });
        get().showToast(`Updated ${r.updated} photo${plural(r.updated)}${failedSuffix(r.failed)}`, async () => {
          await restoreFields(get, set, old.map((o) => ({ ...o, field })));
        });
      } catch (e) {
        setFlow({ applying: false, error: errorText(e) });
      }
    },
  };
}
