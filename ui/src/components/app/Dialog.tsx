import type { ReactNode } from "react";

// What the dialogs draw alike: the titled box over the window, the Cancel and
// confirm pair at its foot, and the rows of buttons of which one is pressed.

// The overlay, the box and its title that every dialog draws; the title names the box for
// assistive technology.
export function ModalFrame(props: {
  overlayClassName: string;
  className: string;
  role?: "dialog" | "alertdialog";
  titleId: string;
  title: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className={props.overlayClassName}>
      <div className={props.className} role={props.role ?? "dialog"} aria-modal="true" aria-labelledby={props.titleId}>
        <h2 id={props.titleId} className="modal-title">
          {props.title}
        </h2>
        {props.children}
      </div>
    </div>
  );
}

// A dialog that the app mounts only while it is open; it closes only through its own buttons.
export function DialogBox(props: { titleId: string; className: string; title: ReactNode; children: ReactNode }) {
  return (
    <ModalFrame
      overlayClassName="modal-overlay cmdk-overlay"
      className={`modal-box wide renamemodal-box ${props.className}`}
      titleId={props.titleId}
      title={props.title}
    >
      {props.children}
    </ModalFrame>
  );
}

export function DialogButtons({
  onCancel,
  cancelDisabled = false,
  onApply,
  applyLabel,
  applyDisabled = false,
  applyTitle,
}: {
  onCancel: () => void;
  cancelDisabled?: boolean;
  onApply: () => void;
  applyLabel: string;
  applyDisabled?: boolean;
  applyTitle?: string;
}) {
  return (
    <div className="modal-actions">
      <button type="button" className="btn refbtn-cancel" disabled={cancelDisabled} onClick={onCancel}>
        Cancel
      </button>
      <button
        type="button"
        className="btn btn-primary refbtn-apply"
        disabled={applyDisabled}
        title={applyTitle}
        onClick={onApply}
      >
        {applyLabel}
      </button>
    </div>
  );
}

export function ToggleButtons<T extends string>(props: {
  className: string;
  choices: readonly (readonly [T, string])[];
  value: T;
  onChoose: (v: T) => void;
}) {
  return (
    <>
      {props.choices.map(([v, text]) => (
        <button
          key={v}
          type="button"
          className={`btn ${props.className}${props.value === v ? " active" : ""}`}
          aria-pressed={props.value === v}
          onClick={() => props.onChoose(v)}
        >
          {text}
        </button>
      ))}
    </>
  );
}
