import type { EditableFieldName } from "../../api/types";

// The capture time is left out: the timestamp shift handles it.
export const BATCH_EDIT_FIELDS: readonly { field: EditableFieldName; label: string }[] = [
  { field: "lens", label: "Lens" },
  { field: "focalLength", label: "Focal length" },
  { field: "aperture", label: "Aperture" },
  { field: "shutterSpeed", label: "Shutter" },
  { field: "iso", label: "ISO" },
  { field: "copyright", label: "Copyright" },
  { field: "artist", label: "Artist / Creator" },
  { field: "gpsLat", label: "Latitude" },
  { field: "gpsLon", label: "Longitude" },
  { field: "title", label: "Title" },
  { field: "caption", label: "Caption" },
  { field: "rating", label: "Rating" },
  { field: "colorLabel", label: "Color label" },
];
