import type { Photo } from "../../api/types";

const blank = (t: string | null | undefined) => t == null || t.trim() === "";

// True when the photo fails any checkup rule: missing GPS, copyright, artist, keywords or lens
// (an empty lens text passes; only a missing one counts).
export function hasCheckupIssue(p: Photo): boolean {
  return (
    p.gpsLat == null ||
    p.gpsLon == null ||
    blank(p.copyright) ||
    blank(p.artist) ||
    p.keywords.length === 0 ||
    p.lens == null
  );
}
