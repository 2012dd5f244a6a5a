import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import { parseExifDate } from "../../lib/exifDateText";
import { timestampShiftSeconds, wholeAmount } from "../../lib/toolMath";
import { failureList } from "../batchFailures";
import type { AppActions } from "../types";
import { type Get, type SetFn, flowSetter, failureTitle, nameOf, photosById, plural } from "./shared";
import { selectionTargets } from "./toolTargets";

type TimestampShift = Pick<
  AppActions,
  | "openTimestampShiftModal"
  | "closeTimestampShiftModal"
  | "setTimestampShiftDirection"
  | "setTimestampShiftAmount"
  | "applyTimestampShift"
>;

export function timestampShiftActions(get: Get, set: SetFn): TimestampShift {
  const setFlow = flowSetter(set, "timestampShiftFlow");

  return {
    openTimestampShiftModal() {
      const targetIds = selectionTargets(get);
      if (targetIds) setFlow({ open: true, targetIds, days: 0, hours: 0, minutes: 0 });
    },

    closeTimestampShiftModal: () => setFlow({ open: false }),
    setTimestampShiftDirection: (direction) => setFlow({ direction }),
    setTimestampShiftAmount: (unit, amount) => setFlow({ [unit]: wholeAmount(amount) }),

    async applyTimestampShift() {
      const flow = get().timestampShiftFlow;
      const delta = timestampShiftSeconds(flow);
      const targetIds = flow.targetIds;
      if (delta === 0 || targetIds.length === 0) return;
      // The reply counts the photos without a capture date the backend can read; these are they.
      const byId = photosById(get().photos);
      const undated = targetIds.filter((id) => parseExifDate(byId.get(id)?.dateTaken) === null);
      set({ shiftingTimestamps: true });
      try {
        const r = await api.shiftTimestamps(targetIds, delta);
        await get().loadCatalog();
        setFlow({ open: false });
        const skipped = r.failed > 0 ? ` · ${r.failed} had no date to shift` : "";
        const undo =
          r.updated > 0
            ? async () => {
                await api.shiftTimestamps(targetIds, -delta);
                await get().loadCatalog();
              }
            : null;
        const failures = failureList(
          failureTitle(undated.length, "shifted"),
          r.failed > 0 ? undated.map((id) => ({ filename: nameOf(byId, id), reason: "it has no capture date to shift" })) : [],
        );
        get().showToast(`Shifted ${r.updated} photo${plural(r.updated)}${skipped}`, undo, failures);
      } catch (e) {
        get().showToast(`Couldn't shift timestamps: ${errorText(e)}`);
      } finally {
        set({ shiftingTimestamps: false });
      }
    },
  };
}
