import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type ReactNode } from "react";
import type { EditableFieldName, Photo } from "../../api/types";
import { type FieldDragPayload, fieldPayload, writeDragPayload } from "../../lib/fieldDragPayload";

export type Commit = (text: string) => void | Promise<void>;

// Drag state of a row: the row turns 35% opaque while its value is being dragged.
export function useDragPayload(payload: FieldDragPayload | null) {
  const [dragging, setDragging] = useState(false);
  if (!payload) return { dragging: false, props: {} };
  return {
    dragging,
    props: {
      draggable: true,
      onDragStart: (e: DragEvent) => {
        writeDragPayload(e.dataTransfer, payload);
        setDragging(true);
      },
      onDragEnd: () => setDragging(false),
    },
  };
}

export function Grip({ shown }: { shown: boolean }) {
  return shown ? (
    <span className="field-grip" aria-hidden="true">
      ⠿
    </span>
  ) : null;
}

export interface FieldRowProps {
  label: string;
  text: string;
  photo: Photo;
  field?: EditableFieldName | null;
  onCommit?: Commit | null;
  draggable?: boolean;
  wide?: boolean;
}

// A value committed when its box loses focus, and only when its text changed: leaving a row
// untouched never rewrites a stored value with its rounded display form.
export function FieldRow({ label, text, photo, field = null, onCommit = null, draggable = true, wide = false }: FieldRowProps) {
  const payload = draggable && field ? fieldPayload(photo, field, label) : null;
  const drag = useDragPayload(payload);
  return (
    <div
      className={`field-row${wide ? " wide" : ""}${drag.dragging ? " dragging" : ""}${payload ? " can-drag" : ""}`}
      data-field={field ?? undefined}
      {...drag.props}
    >
      <span className="field-label">
        <Grip shown={!!payload} />
        {label}
      </span>
      {onCommit ? (
        <ValueInput label={label} text={text} onCommit={onCommit} multiline={wide} />
      ) : (
        <span className="field-value">{text}</span>
      )}
    </div>
  );
}

// A wide box holds text that may run over several lines (captions): a one-line input would
// drop its line breaks from the first edit on.
function ValueInput({ label, text, onCommit, multiline }: { label: string; text: string; onCommit: Commit; multiline: boolean }) {
  const [draft, setDraft] = useState(text);
  const shown = useRef(text);
  const input = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  useEffect(() => {
    shown.current = text;
    setDraft(text);
  }, [text]);

  // A caption's box is as high as its wrapped text; the style sheet caps it and scrolls beyond.
  useLayoutEffect(() => {
    const box = input.current;
    if (!multiline || !box) return;
    box.style.height = "auto";
    box.style.height = `${box.scrollHeight + box.offsetHeight - box.clientHeight}px`;
  }, [multiline, draft]);

  const props = {
    ref: input,
    className: `field-value field-input${multiline ? " field-textarea" : ""}`,
    "aria-label": label,
    value: draft,
    onChange: (e: { target: { value: string } }) => setDraft(e.target.value),
    onFocus: () => {
      requestAnimationFrame(() => input.current?.select());
    },
    onBlur: () => {
      const typed = draft;
      const before = text;
      if (typed === before) return;
      void Promise.resolve(onCommit(typed)).then(() => {
        // a refused value leaves the stored one; show it again unless the user is back in the box
        if (shown.current === before && document.activeElement !== input.current) setDraft(before);
      });
    },
  };
  return multiline ? <textarea {...props} rows={Math.max(1, draft.split("\n").length)} /> : <input {...props} />;
}

// A block of rows whose head carries the drag handle of its field group.
export function Section(props: { title: ReactNode; handle?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <section className={`inspector-section${props.className ? ` ${props.className}` : ""}`}>
      <div className="inspector-section-head">
        <span className="section-title">{props.title}</span>
        {props.handle}
      </div>
      {props.children}
    </section>
  );
}
