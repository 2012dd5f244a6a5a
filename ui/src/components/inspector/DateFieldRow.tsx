import { useEffect, useRef, useState } from "react";
import type { Photo } from "../../api/types";
import { exifToInputValue, inputValueToExif } from "../../lib/exifDateText";
import { fieldPayload } from "../../lib/fieldDragPayload";
import { formatDateText } from "../../lib/formatters";
import { Grip, useDragPayload, type Commit } from "./FieldRow";

const DRAG_SLOP_PX = 4;

export function DateFieldRow({ label, photo, onCommit }: { label: string; photo: Photo; onCommit: Commit }) {
  const stored = photo.dateTaken;
  const [value, setValue] = useState(exifToInputValue(stored));
  const [focused, setFocused] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const pressAt = useRef<{ x: number; y: number } | null>(null);
  const shown = useRef(stored);
  useEffect(() => {
    shown.current = stored;
    setValue(exifToInputValue(stored));
  }, [stored]);

  const empty = value === "" && !focused;
  const payload = fieldPayload(photo, "dateTaken", label);
  const drag = useDragPayload(payload);

  function commit() {
    setFocused(false);
    // An input the user left alone sends nothing, even where its text does not read back to
    // the stored one (a wall-clock time that the local zone skips at a daylight-saving change).
    const before = exifToInputValue(stored);
    if (value === before) return;
    // an input may write fractions of a second; capture times keep whole seconds
    const exif = inputValueToExif(value.replace(/\.\d+$/, ""));
    if (exif === null) setValue(before);
    else if (exif !== stored) {
      void Promise.resolve(onCommit(exif)).then(() => {
        // a refused value leaves the stored one; show it again unless the user is back in the box
        if (shown.current === stored && document.activeElement !== input.current) setValue(before);
      });
    }
  }

  return (
    <div
      className={`field-row date-row${drag.dragging ? " dragging" : ""}${payload ? " can-drag" : ""}`}
      data-field="dateTaken"
      {...drag.props}
    >
      <span className="field-label">
        <Grip shown={!!payload} />
        {label}
      </span>
      <span className={`date-input-wrap${empty ? " empty" : ""}`}>
        {/* An empty date input draws a date of its own as placeholder (WebKit: today's); it looks
            like a stored value, so the row says there is none until the user edits it. */}
        {empty && <span className="field-value date-empty">{formatDateText(null)}</span>}
        <input
          ref={input}
          type="datetime-local"
          step={1}
          className="field-value field-input"
          aria-label={label}
          value={value}
          onChange={(e) => setValue(e.target.value)}
          onFocus={() => setFocused(true)}
          onBlur={commit}
        />
        {/* While the row can be dragged, a press that does not move focuses the input and
            a press that moves drags the row. */}
        {payload && !focused && (
          <span
            className="date-drag-layer"
            onPointerDown={(e) => {
              pressAt.current = { x: e.clientX, y: e.clientY };
            }}
            onPointerMove={(e) => {
              const at = pressAt.current;
              if (at && Math.hypot(e.clientX - at.x, e.clientY - at.y) > DRAG_SLOP_PX) pressAt.current = null;
            }}
            onPointerUp={() => {
              if (pressAt.current) input.current?.focus();
              pressAt.current = null;
            }}
          />
        )}
      </span>
    </div>
  );
}
