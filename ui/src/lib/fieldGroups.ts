import type { EditableFieldName } from "../api/types";

export interface FieldGroup {
  name: string;
  fields: readonly EditableFieldName[];
}

// Make and model are not editable and so belong to no group.
export const FIELD_GROUPS: readonly FieldGroup[] = [
  { name: "Date & Time", fields: ["dateTaken"] },
  { name: "Camera & Lens", fields: ["lens", "focalLength"] },
  { name: "Exposure", fields: ["aperture", "shutterSpeed", "iso"] },
  { name: "GPS & Location", fields: ["gpsLat", "gpsLon"] },
  { name: "Copyright", fields: ["copyright", "artist"] },
  { name: "Title & Caption", fields: ["title", "caption"] },
  { name: "Rating & Label", fields: ["rating", "colorLabel"] },
];
