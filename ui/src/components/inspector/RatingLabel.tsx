import type { ReactNode } from "react";
import type { Photo } from "../../api/types";
import { fieldPayload } from "../../lib/fieldDragPayload";
import { plural } from "../../store/actions/shared";
import { Grip, useDragPayload, type Commit } from "./FieldRow";

// A row of buttons that set its field; the row drags the field's stored value.
function PickerRow(props: {
  photo: Photo;
  field: "rating" | "colorLabel";
  dragLabel: string;
  className: string;
  label: string;
  children: ReactNode;
}) {
  const payload = fieldPayload(props.photo, props.field, props.dragLabel);
  const drag = useDragPayload(payload);
  return (
    <div
      className={`field-row ${props.className}${payload ? " can-drag" : ""}${drag.dragging ? " dragging" : ""}`}
      {...drag.props}
    >
      <span className="field-label">
        <Grip shown={!!payload} />
        {props.label}
      </span>
      {props.children}
    </div>
  );
}

export function RatingStars({ photo, onCommit }: { photo: Photo; onCommit: Commit }) {
  const rating = photo.rating;
  return (
    <PickerRow photo={photo} field="rating" dragLabel="Rating" className="rating-row" label="Rating">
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

export function ColorLabelPicker({ photo, onCommit }: { photo: Photo; onCommit: Commit }) {
  const label = photo.colorLabel;
  return (
    <PickerRow photo={photo} field="colorLabel" dragLabel="Color label" className="label-row" label="Label">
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
