// The texts a contact sheet shows for each photo: two caption lines in the grid, ten columns
// in the table.
import type { ContactSheetFormat, ContactSheetPhotoInput, Photo } from "../api/types";
import { NO_VALUE, creditText, dimensionsText, exposureText, formatDateText, formatFocalLength } from "./formatters";

export function contactCaptionLines(p: Photo): string[] {
  return [p.filename, formatDateText(p.dateTaken)];
}

function placeText(p: Photo): string {
  if (p.gpsLat === null || p.gpsLon === null) return "No GPS data";
  if (p.place === null) return "Not geocoded yet";
  return p.place === "" ? NO_VALUE : p.place;
}

const orDash = (t: string | null | undefined) => (t ? t : NO_VALUE);

export const CONTACT_TABLE_COLUMNS: readonly { header: string; value: (p: Photo) => string }[] = [
  { header: "Filename", value: (p) => p.filename },
  { header: "Date", value: (p) => formatDateText(p.dateTaken) },
  { header: "Camera", value: (p) => orDash([p.make, p.model].filter(Boolean).join(" ")) },
  { header: "Lens", value: (p) => orDash(p.lens) },
  { header: "Focal Length", value: (p) => formatFocalLength(p.focalLength) },
  { header: "Exposure", value: exposureText },
  { header: "Place", value: placeText },
  { header: "Keywords", value: (p) => orDash(p.keywords.join(", ")) },
  { header: "Credit", value: creditText },
  { header: "Dimensions", value: dimensionsText },
];

export const CONTACT_SHEET_TITLES: Record<ContactSheetFormat, string> = {
  classic: "Brackenfold Contact Sheet",
  table: "Brackenfold Contact Table",
};

export function contactSheetInputs(
  format: ContactSheetFormat,
  photos: readonly Photo[],
): { photos: ContactSheetPhotoInput[]; columnHeaders: string[] } {
  if (format === "classic") {
    return { photos: photos.map((p) => ({ id: p.id, captionLines: contactCaptionLines(p), columns: [] })), columnHeaders: [] };
  }
  return {
    photos: photos.map((p) => ({ id: p.id, captionLines: [], columns: CONTACT_TABLE_COLUMNS.map((c) => c.value(p)) })),
    columnHeaders: CONTACT_TABLE_COLUMNS.map((c) => c.header),
  };
}
