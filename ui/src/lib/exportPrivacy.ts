// What the export dialog offers to leave out, and what the chosen photos would still give away.
import type { Photo, StripOptionsInput, WriteMode } from "../api/types";
import type { ExportFlow } from "../store/types";

export type ExportOptionKey =
  | "includeGps"
  | "includeSerialNumbers"
  | "includeMakerNotes"
  | "includeKeywordsAndCredit"
  | "stripEverything";

export const EXPORT_OPTIONS: readonly { key: ExportOptionKey; label: string; hint: string }[] = [
  { key: "includeGps", label: "GPS & location", hint: "Latitude, longitude, and any resolved place name" },
  {
    key: "includeSerialNumbers",
    label: "Camera & lens serial numbers",
    hint: "Unique hardware IDs your camera or lens embeds",
  },
  { key: "includeMakerNotes", label: "Maker notes", hint: "AF points and camera-specific settings" },
  {
    key: "includeKeywordsAndCredit",
    label: "Keywords, copyright & creator",
    hint: "Who took it and how it's tagged — keeps technical camera settings",
  },
  {
    key: "stripEverything",
    label: "No metadata (image only)",
    hint: "Removes every metadata field from the copy, including all of the above; raw copies keep the camera make and model, which raw decoders need",
  },
];

// The checkboxes say what to keep; the backend is told what to strip.
export function stripOptions(f: Pick<ExportFlow, ExportOptionKey>): StripOptionsInput {
  return {
    gps: !f.includeGps,
    serialNumbers: !f.includeSerialNumbers,
    makerNotes: !f.includeMakerNotes,
    keywordsAndCredit: !f.includeKeywordsAndCredit,
    everything: f.stripEverything,
  };
}

export function exportPrivacySummary(photos: readonly Photo[]): string | null {
  const g = photos.filter((p) => p.gpsLat !== null && p.gpsLon !== null).length;
  const s = photos.filter((p) => p.hasSerialNumbers).length;
  const parts: string[] = [];
  if (g > 0) parts.push(`${g} of ${photos.length} still ${g === 1 ? "has" : "have"} GPS data`);
  if (s > 0) parts.push(`${s} still ${s === 1 ? "carries" : "carry"} a camera or lens serial number`);
  return parts.length ? parts.join(" · ") : null;
}

// In sidecar mode a copy is written with the catalog's values, unsaved ones included; in direct
// mode it is the file as it is on disk.
export function unsavedEditsNote(dirty: number, total: number, mode: WriteMode): string | null {
  if (dirty === 0) return null;
  if (mode === "sidecar") {
    return dirty === 1
      ? `${dirty} of ${total} selected photos has unsaved edits — the copy includes them`
      : `${dirty} of ${total} selected photos have unsaved edits — the copies include them`;
  }
  return dirty === 1
    ? `${dirty} of ${total} selected photo has unsaved edits — save it first to include those changes in the export.`
    : `${dirty} of ${total} selected photos have unsaved edits — save them first to include those changes in the export.`;
}
