// Which photos pass the library's filters, and the options each facet select offers.
import type { Photo } from "../api/types";
import type { FacetKey, Filters } from "../store/types";
import { isPlaceholderDate } from "./formatters";

const UNKNOWN = "Unknown";

function passes(p: Photo, f: Filters, scope: ReadonlySet<number> | null, search: string): boolean {
  if (f.make !== "all" && (p.make ?? UNKNOWN) !== f.make) return false;
  if (f.lens !== "all" && (p.lens ?? UNKNOWN) !== f.lens) return false;
  if (f.date !== "all" && (!p.dateTaken || isPlaceholderDate(p.dateTaken) || p.dateTaken.slice(0, 7) !== f.date)) return false;
  if (f.loc === "gps" && (p.gpsLat == null || p.gpsLon == null)) return false;
  if (f.loc === "no-gps" && p.gpsLat != null && p.gpsLon != null) return false;
  if (f.keyword !== "all" && !p.keywords.includes(f.keyword)) return false;
  if (scope && !scope.has(p.folderId)) return false;
  if (search) {
    if (!p.filename.toLowerCase().includes(search) && !p.keywords.some((k) => k.toLowerCase().includes(search))) {
      return false;
    }
  }
  return true;
}

export function filterPhotos(
  photos: readonly Photo[],
  filters: Filters,
  scope?: Iterable<number> | null,
): Photo[] {
  const scopeSet = scope ? (scope instanceof Set ? (scope as Set<number>) : new Set(scope)) : null;
  const search = filters.search.trim().toLowerCase();
  return photos.filter((p) => passes(p, filters, scopeSet, search));
}

export interface FacetOptions {
  make: string[];
  lens: string[];
  date: string[];
  keyword: string[];
}

const codeUnitSort = (values: Iterable<string>) => [...values].sort();
const keywordCollator = new Intl.Collator();

// Options of each facet from the folder-scoped photos under every other filter; a current
// value that no photo carries any more stays selectable.
export function facetOptions(scopedPhotos: readonly Photo[], filters: Filters): FacetOptions {
  const without = (key: FacetKey) => filterPhotos(scopedPhotos, { ...filters, [key]: "all" });
  const keep = (key: FacetKey, options: string[]) => {
    const current = filters[key];
    return current !== "all" && !options.includes(current) ? codeUnitSort([...options, current]) : options;
  };

  const make = codeUnitSort(new Set(without("make").map((p) => p.make ?? UNKNOWN)));
  const lens = codeUnitSort(new Set(without("lens").map((p) => p.lens ?? UNKNOWN)));
  const date = codeUnitSort(
    new Set(
      without("date")
        .filter((p) => p.dateTaken && !isPlaceholderDate(p.dateTaken))
        .map((p) => p.dateTaken!.slice(0, 7)),
    ),
  );
  const keyword = [...new Set(without("keyword").flatMap((p) => p.keywords))].sort(keywordCollator.compare);
  return {
    make: keep("make", make),
    lens: keep("lens", lens),
    date: keep("date", date),
    keyword: keep("keyword", keyword),
  };
}
