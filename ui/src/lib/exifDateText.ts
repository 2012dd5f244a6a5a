// Capture times stay EXIF text (YYYY:MM:DD HH:MM:SS, no zone); these read them as local
// wall-clock time where a date value is needed.

const EXIF_RE = /^(\d{4}):(\d{2}):(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;
const INPUT_RE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/;

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

function localDate(y: number, mo: number, d: number, h: number, mi: number, s: number): Date | null {
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return null;
  const date = new Date(2000, 0, 1, h, mi, s);
  date.setFullYear(y, mo - 1, d);
  if (Number.isNaN(date.getTime())) return null;
  // a day past the month's end rolls over in Date; that is no valid date
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date;
}

function fromMatch(m: RegExpExecArray | null): Date | null {
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
  return localDate(y, mo, d, h, mi, s);
}

export function parseExifDate(text: string | null | undefined): Date | null {
  if (text === null || text === undefined) return null;
  return fromMatch(EXIF_RE.exec(text.trim()));
}

// Wall-clock fields kept in a UTC date: conversions and shifts of capture times are plain
// calendar arithmetic, as the backend does it, so no daylight-saving change moves them by an hour
// (a local 02:30 on the night the clocks skip it has no local Date).
function wallClock(m: RegExpExecArray | null): Date | null {
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return null;
  const date = new Date(0);
  date.setUTCFullYear(y, mo - 1, d);
  date.setUTCHours(h, mi, s, 0);
  if (date.getUTCFullYear() !== y || date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== d) return null;
  return date;
}

function formatWallClock(date: Date, dateSep: string, middle: string): string {
  return (
    `${pad(date.getUTCFullYear(), 4)}${dateSep}${pad(date.getUTCMonth() + 1)}${dateSep}${pad(date.getUTCDate())}` +
    `${middle}${pad(date.getUTCHours())}:${pad(date.getUTCMinutes())}:${pad(date.getUTCSeconds())}`
  );
}

export function shiftExifDate(text: string | null | undefined, seconds: number): string | null {
  const d = wallClock(EXIF_RE.exec((text ?? "").trim()));
  if (!d) return null;
  const shifted = new Date(d.getTime() + seconds * 1000);
  return Number.isNaN(shifted.getTime()) ? null : formatWallClock(shifted, ":", " ");
}

// Capture times are written with four-digit years, 0000 to 9999; the backend refuses a shift
// that would take one outside them. A text that is no capture time has nothing to shift.
function yearStart(year: number): number {
  const d = new Date(0);
  d.setUTCFullYear(year, 0, 1);
  return d.getTime();
}
const FIRST = yearStart(0);
const AFTER_LAST = yearStart(10000);
export function isExifShiftInRange(text: string | null | undefined, seconds: number): boolean {
  const d = wallClock(EXIF_RE.exec((text ?? "").trim()));
  if (!d) return true;
  const t = d.getTime() + seconds * 1000;
  return Number.isFinite(t) && t >= FIRST && t < AFTER_LAST;
}

export function exifToInputValue(text: string | null | undefined): string {
  const d = wallClock(EXIF_RE.exec((text ?? "").trim()));
  return d ? formatWallClock(d, "-", "T") : "";
}

export function inputValueToExif(value: string | null | undefined): string | null {
  if (!value) return null;
  const full = /:\d{2}:\d{2}$/.test(value) ? value : `${value}:00`;
  const d = wallClock(INPUT_RE.exec(full));
  return d ? formatWallClock(d, ":", " ") : null;
}
