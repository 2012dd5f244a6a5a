// The controls every dialog draws the same way: the Cancel and confirm pair at its foot, and the
// rows of buttons of which one is pressed.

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
