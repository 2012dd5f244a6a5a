// One cache of thumbnail URLs for the whole page, keyed by photo id. Every tile, pinned tile and
// map pin of a photo shares it; a request in flight is shared too, so a photo is never asked
// for twice at the same time. The catalog actions drop ids after rescans and removals.

import { useEffect, useState } from "react";
import { getThumbnail, thumbnailUrl } from "../../api/client";
import { errorText } from "../../api/ipc";
import { registerPhotoCache } from "../../store/caches";

// An error text carrying this marker means the photo itself yields no thumbnail: asking again
// cannot help, so the id is remembered as failed for good.
export const NO_PREVIEW_MARKER = "no preview:";
export const MAX_THUMBNAIL_RETRIES = 3;
export const THUMBNAIL_RETRY_DELAY_MS = 1500;

export type ThumbnailFetcher = (photoId: number) => Promise<string>;

export interface ThumbnailCache {
  // The URL when ready, or whether the id failed for good; nothing is requested.
  peek(photoId: number): { url: string | null; failed: boolean };
  isFailed(photoId: number): boolean;
  load(photoId: number): Promise<string>;
  drop(photoIds: Iterable<number>): void;
  empty(): void;
}

export function createThumbnailCache(fetchUrl: ThumbnailFetcher): ThumbnailCache {
  const ready = new Map<number, string>();
  const failed = new Set<number>();
  const inFlight = new Map<number, Promise<string>>();

  function load(photoId: number): Promise<string> {
    const url = ready.get(photoId);
    if (url !== undefined) return Promise.resolve(url);
    if (failed.has(photoId)) return Promise.reject("thumbnail generation previously failed");
    const pending = inFlight.get(photoId);
    if (pending) return pending;

    const request: Promise<string> = fetchUrl(photoId).then(
      (u) => {
        if (inFlight.get(photoId) === request) {
          ready.set(photoId, u);
          inFlight.delete(photoId);
        }
        return u;
      },
      (err: unknown) => {
        if (inFlight.get(photoId) === request) {
          if (errorText(err).includes(NO_PREVIEW_MARKER)) failed.add(photoId);
          inFlight.delete(photoId);
        }
        throw err;
      },
    );
    inFlight.set(photoId, request);
    return request;
  }

  return {
    peek: (photoId) => ({ url: ready.get(photoId) ?? null, failed: failed.has(photoId) }),
    isFailed: (photoId) => failed.has(photoId),
    load,
    drop(photoIds) {
      for (const id of photoIds) {
        ready.delete(id);
        failed.delete(id);
        inFlight.delete(id);
      }
    },
    empty() {
      ready.clear();
      failed.clear();
      inFlight.clear();
    },
  };
}

// The delay before retry number `retriesMade + 1`, or null when the tile should give up.
export function thumbnailRetryDelay(retriesMade: number, failedForGood: boolean): number | null {
  if (failedForGood || retriesMade >= MAX_THUMBNAIL_RETRIES) return null;
  return THUMBNAIL_RETRY_DELAY_MS * (retriesMade + 1);
}

export interface ThumbnailState {
  url: string | null;
  failed: boolean;
}

export function useThumbnailFrom(cache: ThumbnailCache, photoId: number | null): ThumbnailState {
  const [state, setState] = useState<ThumbnailState & { id: number | null }>(() =>
    photoId === null ? { id: null, url: null, failed: false } : { id: photoId, ...cache.peek(photoId) },
  );

  useEffect(() => {
    if (photoId === null) {
      setState({ id: null, url: null, failed: false });
      return;
    }
    const known = cache.peek(photoId);
    setState({ id: photoId, ...known });
    if (known.url !== null || known.failed) return;

    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = (retriesMade: number) => {
      cache.load(photoId).then(
        (url) => {
          if (!cancelled) setState({ id: photoId, url, failed: false });
        },
        () => {
          if (cancelled) return;
          const delay = thumbnailRetryDelay(retriesMade, cache.isFailed(photoId));
          if (delay === null) setState({ id: photoId, url: null, failed: true });
          else timer = setTimeout(() => attempt(retriesMade + 1), delay);
        },
      );
    };
    attempt(0);
    return () => {
      cancelled = true;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [cache, photoId]);

  // Before the effect has caught up with a new id, answer from the cache rather than show the
  // previous photo's picture.
  if (state.id !== photoId) {
    return photoId === null ? { url: null, failed: false } : cache.peek(photoId);
  }
  return { url: state.url, failed: state.failed };
}

// The page's cache: thumbnails come from `get_thumbnail` as file paths on the asset scheme.
export const thumbnailCache: ThumbnailCache = createThumbnailCache((photoId) =>
  getThumbnail(photoId).then(thumbnailUrl),
);
registerPhotoCache(thumbnailCache);

export function useThumbnail(photoId: number | null): ThumbnailState {
  return useThumbnailFrom(thumbnailCache, photoId);
}
