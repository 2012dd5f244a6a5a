import { useId, useState, type ReactNode } from "react";
import { ModalFrame } from "../app/Dialog";
import "./tools.css";

// Every tool dialog stays mounted for the life of the window and draws only a hidden overlay
// while its flow is closed. It closes only through its own buttons: the overlay takes no
// clicks and no keys.
export function ToolDialog({
  open,
  wide = false,
  title,
  className,
  children,
}: {
  open: boolean;
  wide?: boolean;
  title: ReactNode;
  className?: string;
  children: ReactNode;
}) {
  const titleId = useId();
  if (!open) return <div className="cmdk-overlay modal-overlay" hidden />;
  const box = wide ? "renamemodal-box modal-box wide" : "refmodal-box modal-box";
  return (
    <ModalFrame
      overlayClassName="cmdk-overlay modal-overlay"
      className={`${box}${className ? ` ${className}` : ""}`}
      titleId={titleId}
      title={title}
    >
      {children}
    </ModalFrame>
  );
}

export function NumberField({
  label,
  value,
  onChange,
  step = 1,
}: {
  label: string;
  value: number;
  onChange: (n: number) => void;
  step?: number | "any";
}) {
  return (
    <NumberLabel label={label}>
      <input
        className="input"
        type="number"
        min={0}
        step={step}
        value={value}
        onChange={(e) => onChange(e.currentTarget.valueAsNumber)}
      />
    </NumberLabel>
  );
}

function NumberLabel({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="tool-number">
      <span>{label}</span>
      {children}
    </label>
  );
}

// A whole number of at most seven digits (ten thousand years of days), never negative: the
// direction buttons give the sign. The box keeps exactly the text it shows, and a key that would
// make any other text ("-5", "1e3", "2.5") is refused. An empty box counts as 0.
const WHOLE_TEXT = /^\d{0,7}$/;

export function WholeNumberField({ label, value, onChange }: { label: string; value: number; onChange: (n: number) => void }) {
  const [text, setText] = useState(String(value));
  const held = Number(text || "0");
  // a new value from the store (the dialog opened again) replaces the text
  const shown = held === value ? text : String(value);
  return (
    <NumberLabel label={label}>
      <input
        className="input tool-whole"
        type="text"
        inputMode="numeric"
        value={shown}
        onChange={(e) => {
          const typed = e.currentTarget.value.trim();
          if (!WHOLE_TEXT.test(typed)) return;
          setText(typed);
          onChange(Number(typed || "0"));
        }}
      />
    </NumberLabel>
  );
}
