// The numbers the timestamp-shift and geotag tools send, and how they are written.
import type { GeotagFlow, TimestampShiftFlow } from "../store/types";

// Amount fields take whole, non-negative numbers; an empty or unreadable entry is 0.
export function wholeAmount(n: number): number {
  return Number.isFinite(n) ? Math.max(0, Math.floor(n)) : 0;
}

export function nonNegative(n: number): number {
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}

export function timestampShiftSeconds(f: Pick<TimestampShiftFlow, "direction" | "days" | "hours" | "minutes">): number {
  const s = f.days * 86400 + f.hours * 3600 + f.minutes * 60;
  return f.direction === "back" ? -s : s;
}

export function geotagOffsetSeconds(f: Pick<GeotagFlow, "offsetDirection" | "offsetHours" | "offsetMinutes">): number {
  const s = f.offsetHours * 3600 + f.offsetMinutes * 60;
  return f.offsetDirection === "behind" ? -s : s;
}

export function geotagMaxGapSeconds(f: Pick<GeotagFlow, "maxGapMinutes">): number {
  return Math.round(f.maxGapMinutes * 60);
}

export function splitClockOffset(seconds: number): { hours: number; minutes: number } {
  const a = Math.abs(seconds);
  return { hours: Math.floor(a / 3600), minutes: Math.round((a % 3600) / 60) };
}

export function formatClockOffset(seconds: number): string {
  const { hours, minutes } = splitClockOffset(seconds);
  const parts: string[] = [];
  if (hours > 0) parts.push(`${hours}h`);
  if (minutes > 0 || hours === 0) parts.push(`${minutes}m`);
  return `${parts.join(" ")} ${seconds < 0 ? "behind" : "ahead"}`;
}

const EXIF_RE = /^(\d{4}):(\d{2}):(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;
const pad = (n: number, width = 2) => String(n).padStart(width, "0");

// The preview shifts capture times the way the backend writes them: plain calendar
// arithmetic, no time zone, so a daylight-saving change never makes it lie by an hour.
// None for a text that is no valid EXIF date-time.
export function shiftExifDateAsWritten(text: string | null | undefined, seconds: number): string | null {
  const m = EXIF_RE.exec((text ?? "").trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return null;
  const base = new Date(0);
  base.setUTCFullYear(y, mo - 1, d);
  base.setUTCHours(h, mi, s, 0);
  if (base.getUTCFullYear() !== y || base.getUTCMonth() !== mo - 1 || base.getUTCDate() !== d) return null;
  const t = new Date(base.getTime() + seconds * 1000);
  if (Number.isNaN(t.getTime())) return null;
  return (
    `${pad(t.getUTCFullYear(), 4)}:${pad(t.getUTCMonth() + 1)}:${pad(t.getUTCDate())} ` +
    `${pad(t.getUTCHours())}:${pad(t.getUTCMinutes())}:${pad(t.getUTCSeconds())}`
  );
}
