// What the checkup looks for, in the order its groups are listed.
import type { Photo } from "../../api/types";

export type CheckupRuleId = "missing-gps" | "missing-copyright" | "missing-artist" | "no-keywords" | "missing-lens";
export type CheckupFixField = "copyright" | "artist";

export interface CheckupRule {
  id: CheckupRuleId;
  label: string;
  test: (p: Photo) => boolean;
  // The default that fixes the group in one click, when there is one.
  fixField: CheckupFixField | null;
}

const blank = (t: string | null | undefined) => t == null || t.trim() === "";

export const CheckupRules: readonly CheckupRule[] = [
  { id: "missing-gps", label: "Missing GPS", test: (p) => p.gpsLat == null || p.gpsLon == null, fixField: null },
  { id: "missing-copyright", label: "Missing copyright", test: (p) => blank(p.copyright), fixField: "copyright" },
  { id: "missing-artist", label: "Missing artist / creator", test: (p) => blank(p.artist), fixField: "artist" },
  { id: "no-keywords", label: "No keywords", test: (p) => p.keywords.length === 0, fixField: null },
  // An empty lens text is a value the user chose; only an absent one counts.
  { id: "missing-lens", label: "Missing lens", test: (p) => p.lens == null, fixField: null },
];

export function hasCheckupIssue(p: Photo): boolean {
  return CheckupRules.some((r) => r.test(p));
}

export interface CheckupGroupData {
  rule: CheckupRule;
  photos: Photo[];
}

// The groups that hold at least one photo, in rule order; a photo joins every group it fails.
export function checkupGroups(photos: readonly Photo[]): CheckupGroupData[] {
  const groups = CheckupRules.map((rule) => ({ rule, photos: [] as Photo[] }));
  for (const p of photos) {
    for (const g of groups) if (g.rule.test(p)) g.photos.push(p);
  }
  return groups.filter((g) => g.photos.length > 0);
}
