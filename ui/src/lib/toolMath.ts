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

