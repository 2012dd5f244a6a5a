import type { EditableFieldName, Photo } from "../../api/types";
import { displayFieldValue } from "../../lib/fieldValues";
import { NO_VALUE } from "../../lib/formatters";

export interface CompareRow {
  label: string;
  text: (p: Photo) => string;
  fields: readonly EditableFieldName[];
}

// A row of one editable field, in the inspector's text for it.
const fieldRow = (label: string, field: EditableFieldName): CompareRow => ({
  label,
  text: (p) => displayFieldValue(p, field),
  fields: [field],
});

export const COMPARE_ROWS: readonly CompareRow[] = [
  { label: "Filename", text: (p) => p.filename, fields: [] },
  fieldRow("Title", "title"),
  fieldRow("Caption", "caption"),
  fieldRow("Rating", "rating"),
  fieldRow("Color label", "colorLabel"),
  fieldRow("Date taken", "dateTaken"),
  { label: "Camera", text: (p) => [p.make, p.model].filter(Boolean).join(" ") || NO_VALUE, fields: [] },
  fieldRow("Lens", "lens"),
  fieldRow("Focal length", "focalLength"),
  fieldRow("Aperture", "aperture"),
  fieldRow("Shutter", "shutterSpeed"),
  fieldRow("ISO", "iso"),
  {
    label: "GPS",
    text: (p) =>
      p.gpsLat === null || p.gpsLon === null
        ? "No GPS data"
        : `${displayFieldValue(p, "gpsLat")}, ${displayFieldValue(p, "gpsLon")}`,
    fields: ["gpsLat", "gpsLon"],
  },
  {
    label: "Place",
    text: (p) => (p.place === null ? "Not geocoded yet" : p.place === "" ? "No place found" : p.place),
    fields: [],
  },
  fieldRow("Copyright", "copyright"),
  fieldRow("Artist / Creator", "artist"),
  { label: "Keywords", text: (p) => (p.keywords.length ? p.keywords.join(", ") : NO_VALUE), fields: [] },
];
