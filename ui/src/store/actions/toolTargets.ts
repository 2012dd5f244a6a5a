import type { Get } from "./shared";

export const NOTHING_SELECTED = "Select one or more photos first";

// The selection as a tool's targets, or null (with the toast) when nothing is selected.
export function selectionTargets(get: Get): number[] | null {
  const ids = [...get().selectedIds];
  if (ids.length === 0) {
    get().showToast(NOTHING_SELECTED);
    return null;
  }
  return ids;
}
