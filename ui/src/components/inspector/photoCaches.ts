// The open photo's preview (large: a few object URLs at most) and maker notes (small: kept for
// every photo looked at). Both register with the store's caches so that rescans, folder removal
// and clearing the library drop what belongs to photos that are gone.
import { useEffect, useState } from "react";
import { getMakerNotes, getPreview } from "../../api/client";
import type { MakerNotes } from "../../api/types";
import { registerPhotoCache } from "../../store/caches";

export const PREVIEW_CACHE_LIMIT = 4;

export interface KeyedCache<T> {
  // Reading makes the entry the newest.
  get(photoId: number): T | undefined;
  has(photoId: number): boolean;
  put(photoId: number, value: T): void;
  drop(photoIds: readonly number[]): void;
  empty(): void;
  ids(): number[];
}

// Least recently used first; entries pushed out are handed to `release` at once.
export function createKeyedCache<T>(limit = Infinity, release: (value: T) => void = () => {}): KeyedCache<T> {
  const entries = new Map<number, T>();
  const remove = (id: number) => {
    const v = entries.get(id);
    if (v === undefined) return;
    entries.delete(id);
    release(v);
  };
  return {
    get(id) {
      const v = entries.get(id);
      if (v !== undefined) {
        entries.delete(id);
        entries.set(id, v);
      }
      return v;
    },
    has: (id) => entries.has(id),
    put(id, value) {
      remove(id);
      entries.set(id, value);
      while (entries.size > limit) remove(entries.keys().next().value as number);
    },
    drop(ids) {
      for (const id of ids) remove(id);
    },
    empty() {
      for (const id of [...entries.keys()]) remove(id);
    },
    ids: () => [...entries.keys()],
  };
}

export const previewCache = createKeyedCache<string>(PREVIEW_CACHE_LIMIT, (url) => URL.revokeObjectURL(url));
export const makerNotesCache = createKeyedCache<MakerNotes>();
registerPhotoCache(previewCache);
registerPhotoCache(makerNotesCache);

// Requests in flight per cache and id, so that the lightbox and the inspector asking for the
// same photo share one command.
const inFlight = new WeakMap<object, Map<number, Promise<unknown>>>();

function sharedRequest<R>(cache: object, photoId: number, fetch: (photoId: number) => Promise<R>): Promise<R> {
  let byId = inFlight.get(cache);
  if (!byId) inFlight.set(cache, (byId = new Map()));
  const pending = byId.get(photoId);
  if (pending) return pending as Promise<R>;
  const request = fetch(photoId);
  byId.set(photoId, request);
  const done = () => {
    if (byId.get(photoId) === request) byId.delete(photoId);
  };
  request.then(done, done);
  return request;
}

interface Loaded<T> {
  value: T | null;
  loading: boolean;
}

// One request per wanted id; a reply that comes after the id changed or the caller went away
// is dropped before it is admitted to the cache.
function useCached<T, R>(
  photoId: number | null,
  cache: KeyedCache<T>,
  fetch: (photoId: number) => Promise<R>,
  admit: (reply: R) => T,
): Loaded<T> {
  const [state, setState] = useState<Loaded<T> & { id: number | null }>({ id: null, value: null, loading: false });

  useEffect(() => {
    if (photoId === null) {
      setState({ id: null, value: null, loading: false });
      return;
    }
    const hit = cache.get(photoId);
    if (hit !== undefined) {
      setState({ id: photoId, value: hit, loading: false });
      return;
    }
    let live = true;
    setState({ id: photoId, value: null, loading: true });
    sharedRequest(cache, photoId, fetch).then(
      (reply) => {
        if (!live) return;
        let value = cache.get(photoId);
        if (value === undefined) {
          value = admit(reply);
          cache.put(photoId, value);
        }
        setState({ id: photoId, value, loading: false });
      },
      () => {
        if (live) setState({ id: photoId, value: null, loading: false });
      },
    );
    return () => {
      live = false;
    };
  }, [photoId, cache, fetch, admit]);

  if (state.id !== photoId) {
    // the effect has not caught up with a new id yet
    if (photoId === null) return { value: null, loading: false };
    return cache.has(photoId) ? { value: cache.get(photoId)!, loading: false } : { value: null, loading: true };
  }
  return { value: state.value, loading: state.loading };
}

const previewUrl = (bytes: number[]) => URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: "image/jpeg" }));
const same = (notes: MakerNotes) => notes;

export function usePreview(photoId: number | null): { url: string | null; loading: boolean } {
  const { value, loading } = useCached(photoId, previewCache, getPreview, previewUrl);
  return { url: value, loading };
}

export function useMakerNotes(photoId: number | null): { info: MakerNotes | null; loading: boolean } {
  const { value, loading } = useCached(photoId, makerNotesCache, getMakerNotes, same);
  return { info: value, loading };
}
