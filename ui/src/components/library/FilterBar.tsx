import { useMemo } from "react";
import { appStore, useAppStore } from "../../store/appStore";
import type { FacetKey, Filters, SortKey } from "../../store/types";
import { facetOptions } from "../../lib/photoFilter";
import { SORT_GROUPS, sortDirectionLabel } from "../../lib/photoSort";
import { selectFolderScopedPhotos } from "../../lib/visiblePhotos";
import { formatMonthLabel } from "../../lib/formatters";

const LOCATION_LABELS: Record<string, string> = { gps: "Has GPS", "no-gps": "No GPS data" };
const CHIP_ORDER: FacetKey[] = ["make", "lens", "date", "loc", "keyword"];

function chipText(key: FacetKey, value: string): string {
  if (key === "date") return formatMonthLabel(value);
  if (key === "loc") return LOCATION_LABELS[value] ?? value;
  return value;
}

function FacetSelect(props: {
  facet: FacetKey;
  allLabel: string;
  value: string;
  options: { value: string; label: string }[];
}) {
  const active = props.value !== "all";
  return (
    <select
      className={`select filter-select${active ? " active" : ""}`}
      aria-label={props.allLabel}
      value={props.value}
      onChange={(e) => appStore.getState().setFilter(props.facet, e.target.value)}
    >
      <option value="all">{props.allLabel}</option>
      {props.options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

const asOptions = (values: string[], label: (v: string) => string = (v) => v) =>
  values.map((v) => ({ value: v, label: label(v) }));

export function FilterBar({ showSort = true }: { showSort?: boolean }) {
  const filters = useAppStore((s) => s.filters);
  const scoped = useAppStore(selectFolderScopedPhotos);
  const options = useMemo(() => facetOptions(scoped, filters), [scoped, filters]);
  const { setFilter, clearFilters } = appStore.getState();

  const anyFilter = filters.search.trim() !== "" || CHIP_ORDER.some((k) => filters[k] !== "all");
  const showKeyword = options.keyword.length > 0 || filters.keyword !== "all";

  return (
    <div className="filter-area">
      <div className="filter-bar">
        <input
          type="search"
          className="input filter-search"
          placeholder="Filter by filename or keyword…"
          value={filters.search}
          onChange={(e) => setFilter("search", e.target.value)}
        />
        <FacetSelect facet="make" allLabel="All makes" value={filters.make} options={asOptions(options.make)} />
        <FacetSelect facet="lens" allLabel="All lenses" value={filters.lens} options={asOptions(options.lens)} />
        <FacetSelect
          facet="date"
          allLabel="All dates"
          value={filters.date}
          options={asOptions(options.date, formatMonthLabel)}
        />
        {showKeyword && (
          <FacetSelect facet="keyword" allLabel="All keywords" value={filters.keyword} options={asOptions(options.keyword)} />
        )}
        <FacetSelect
          facet="loc"
          allLabel="All locations"
          value={filters.loc}
          options={[
            { value: "gps", label: "Has GPS" },
            { value: "no-gps", label: "No GPS data" },
          ]}
        />
        {anyFilter && (
          <button type="button" className="btn-link filter-clear" onClick={clearFilters}>
            Clear filters
          </button>
        )}
        {showSort && <SortControl />}
      </div>
      <FilterChips filters={filters} />
    </div>
  );
}

function FilterChips({ filters }: { filters: Filters }) {
  const active = CHIP_ORDER.filter((k) => filters[k] !== "all");
  if (active.length === 0) return null;
  return (
    <div className="filter-chips">
      {active.map((k) => (
        <span key={k} className="filter-chip">
          <span className="filter-chip-text" title={chipText(k, filters[k])}>
            {chipText(k, filters[k])}
          </span>
          <button
            type="button"
            className="filter-chip-clear"
            aria-label={`Clear ${k} filter`}
            onClick={() => appStore.getState().setFilter(k, "all")}
          >
            ✕
          </button>
        </span>
      ))}
    </div>
  );
}

// WebKitGTK draws a drop-down's group headings as Pango markup without escaping them, so a bare
// "&" spoils the markup and the row keeps the previous row's text; escaped, it reads as written.
export function nativeMenuLabel(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function SortControl() {
  const sort = useAppStore((s) => s.sort);
  const setSort = useAppStore((s) => s.setSort);
  return (
    <div className="sort-control">
      <span className="sort-word">Sort</span>
      <select
        className="select sort-select"
        aria-label="Sort by"
        value={sort.key}
        onChange={(e) => setSort({ key: e.target.value as SortKey, direction: sort.direction })}
      >
        {SORT_GROUPS.map((g) => (
          <optgroup key={g.label} label={nativeMenuLabel(g.label)}>
            {g.options.map((o) => (
              <option key={o.key} value={o.key}>
                {o.label}
              </option>
            ))}
          </optgroup>
        ))}
      </select>
      <button
        type="button"
        className="btn sort-direction"
        title="Reverse sort order"
        onClick={() => setSort({ key: sort.key, direction: sort.direction === "asc" ? "desc" : "asc" })}
      >
        {sort.direction === "asc" ? "↑" : "↓"} {sortDirectionLabel(sort.key, sort.direction)}
      </button>
    </div>
  );
}
