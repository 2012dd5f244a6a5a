import { useMemo } from "react";
import type { Photo } from "../../api/types";
import { useAppStore } from "../../store/appStore";

// The targets the store holds, in target order.
export function heldPhotos(photos: readonly Photo[], ids: readonly number[]): Photo[] {
  const byId = new Map(photos.map((p) => [p.id, p]));
  return ids.flatMap((id) => {
    const p = byId.get(id);
    return p ? [p] : [];
  });
}

// The held targets of a dialog's flow while it is open, none while it is closed; a new list only
// when the flow opens or closes, its targets change or the store's photos do.
export function useHeldTargets(flow: { open: boolean; targetIds: readonly number[] }): Photo[] {
  const photos = useAppStore((s) => s.photos);
  const { open, targetIds } = flow;
  return useMemo(() => (open ? heldPhotos(photos, targetIds) : []), [open, targetIds, photos]);
}
