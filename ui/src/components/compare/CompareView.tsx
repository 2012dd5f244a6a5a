import { useEffect, useMemo, useState } from "react";
import type { Photo } from "../../api/types";
import { appStore, useAppStore } from "../../store/appStore";
import { rawFieldValue } from "../../lib/fieldValues";
import { sortPhotos } from "../../lib/photoSort";
import { isViewKeyBlocked } from "../../lib/modalGuards";
import { useThumbnail } from "../library/thumbnailCache";
import { COMPARE_ROWS, type CompareRow } from "./compareRows";
import "./compare.css";

function copyRow(row: CompareRow, anchor: Photo, other: Photo): void {
  const fields = row.fields
    .map((field) => ({ field, value: rawFieldValue(anchor, field) }))
    .filter((f): f is { field: CompareRow["fields"][number]; value: string } => f.value !== null);
  if (fields.length === 0) return;
  void appStore.getState().applyFieldsToTargets(fields, [other.id], row.label);
}

export function CompareView() {
  const photos = useAppStore((s) => s.photos);
  const selectedIds = useAppStore((s) => s.selectedIds);
  const sort = useAppStore((s) => s.sort);
  const showOnlyDiff = useAppStore((s) => s.showOnlyDiff);
  const toggleShowOnlyDiff = useAppStore((s) => s.toggleShowOnlyDiff);
  const [anchorId, setAnchorId] = useState<number | null>(null);
  const [step, setStep] = useState(0);

  const compared = useMemo(
    () => sortPhotos(photos.filter((p) => selectedIds.has(p.id)), sort),
    [photos, selectedIds, sort],
  );
  const anchor = compared.find((p) => p.id === anchorId) ?? compared[0];
  const others = anchor ? compared.filter((p) => p !== anchor) : [];
  const index = Math.max(0, Math.min(step, others.length - 1));
  const other = others[index];

  useEffect(() => {
    const count = others.length;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
      const s = appStore.getState();
      if (count < 2 || s.lightboxOpen || isViewKeyBlocked(s, e, document.activeElement)) return;
      e.preventDefault();
      setStep((s) => {
        const at = Math.max(0, Math.min(s, count - 1));
        return e.key === "ArrowRight" ? Math.min(at + 1, count - 1) : Math.max(at - 1, 0);
      });
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [others.length]);

  if (compared.length === 0 || !anchor) {
    return <section className="main-view compare-view compare-empty">Select 2 or more photos in the Library to compare them.</section>;
  }
  if (!other) {
    return (
      <section className="main-view compare-view compare-empty">
        Select 1 more photo in the Library to compare it against this one.
      </section>
    );
  }

  const lines = COMPARE_ROWS.map((row) => {
    const a = row.text(anchor);
    const b = row.text(other);
    return { row, a, b, differs: a !== b };
  });
  const shown = showOnlyDiff ? lines.filter((l) => l.differs) : lines;

  return (
    <section className="main-view compare-view">
      <div className="compare-head">
        <h2 className="view-title">
          {anchor.filename} vs {other.filename}
          {others.length > 1 && (
            <span className="compare-hint">
              {" "}
              · {index + 1} of {others.length} · use ← →
            </span>
          )}
        </h2>
        <label className="toggle-row">
          <span>Show only differences</span>
          <input type="checkbox" className="switch" role="switch" checked={showOnlyDiff} onChange={toggleShowOnlyDiff} />
        </label>
      </div>
      <div className="compare-grid">
        <div className="compare-label compare-head-cell">Field</div>
        <CompareThumb photo={anchor} isAnchor />
        <CompareThumb
          photo={other}
          onMakeAnchor={() => {
            setAnchorId(other.id);
            setStep(0);
          }}
        />
        {shown.length === 0 ? (
          <div className="compare-none">No differences between these two photos.</div>
        ) : (
          shown.map(({ row, a, b, differs }) => (
            <div key={row.label} className={`compare-line${differs ? " differs" : ""}`} data-row={row.label}>
              <div className="compare-label">{row.label}</div>
              <div className="compare-cell">{a}</div>
              <div className="compare-cell compare-other">
                <span>{b}</span>
                {differs && row.fields.length > 0 && (
                  <button
                    type="button"
                    className="compare-copy"
                    title={`Copy ${row.label.toLowerCase()} from ${anchor.filename}`}
                    onClick={() => copyRow(row, anchor, other)}
                  >
                    ← copy
                  </button>
                )}
              </div>
            </div>
          ))
        )}
      </div>
    </section>
  );
}

function CompareThumb({ photo, isAnchor = false, onMakeAnchor }: { photo: Photo; isAnchor?: boolean; onMakeAnchor?: () => void }) {
  const { url } = useThumbnail(photo.id);
  return (
    <div className="compare-thumb">
      {url ? <img src={url} alt={photo.filename} /> : <div className="compare-thumb-empty" />}
      {isAnchor ? (
        <span className="compare-anchor-badge" title="This photo is the comparison anchor">
          📌 Anchor
        </span>
      ) : (
        <button type="button" className="compare-make-anchor" title="Make this photo the anchor" onClick={onMakeAnchor}>
          📌 Make anchor
        </button>
      )}
    </div>
  );
}
