import type { Photo } from "../../api/types";

// The targets the store holds, in target order.
export function heldPhotos(photos: readonly Photo[], ids: readonly number[]): Photo[] {
  const byId = new Map(photos.map((p) => [p.id, p]));
  return ids.flatMap((id) => {
    const p = byId.get(id);
    return p ? [p] : [];
  });
}
