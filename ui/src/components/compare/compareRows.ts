import type { EditableFieldName, Photo } from "../../api/types";
import { displayFieldValue } from "../../lib/fieldValues";
import {
  NO_VALUE,
  formatAperture,
  formatCoordinate,
  formatDateText,
  formatFocalLength,
  formatIso,
  formatShutter,
} from "../../lib/formatters";

export interface CompareRow {
  label: string;
  text: (p: Photo) => string;
  fields: readonly EditableFieldName[];
}

const orDash = (t: string | null) => (t ? t : NO_VALUE);

export const COMPARE_ROWS: readonly CompareRow[] = [
  { label: "Filename", text: (p) => p.filename, fields: [] },
  { label: "Title", text: (p) => orDash(p.title), fields: ["title"] },
  { label: "Caption", text: (p) => orDash(p.caption), fields: ["caption"] },
  { label: "Rating", text: (p) => displayFieldValue(p, "rating"), fields: ["rating"] },
  { label: "Color label", text: (p) => p.colorLabel || "None", fields: ["colorLabel"] },
  { label: "Date taken", text: (p) => formatDateText(p.dateTaken), fields: ["dateTaken"] },
  { label: "Camera", text: (p) => [p.make, p.model].filter(Boolean).join(" ") || NO_VALUE, fields: [] },
  { label: "Lens", text: (p) => orDash(p.lens), fields: ["lens"] },
  { label: "Focal length", text: (p) => formatFocalLength(p.focalLength), fields: ["focalLength"] },
  { label: "Aperture", text: (p) => formatAperture(p.aperture), fields: ["aperture"] },
  { label: "Shutter", text: (p) => formatShutter(p.shutterSpeed), fields: ["shutterSpeed"] },
  { label: "ISO", text: (p) => formatIso(p.iso), fields: ["iso"] },
  {
    label: "GPS",
    text: (p) =>
      p.gpsLat === null || p.gpsLon === null ? "No GPS data" : `${formatCoordinate(p.gpsLat)}, ${formatCoordinate(p.gpsLon)}`,
    fields: ["gpsLat", "gpsLon"],
  },
  {
    label: "Place",
    text: (p) => (p.place === null ? "Not geocoded yet" : p.place === "" ? "No place found" : p.place),
    fields: [],
  },
  { label: "Copyright", text: (p) => orDash(p.copyright), fields: ["copyright"] },
  { label: "Artist / Creator", text: (p) => orDash(p.artist), fields: ["artist"] },
  { label: "Keywords", text: (p) => (p.keywords.length ? p.keywords.join(", ") : NO_VALUE), fields: [] },
];
