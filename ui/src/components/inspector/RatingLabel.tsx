import type { Photo } from "../../api/types";
import { Grip, useDragPayload, type Commit } from "./FieldRow";

const plural = (n: number) => (n === 1 ? "" : "s");

export function RatingStars({ rating, onCommit }: { rating: number | null; onCommit: Commit }) {
  const drag = useDragPayload({ kind: "field", field: "rating", value: rating === null ? "" : String(rating), label: "Rating" });
  return (
    <div className={`field-row rating-row can-drag${drag.dragging ? " dragging" : ""}`} {...drag.props}>
      <span className="field-label">
        <Grip shown />
        Rating
      </span>
      <span className="rating-stars">
        {[1, 2, 3, 4, 5].map((n) => (
          <button
            key={n}
            type="button"
            className={`star-btn${rating !== null && n <= rating ? " filled" : ""}`}
            title={`${n} star${plural(n)}`}
            onClick={() => void onCommit(rating === n ? "" : String(n))}
          >
            {rating !== null && n <= rating ? "★" : "☆"}
          </button>
        ))}
      </span>
    </div>
  );
}

export const LABEL_SWATCHES: readonly { name: string; color: string }[] = [
  { name: "Red", color: "var(--danger)" },
  { name: "Yellow", color: "#D9C23C" },
  { name: "Green", color: "var(--ok)" },
  { name: "Blue", color: "#4C86C6" },
  { name: "Purple", color: "#9B6BC0" },
];

export function ColorLabelPicker({ label, onCommit }: { label: Photo["colorLabel"]; onCommit: Commit }) {
  const drag = useDragPayload({ kind: "field", field: "colorLabel", value: label ?? "", label: "Color label" });
  return (
    <div className={`field-row label-row can-drag${drag.dragging ? " dragging" : ""}`} {...drag.props}>
      <span className="field-label">
        <Grip shown />
        Label
      </span>
      <span className="label-swatches">
        {LABEL_SWATCHES.map((s) => {
          const current = s.name === label;
          return (
            <button
              key={s.name}
              type="button"
              className={`label-swatch${current ? " current" : ""}`}
              style={{ background: s.color }}
              title={current ? `${s.name} — click to clear` : s.name}
              aria-label={s.name}
              onClick={() => void onCommit(current ? "" : s.name)}
            />
          );
        })}
        {label && (
          <button type="button" className="label-clear" title="Clear label" onClick={() => void onCommit("")}>
            ✕
          </button>
        )}
      </span>
    </div>
  );
}
