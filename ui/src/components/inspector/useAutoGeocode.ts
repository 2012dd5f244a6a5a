import { useEffect, useState } from "react";
import type { Photo } from "../../api/types";
import { appStore } from "../../store/appStore";

// Lookups in flight across the page: at most one request per photo id, and a second user of
// the same photo waits for the first request instead of sending its own.
const lookups = new Map<number, Promise<void>>();

export function useAutoGeocode(photo: Photo | null | undefined): { loading: boolean } {
  const [loading, setLoading] = useState(false);
  const id = photo?.id ?? null;
  const lat = photo?.gpsLat ?? null;
  const lon = photo?.gpsLon ?? null;
  const place = photo ? photo.place : null;
  const looked = photo ? photo.place !== null : false;

  useEffect(() => {
    // a place that is not none was already looked up, found or not
    if (id === null || lat === null || lon === null || looked) {
      setLoading(false);
      return;
    }
    let live = true;
    let pending = lookups.get(id);
    if (!pending) {
      const request = appStore
        .getState()
        .reverseGeocodePhoto(id)
        .catch(() => {})
        .finally(() => lookups.delete(id));
      lookups.set(id, request);
      pending = request;
    }
    setLoading(true);
    void pending.then(() => {
      if (live) setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [id, lat, lon, place, looked]);

  return { loading: loading && looked === false && lat !== null && lon !== null };
}
