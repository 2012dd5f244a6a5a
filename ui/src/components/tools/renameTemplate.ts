// File names built from a template of {tokens}; the extension is always the photo's own.
import type { Photo } from "../../api/types";

export const RENAME_TOKENS = ["{date}", "{time}", "{make}", "{lens}", "{location}", "{keyword}", "{orig}", "{seq}"] as const;

// Path separators would turn a keyword into a folder, which the backend refuses.
const fileSafe = (text: string) => text.replace(/[/\\]/g, "-");

export function resolveRenameToken(token: string, photo: Photo, seq: number): string | null {
  switch (token) {
    case "{date}":
      return photo.dateTaken ? photo.dateTaken.slice(0, 10).replaceAll(":", "") : "unknown-date";
    case "{time}": {
      const t = photo.dateTaken ?? "";
      const first = t.indexOf(" ");
      if (first < 0) return "000000";
      const second = t.indexOf(" ", first + 1);
      const time = (second < 0 ? t.slice(first + 1) : t.slice(first + 1, second)).replaceAll(":", "");
      return time === "" ? "000000" : time;
    }
    case "{make}":
      return photo.make ?? "UnknownMake";
    case "{lens}":
      return photo.lens === null ? "UnknownLens" : photo.lens.split(" ")[0];
    case "{location}":
      return photo.gpsLat !== null && photo.gpsLon !== null ? "GeoTagged" : "NoLocation";
    case "{keyword}":
      return photo.keywords.length > 0 ? fileSafe(photo.keywords[0]) : "untagged";
    case "{orig}":
      return photo.filename.replace(/\.[^.]+$/, "");
    case "{seq}":
      return String(seq).padStart(3, "0");
    default:
      return null;
  }
}

export function applyRenameTemplate(template: string, photo: Photo, seq: number): string {
  const name = template.replace(/\{[a-z]+\}/g, (run) => resolveRenameToken(run, photo, seq) ?? run);
  return `${name}.${photo.extension}`;
}

export interface RenameRow {
  photo: Photo;
  newName: string;
  conflict: boolean;
}

// One row per photo in the given order; a name that occurs twice marks every row holding it.
export function renamePreview(template: string, photos: readonly Photo[]): RenameRow[] {
  const names = photos.map((p, i) => applyRenameTemplate(template, p, i + 1));
  const counts = new Map<string, number>();
  for (const n of names) counts.set(n, (counts.get(n) ?? 0) + 1);
  return photos.map((photo, i) => ({ photo, newName: names[i], conflict: counts.get(names[i])! > 1 }));
}

// File systems here take names of at most this many bytes.
const NAME_MAX_BYTES = 255;

// Why a new name cannot be used as it stands, or null; what is on disk the backend checks.
export function renameNameProblem(name: string): string | null {
  if (name.includes("/")) return 'has a "/", which would make it a folder';
  const bytes = new TextEncoder().encode(name).length;
  if (bytes > NAME_MAX_BYTES) return `is ${bytes} bytes long; a file name holds at most ${NAME_MAX_BYTES}`;
  return null;
}

// The template with a token put in at the start of the input's selection, or at the end.
export function insertToken(template: string, token: string, at: number | null): { text: string; caret: number } {
  const pos = at === null || at < 0 || at > template.length ? template.length : at;
  return { text: template.slice(0, pos) + token + template.slice(pos), caret: pos + token.length };
}
