// The stored and the shown text of each editable field.
import type { EditableFieldName, Photo } from "../api/types";
import {
  NO_VALUE,
  formatAperture,
  formatCoordinate,
  formatDateText,
  formatFocalLength,
  formatIso,
  formatShutter,
} from "./formatters";

export const EDITABLE_FIELDS: readonly EditableFieldName[] = [
  "dateTaken",
  "lens",
  "focalLength",
  "aperture",
  "shutterSpeed",
  "iso",
  "gpsLat",
  "gpsLon",
  "copyright",
  "artist",
  "title",
  "caption",
  "rating",
  "colorLabel",
];

// The stored value as text (numbers in their shortest decimal form), or null for no value.
export function rawFieldValue(photo: Photo | null | undefined, field: EditableFieldName): string | null {
  if (!photo) return null;
  const v = photo[field];
  if (v === null || v === undefined || v === "") return null;
  return String(v);
}

const textOrDash = (t: string | null | undefined) => (t ? t : NO_VALUE);

export function ratingStars(rating: number | null | undefined): string {
  if (rating === null || rating === undefined) return "Not rated";
  const n = Math.max(0, Math.min(5, Math.trunc(rating)));
  return "★".repeat(n) + "☆".repeat(5 - n);
}

export function displayFieldValue(photo: Photo, field: EditableFieldName): string {
  switch (field) {
    case "dateTaken":
      return formatDateText(photo.dateTaken);
    case "focalLength":
      return formatFocalLength(photo.focalLength);
    case "aperture":
      return formatAperture(photo.aperture);
    case "shutterSpeed":
      return formatShutter(photo.shutterSpeed);
    case "iso":
      return formatIso(photo.iso);
    case "gpsLat":
      return formatCoordinate(photo.gpsLat);
    case "gpsLon":
      return formatCoordinate(photo.gpsLon);
    case "rating":
      return ratingStars(photo.rating);
    case "colorLabel":
      return photo.colorLabel ? photo.colorLabel : "None";
    case "lens":
    case "copyright":
    case "artist":
    case "title":
    case "caption":
      return textOrDash(photo[field]);
  }
}
