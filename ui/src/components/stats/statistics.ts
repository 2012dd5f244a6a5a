// The figures and histograms of the statistics view, computed from the photos in scope.
import type { Photo } from "../../api/types";
import { formatAperture, formatFocalLength, formatShutter } from "../../lib/formatters";

export const UNKNOWN = "Unknown";

export interface Bar {
  label: string;
  count: number;
}

const labelCollator = new Intl.Collator();

// Larger counts first; equal counts by label.
export function countByLabel(photos: readonly Photo[], label: (p: Photo) => string): Bar[] {
  const counts = new Map<string, number>();
  for (const p of photos) {
    const l = label(p);
    counts.set(l, (counts.get(l) ?? 0) + 1);
  }
  return [...counts]
    .map(([label, count]) => ({ label, count }))
    .sort((a, b) => b.count - a.count || labelCollator.compare(a.label, b.label));
}

// Each bucket holds the sizes below its bound, in decimal megabytes.
export const FileSizeBuckets: readonly { label: string; below: number }[] = [
  { label: "< 1 MB", below: 1_000_000 },
  { label: "1–5 MB", below: 5_000_000 },
  { label: "5–10 MB", below: 10_000_000 },
  { label: "10–20 MB", below: 20_000_000 },
  { label: "20–50 MB", below: 50_000_000 },
  { label: "50+ MB", below: Infinity },
];

export function fileSizeBucket(bytes: number): string {
  return FileSizeBuckets.find((b) => bytes < b.below)!.label;
}

// The size histogram keeps the bucket order rather than ordering by count.
export function fileSizeBars(photos: readonly Photo[]): Bar[] {
  const counts = new Map<string, number>();
  let unknown = 0;
  for (const p of photos) {
    if (p.fileSize == null) unknown++;
    else {
      const l = fileSizeBucket(p.fileSize);
      counts.set(l, (counts.get(l) ?? 0) + 1);
    }
  }
  const bars = FileSizeBuckets.filter((b) => counts.has(b.label)).map((b) => ({ label: b.label, count: counts.get(b.label)! }));
  if (unknown > 0) bars.push({ label: UNKNOWN, count: unknown });
  return bars;
}

export function formatBytes(bytes: number): string {
  // An average can be fractional; bytes are whole.
  if (bytes < 1000) return `${Math.round(bytes)} B`;
  if (bytes < 1_000_000) return `${(bytes / 1000).toFixed(1)} KB`;
  if (bytes < 1_000_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  return `${(bytes / 1_000_000_000).toFixed(2)} GB`;
}

const orUnknown = <T>(v: T | null | undefined, text: (v: T) => string) => (v == null ? UNKNOWN : text(v));

export function cameraLabel(p: Photo): string {
  const parts = [p.make, p.model].filter((t): t is string => t != null && t !== "");
  return parts.length ? parts.join(" ") : UNKNOWN;
}

export interface StatCard {
  title: string;
  limit: number;
  bars: Bar[];
}

const CARDS: readonly { title: string; limit: number; bars: (photos: readonly Photo[]) => Bar[] }[] = [
  { title: "CAMERA", limit: 8, bars: (ps) => countByLabel(ps, cameraLabel) },
  { title: "LENS", limit: 8, bars: (ps) => countByLabel(ps, (p) => p.lens ?? UNKNOWN) },
  { title: "APERTURE", limit: 8, bars: (ps) => countByLabel(ps, (p) => orUnknown(p.aperture, formatAperture)) },
  { title: "SHUTTER SPEED", limit: 8, bars: (ps) => countByLabel(ps, (p) => orUnknown(p.shutterSpeed, formatShutter)) },
  { title: "ISO", limit: 8, bars: (ps) => countByLabel(ps, (p) => orUnknown(p.iso, (n) => `ISO ${n}`)) },
  { title: "FOCAL LENGTH", limit: 8, bars: (ps) => countByLabel(ps, (p) => orUnknown(p.focalLength, formatFocalLength)) },
  {
    title: "RESOLUTION",
    limit: 8,
    bars: (ps) => countByLabel(ps, (p) => (p.width == null || p.height == null ? UNKNOWN : `${p.width} × ${p.height}`)),
  },
  { title: "FILE SIZE", limit: 10, bars: fileSizeBars },
];

export interface Statistics {
  photoCount: number;
  totalSize: string;
  averageSize: string;
  cameraCount: number;
  lensCount: number;
  cards: StatCard[];
}

export function computeStatistics(photos: readonly Photo[]): Statistics {
  let total = 0;
  let sized = 0;
  for (const p of photos) {
    if (p.fileSize != null) {
      total += p.fileSize;
      sized++;
    }
  }
  const cards = CARDS.map((c) => ({ title: c.title, limit: c.limit, bars: c.bars(photos) }));
  return {
    photoCount: photos.length,
    totalSize: formatBytes(total),
    averageSize: sized === 0 ? "—" : formatBytes(total / sized),
    cameraCount: cards[0].bars.length,
    lensCount: cards[1].bars.length,
    cards,
  };
}

// What a card draws: the first bars up to its limit, each scaled against the largest shown.
export function cardRows(card: StatCard): { shown: (Bar & { fraction: number })[]; more: number } {
  const shown = card.bars.slice(0, card.limit);
  const max = Math.max(1, ...shown.map((b) => b.count));
  return { shown: shown.map((b) => ({ ...b, fraction: b.count / max })), more: card.bars.length - shown.length };
}
