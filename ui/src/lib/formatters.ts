// The written forms of photo values shared by every view.
import type { Photo } from "../api/types";

export const NO_VALUE = "—";

// round(x × 10) / 10 with halves up, in its shortest decimal text.
export function roundOne(x: number): string {
  return String(Math.round(x * 10) / 10);
}

const missing = (v: unknown): v is null | undefined => v === null || v === undefined;

export function formatAperture(f: number | null | undefined): string {
  return missing(f) ? NO_VALUE : `f/${roundOne(f)}`;
}

export function formatShutter(seconds: number | null | undefined): string {
  if (missing(seconds)) return NO_VALUE;
  if (seconds >= 1) return `${roundOne(seconds)}s`;
  return `1/${Math.round(1 / seconds)}s`;
}

export function formatFocalLength(mm: number | null | undefined): string {
  return missing(mm) ? NO_VALUE : `${roundOne(mm)}mm`;
}

export function formatIso(iso: number | null | undefined): string {
  return missing(iso) ? NO_VALUE : String(iso);
}

export function formatCoordinate(deg: number | null | undefined): string {
  return missing(deg) ? NO_VALUE : deg.toFixed(4);
}

// Cameras without a set clock store this in place of a capture time: it is no date.
export function isPlaceholderDate(text: string): boolean {
  return /^0000:00:00(?: 00:00:00)?$/.test(text.trim());
}

export function formatDateText(text: string | null | undefined): string {
  if (missing(text) || text === "" || isPlaceholderDate(text)) return "Unknown date";
  const first = text.indexOf(" ");
  if (first < 0) return text.replaceAll(":", "-");
  const date = text.slice(0, first).replaceAll(":", "-");
  const second = text.indexOf(" ", first + 1);
  const time = second < 0 ? text.slice(first + 1) : text.slice(first + 1, second);
  return `${date} ${time}`;
}

export function formatMonthLabel(key: string): string {
  const m = /^(\d{4}):(\d{2})$/.exec(key);
  if (!m) return key;
  const year = Number(m[1]);
  const month = Number(m[2]);
  if (month < 1 || month > 12) return key;
  const d = new Date(2000, month - 1, 1);
  d.setFullYear(year);
  if (Number.isNaN(d.getTime())) return key;
  return d.toLocaleDateString(undefined, { month: "long", year: "numeric" });
}

export function placeholderHue(path: string): number {
  let h = 0;
  for (let i = 0; i < path.length; i++) {
    h = (h * 31 + path.charCodeAt(i)) % 4294967296;
  }
  return h % 360;
}

type ExposureFields = Pick<Photo, "aperture" | "shutterSpeed" | "iso">;

export function exposureText(p: ExposureFields): string {
  const parts: string[] = [];
  if (!missing(p.aperture)) parts.push(formatAperture(p.aperture));
  if (!missing(p.shutterSpeed)) parts.push(formatShutter(p.shutterSpeed));
  if (!missing(p.iso)) parts.push(`ISO ${p.iso}`);
  return parts.length ? parts.join(" · ") : NO_VALUE;
}

export function creditText(p: Pick<Photo, "copyright" | "artist">): string {
  const parts = [p.copyright, p.artist].filter((t): t is string => !!t);
  return parts.length ? parts.join(" · ") : NO_VALUE;
}

export function dimensionsText(p: Pick<Photo, "width" | "height">): string {
  return missing(p.width) || missing(p.height) ? NO_VALUE : `${p.width} × ${p.height}`;
}
