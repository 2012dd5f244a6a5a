import { useId, type ReactNode } from "react";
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
    <div className="cmdk-overlay modal-overlay">
      <div className={`${box}${className ? ` ${className}` : ""}`} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="modal-title">
          {title}
        </h2>
        {children}
      </div>
    </div>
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
    <label className="tool-number">
      <span>{label}</span>
      <input
        className="input"
        type="number"
        min={0}
        step={step}
        value={value}
        onChange={(e) => onChange(e.currentTarget.valueAsNumber)}
      />
    </label>
  );
}
