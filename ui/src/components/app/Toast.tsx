import { useAppStore } from "../../store/appStore";

export function Toast() {
  const toast = useAppStore((s) => s.toast);
  const runUndo = useAppStore((s) => s.runToastUndo);
  const openFailures = useAppStore((s) => s.openFailurePanel);
  const hide = useAppStore((s) => s.hideToast);
  return (
    <div className={`toast${toast.visible ? " visible" : ""}`} role="status" aria-live="polite" aria-hidden={!toast.visible}>
      <span className="toast-message">{toast.message}</span>
      {toast.visible && toast.failures && (
        <button
          type="button"
          className="btn-link toast-failures"
          onClick={() => {
            if (toast.failures) openFailures(toast.failures);
            hide();
          }}
        >
          Show failures
        </button>
      )}
      {toast.visible && toast.undo && (
        <button type="button" className="btn-link toast-undo" onClick={runUndo}>
          Undo
        </button>
      )}
    </div>
  );
}
