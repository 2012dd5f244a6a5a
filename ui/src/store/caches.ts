// The module caches keyed by photo id (thumbnail URLs, previews, maker notes) register here,
// so that catalog actions can drop stale entries without knowing each cache.
export interface PhotoCache {
  drop(ids: readonly number[]): void;
  empty(): void;
}

const caches = new Set<PhotoCache>();

export function registerPhotoCache(cache: PhotoCache): () => void {
  caches.add(cache);
  return () => caches.delete(cache);
}

export function dropCachedPhotos(ids: readonly number[]): void {
  if (ids.length === 0) return;
  for (const c of caches) c.drop(ids);
}

export function emptyPhotoCaches(): void {
  for (const c of caches) c.empty();
}
