// What the map shows, computed from the store without Leaflet.
import type { Photo } from "../../api/types";
import type { AppData } from "../../store/types";
import { filterPhotos } from "../../lib/photoFilter";
import { computeFolderScope } from "../../lib/visiblePhotos";

export const CLOSE_ZOOM = 13;
export const FIT_MAX_ZOOM = 12;
export const FIT_PADDING = 0.2;

type ScopeInputs = Pick<AppData, "photos" | "folders" | "filters" | "selectedFolderIds" | "includeSubfolders">;

// The map's photos: filters and folder scope applied, in catalog order (no sort).
let lastKeys: unknown[] | null = null;
let lastScope: Photo[] = [];
export function selectMapScope(s: ScopeInputs): Photo[] {
  const keys = [s.photos, s.folders, s.filters, s.selectedFolderIds, s.includeSubfolders];
  if (!lastKeys || keys.some((k, i) => !Object.is(k, lastKeys![i]))) {
    lastKeys = keys;
    lastScope = filterPhotos(s.photos, s.filters, computeFolderScope(s));
  }
  return lastScope;
}

export type Geotagged = Photo & { gpsLat: number; gpsLon: number };

export function isGeotagged(p: Photo): p is Geotagged {
  return p.gpsLat != null && p.gpsLon != null && Number.isFinite(p.gpsLat) && Number.isFinite(p.gpsLon);
}

export function geotaggedPhotos(photos: readonly Photo[]): Geotagged[] {
  return photos.filter(isGeotagged);
}

// Changes exactly when a marker has to be added, removed or moved.
export function markersKey(photos: readonly Geotagged[]): string {
  let key = "";
  for (const p of photos) key += `${p.id}:${p.gpsLat},${p.gpsLon};`;
  return key;
}

export interface Bounds {
  south: number;
  west: number;
  north: number;
  east: number;
}

// The bounds of every position, widened on each side by a share of their height and width.
export function paddedBounds(positions: readonly { lat: number; lon: number }[], ratio = FIT_PADDING): Bounds | null {
  if (positions.length === 0) return null;
  let south = Infinity;
  let west = Infinity;
  let north = -Infinity;
  let east = -Infinity;
  for (const { lat, lon } of positions) {
    south = Math.min(south, lat);
    north = Math.max(north, lat);
    west = Math.min(west, lon);
    east = Math.max(east, lon);
  }
  const dLat = (north - south) * ratio;
  const dLon = (east - west) * ratio;
  return { south: south - dLat, west: west - dLon, north: north + dLat, east: east + dLon };
}

export function mapTitle(geotagged: number, inScope: number): string {
  return `${geotagged} of ${inScope} photos have location data`;
}

export type MarkerClick = "open" | "toggle";

export function markerClick(e: { metaKey?: boolean; ctrlKey?: boolean; shiftKey?: boolean }): MarkerClick {
  return e.metaKey || e.ctrlKey || e.shiftKey ? "toggle" : "open";
}

export type MarkerLook =
  | { kind: "dot"; active: boolean; selected: boolean }
  | { kind: "pin"; url: string; active: boolean; selected: boolean };

export function markerLook(zoom: number, thumbUrl: string | null | undefined, active: boolean, selected: boolean): MarkerLook {
  return zoom >= CLOSE_ZOOM && thumbUrl ? { kind: "pin", url: thumbUrl, active, selected } : { kind: "dot", active, selected };
}

export function lookKey(l: MarkerLook): string {
  return `${l.kind}|${l.active ? 1 : 0}|${l.selected ? 1 : 0}|${l.kind === "pin" ? l.url : ""}`;
}

// A map past the date line gives longitudes beyond ±180, which the backend refuses after the
// latitude was already written. Only out-of-range values are touched, so an ordinary position
// keeps its exact digits.
export function wrapLongitude(lng: number): number {
  return lng > 180 || lng < -180 ? lng - 360 * Math.round(lng / 360) : lng;
}

// A dropped marker's position as field texts; wrapped, the two edits land together.
export function droppedPosition(lat: number, lng: number): { lat: string; lon: string } {
  return { lat: String(lat), lon: String(wrapLongitude(lng)) };
}
