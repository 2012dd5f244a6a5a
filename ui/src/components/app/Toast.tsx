import { useAppStore } from "../../store/appStore";

export function Toast() {
  const toast = useAppStore((s) => s.toast);
  const runUndo = useAppStore((s) => s.runToastUndo);
  return (
    <div className={`toast${toast.visible ? " visible" : ""}`} role="status" aria-live="polite" aria-hidden={!toast.visible}>
      <span className="toast-message">{toast.message}</span>
      {toast.visible && toast.undo && (
        <button type="button" className="btn-link toast-undo" onClick={runUndo}>
          Undo
        </button>
      )}
    </div>
  );
}
