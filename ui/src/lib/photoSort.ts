// The library sort: one collator for text (digit runs as numbers, case and accents ignored),
// photos without a value last in both directions, and a fixed tie-break.
import type { LibrarySort, Photo } from "../api/types";
import type { SortDirection, SortKey, SortState } from "../store/types";
import { isPlaceholderDate } from "./formatters";

export interface SortOption {
  key: SortKey;
  label: string;
}
export interface SortGroup {
  label: string;
  options: SortOption[];
}

export const SORT_GROUPS: readonly SortGroup[] = [
  {
    label: "General",
    options: [
      { key: "captureTime", label: "Capture time" },
      { key: "filename", label: "Filename" },
      { key: "rating", label: "Rating" },
      { key: "colorLabel", label: "Color label" },
    ],
  },
  {
    label: "Gear & exposure",
    options: [
      { key: "camera", label: "Camera" },
      { key: "lens", label: "Lens" },
      { key: "focalLength", label: "Focal length" },
      { key: "aperture", label: "Aperture" },
      { key: "shutterSpeed", label: "Shutter speed" },
      { key: "iso", label: "ISO" },
    ],
  },
];

export const SORT_KEYS: readonly SortKey[] = SORT_GROUPS.flatMap((g) => g.options.map((o) => o.key));

export const COLOR_LABELS = ["Red", "Yellow", "Green", "Blue", "Purple"] as const;

export function sortDirectionLabel(key: SortKey, direction: SortDirection): string {
  const asc = direction === "asc";
  switch (key) {
    case "captureTime":
      return asc ? "Oldest first" : "Newest first";
    case "filename":
    case "camera":
    case "lens":
      return asc ? "A → Z" : "Z → A";
    case "colorLabel":
      return asc ? "Red → Purple" : "Purple → Red";
    case "shutterSpeed":
      return asc ? "Fastest first" : "Slowest first";
    default:
      return asc ? "Low → High" : "High → Low";
  }
}

export function isSortKey(key: unknown): key is SortKey {
  return typeof key === "string" && (SORT_KEYS as readonly string[]).includes(key);
}

// The stored sort as the library uses it: an unknown key gives the default sort.
export function validateLibrarySort(stored: Partial<LibrarySort>): SortState {
  if (!stored.key || !isSortKey(stored.key)) return { key: "captureTime", direction: "asc" };
  return { key: stored.key, direction: stored.direction === "desc" ? "desc" : "asc" };
}

// The locale is pinned: a window started under LANG=C resolves the default to a POSIX variant
// that compares case and so splits "apple" from "Apple".
export const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base", usage: "sort" });

type SortValue = string | number | null;

const text = (t: string | null | undefined): string | null => (t === null || t === undefined || t === "" ? null : t);
const date = (t: string | null | undefined): string | null => (t && !isPlaceholderDate(t) ? t : null);
const num = (n: number | null | undefined): number | null => (n === null || n === undefined ? null : n);

export function sortValue(p: Photo, key: SortKey): SortValue {
  switch (key) {
    case "captureTime":
      return date(p.dateTaken);
    case "filename":
      return p.filename;
    case "rating":
      return num(p.rating);
    case "colorLabel": {
      const i = COLOR_LABELS.indexOf((p.colorLabel ?? "") as (typeof COLOR_LABELS)[number]);
      return i < 0 ? null : i;
    }
    case "camera":
      return text([p.make, p.model].filter((t) => t).join(" ").trim());
    case "lens":
      return text(p.lens);
    case "focalLength":
      return num(p.focalLength);
    case "aperture":
      return num(p.aperture);
    case "shutterSpeed":
      return num(p.shutterSpeed);
    case "iso":
      return num(p.iso);
  }
}

function tieBreak(a: Photo, b: Photo): number {
  const da = date(a.dateTaken);
  const db = date(b.dateTaken);
  if (da !== null && db === null) return -1;
  if (da === null && db !== null) return 1;
  if (da !== null && db !== null && da !== db) return da < db ? -1 : 1;
  const byName = collator.compare(a.filename, b.filename);
  if (byName !== 0) return byName;
  return a.id - b.id;
}

export function comparePhotos(a: Photo, b: Photo, sort: SortState): number {
  const va = sortValue(a, sort.key);
  const vb = sortValue(b, sort.key);
  if (va === null && vb === null) return tieBreak(a, b);
  if (va === null) return 1;
  if (vb === null) return -1;
  const c = typeof va === "number" && typeof vb === "number" ? va - vb : collator.compare(String(va), String(vb));
  if (c === 0) return tieBreak(a, b);
  return sort.direction === "desc" ? -c : c;
}

export function sortPhotos(photos: readonly Photo[], sort: SortState): Photo[] {
  return [...photos].sort((a, b) => comparePhotos(a, b, sort));
}
