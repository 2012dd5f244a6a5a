import type { ReactNode } from "react";
import type { Photo } from "../../api/types";
import { plural } from "../../store/actions/shared";
import { Grip, useDragPayload, type Commit } from "./FieldRow";

// A row of buttons that set its field; the row drags the field's stored value.
function PickerRow(props: {
  field: "rating" | "colorLabel";
  value: string;
  dragLabel: string;
  className: string;
  label: string;
  children: ReactNode;
}) {
  const drag = useDragPayload({ kind: "field", field: props.field, value: props.value, label: props.dragLabel });
  return (
    <div className={`field-row ${props.className} can-drag${drag.dragging ? " dragging" : ""}`} {...drag.props}>
      <span className="field-label">
        <Grip shown />
        {props.label}
      </span>
      {props.children}
    </div>
  );
}

export function RatingStars({ rating, onCommit }: { rating: number | null; onCommit: Commit }) {
  return (
    <PickerRow
      field="rating"
      value={rating === null ? "" : String(rating)}
      dragLabel="Rating"
      className="rating-row"
      label="Rating"
    >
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
    </PickerRow>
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
  return (
    <PickerRow field="colorLabel" value={label ?? ""} dragLabel="Color label" className="label-row" label="Label">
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
    </PickerRow>
  );
}
