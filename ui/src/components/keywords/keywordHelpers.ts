import type { KeywordSet } from "../../api/types";

export const SUGGESTION_LIMIT = 6;

export function nextKeywordSetName(sets: readonly Pick<KeywordSet, "name">[]): string {
  const taken = new Set(sets.map((s) => s.name));
  if (!taken.has("New set")) return "New set";
  let n = 2;
  while (taken.has(`New set ${n}`)) n++;
  return `New set ${n}`;
}

const lower = (t: string) => t.toLowerCase();

// Trimmed too, as the store compares when it adds to a set.
export function hasKeyword(keywords: readonly string[], keyword: string): boolean {
  const k = lower(keyword.trim());
  return keywords.some((x) => lower(x.trim()) === k);
}

// Vocabulary entries containing the typed text, leaving out what the photo already has.
export function keywordSuggestions(vocabulary: readonly string[], input: string, photoKeywords: readonly string[]): string[] {
  const q = lower(input.trim());
  if (!q) return [];
  const have = new Set(photoKeywords.map(lower));
  const out: string[] = [];
  for (const v of vocabulary) {
    const l = lower(v);
    if (l.includes(q) && !have.has(l)) {
      out.push(v);
      if (out.length === SUGGESTION_LIMIT) break;
    }
  }
  return out;
}
