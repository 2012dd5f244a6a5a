import { useEffect, useRef, useState } from "react";
import { exifToInputValue, inputValueToExif } from "../../lib/exifDateText";
import { Grip, useDragPayload, type Commit } from "./FieldRow";

const DRAG_SLOP_PX = 4;

export function DateFieldRow({ label, stored, onCommit }: { label: string; stored: string | null; onCommit: Commit }) {
  const [value, setValue] = useState(exifToInputValue(stored));
  const [focused, setFocused] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const pressAt = useRef<{ x: number; y: number } | null>(null);
  useEffect(() => setValue(exifToInputValue(stored)), [stored]);

  const payload = stored ? ({ kind: "field", field: "dateTaken", value: stored, label } as const) : null;
  const drag = useDragPayload(payload);

  function commit() {
    setFocused(false);
    // An input the user left alone sends nothing, even where its text does not read back to
    // the stored one (a wall-clock time that the local zone skips at a daylight-saving change).
    if (value === exifToInputValue(stored)) return;
    // an input may write fractions of a second; capture times keep whole seconds
    const exif = inputValueToExif(value.replace(/\.\d+$/, ""));
    if (exif === null) setValue(exifToInputValue(stored));
    else if (exif !== stored) void onCommit(exif);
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
      <span className="date-input-wrap">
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
