// The library's CSV export: one row per photo, fields quoted only where a spreadsheet needs it.
import type { Photo } from "../api/types";
import { formatAperture, formatDateText, formatFocalLength, formatShutter } from "./formatters";

// Absent values stay empty fields; the display dash would read as data in a spreadsheet.
const present = <T,>(v: T | null | undefined, text: (v: T) => string): string =>
  v === null || v === undefined ? "" : text(v);
const plain = (v: string | number | null | undefined) => present(v, String);

// A spreadsheet runs a cell that starts like a formula; in text the apostrophe keeps it text.
const text = (value: string) => (/^[=+\-@\t\r]/.test(value) ? `'${value}` : value);

// Numeric columns keep their sign: "-0.5" is a longitude, not a formula.
export const CSV_COLUMNS: readonly { header: string; value: (p: Photo) => string }[] = [
  { header: "Filename", value: (p) => text(p.filename) },
  { header: "Date Taken", value: (p) => formatDateText(p.dateTaken) },
  { header: "Make", value: (p) => text(plain(p.make)) },
  { header: "Model", value: (p) => text(plain(p.model)) },
  { header: "Lens", value: (p) => text(plain(p.lens)) },
  { header: "Focal Length", value: (p) => present(p.focalLength, formatFocalLength) },
  { header: "Aperture", value: (p) => present(p.aperture, formatAperture) },
  { header: "Shutter Speed", value: (p) => present(p.shutterSpeed, formatShutter) },
  { header: "ISO", value: (p) => plain(p.iso) },
  { header: "GPS Latitude", value: (p) => plain(p.gpsLat) },
  { header: "GPS Longitude", value: (p) => plain(p.gpsLon) },
  { header: "Place", value: (p) => text(plain(p.place)) },
  { header: "Keywords", value: (p) => text(p.keywords.join("; ")) },
  { header: "Copyright", value: (p) => text(plain(p.copyright)) },
  { header: "Artist", value: (p) => text(plain(p.artist)) },
  { header: "Width", value: (p) => plain(p.width) },
  { header: "Height", value: (p) => plain(p.height) },
  { header: "File Path", value: (p) => text(p.path) },
];

export function csvQuote(field: string): string {
  return /[",\r\n]/.test(field) ? `"${field.replaceAll('"', '""')}"` : field;
}

// Every row ends with CR LF, the last one too.
export function csvJoin(rows: readonly (readonly string[])[]): string {
  return rows.map((row) => row.join(",") + "\r\n").join("");
}

export function csvContent(photos: readonly Photo[]): string {
  const rows = [CSV_COLUMNS.map((c) => c.header), ...photos.map((p) => CSV_COLUMNS.map((c) => c.value(p)))];
  return csvJoin(rows.map((row) => row.map(csvQuote)));
}
