// Records exchanged with the backend, as its JSON replies and arguments spell them.

export type EditableFieldName =
  | "dateTaken"
  | "lens"
  | "focalLength"
  | "aperture"
  | "shutterSpeed"
  | "iso"
  | "gpsLat"
  | "gpsLon"
  | "copyright"
  | "artist"
  | "title"
  | "caption"
  | "rating"
  | "colorLabel";

export interface Photo {
  id: number;
  folderId: number;
  path: string;
  filename: string;
  extension: string;
  make: string | null;
  model: string | null;
  lens: string | null;
  dateTaken: string | null;
  gpsLat: number | null;
  gpsLon: number | null;
  aperture: number | null;
  shutterSpeed: number | null;
  iso: number | null;
  focalLength: number | null;
  width: number | null;
  height: number | null;
  orientation: number;
  copyright: string | null;
  artist: string | null;
  keywords: string[];
  dirty: boolean;
  fileSize: number | null;
  place: string | null;
  hasSerialNumbers: boolean;
  title: string | null;
  caption: string | null;
  rating: number | null;
  colorLabel: string | null;
}

export interface Folder {
  id: number;
  path: string;
  name: string;
  parentId: number | null;
}

export interface Catalog {
  folders: Folder[];
  photos: Photo[];
}

export interface ImportResult {
  imported: number;
  skipped: number;
  failed: number;
}

export interface RescanResult {
  updated: number;
  removed: number;
  removedIds: number[];
  failed: number;
  skippedRoots: string[];
}

// The payload of "batch://progress": photos done and in all of a save, export or discard.
export interface BatchProgress {
  task: string;
  done: number;
  total: number;
}

export interface ImportProgress {
  scanned: number;
  total: number;
  currentFile?: string;
}

export interface UpdateCounts {
  updated: number;
  failed: number;
}

// A batch edit's counts and the value every edited photo now holds, as the catalog writes it.
export interface BatchEditResult extends UpdateCounts {
  value: string | number | null;
}

export interface SaveFailure {
  photoId: number;
  filename: string;
  error: string;
}

export interface SaveResult {
  updated: number;
  failures: SaveFailure[];
}

export interface FieldValue {
  field: EditableFieldName | string;
  value: string;
}

export interface KeywordSetItem {
  id: number;
  keyword: string;
  position: number;
}

export interface KeywordSet {
  id: number;
  name: string;
  position: number;
  items: KeywordSetItem[];
}

export interface OpenWithApp {
  path: string;
  name: string;
}

export interface GeotagMatch {
  photoId: number;
  filename: string;
  // both null when the photo has no position on the track
  lat: number | null;
  lon: number | null;
}

export interface GpxOffsetSuggestion {
  offsetSeconds: number;
  sampleSize: number;
}

export interface RenameRequest {
  photoId: number;
  newFilename: string;
}

export interface RenameResult {
  photoId: number;
  ok: boolean;
  error: string | null;
}

export interface StripOptionsInput {
  gps: boolean;
  serialNumbers: boolean;
  makerNotes: boolean;
  keywordsAndCredit: boolean;
  everything: boolean;
}

export interface ExportResult {
  photoId: number;
  ok: boolean;
  exportedFilename: string | null;
  error: string | null;
}

export interface ContactSheetPhotoInput {
  id: number;
  captionLines: string[];
  columns: string[];
}

export type ContactSheetFormat = "classic" | "table";
export type ContactSheetOrientation = "portrait" | "landscape";
export type ContactSheetTheme = "light" | "dark";

export interface MakerNoteField {
  label: string;
  value: string;
}

export interface FocusRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface MakerNotes {
  brand: string | null;
  fields: MakerNoteField[];
  focus: FocusRect | null;
}

export interface DefaultMetadata {
  copyright: string | null;
  artist: string | null;
}

export interface LibrarySort {
  key: string;
  direction: string;
}

export type WriteMode = "sidecar" | "direct";
