import { useAppStore } from "../../store/appStore";

// Closes only through its own buttons: neither a click beside the box nor a key dismisses it.
export function ConfirmDialog() {
  const request = useAppStore((s) => s.confirmDialog);
  const close = useAppStore((s) => s.closeConfirmDialog);
  if (!request) return null;
  return (
    <div className="modal-overlay confirm-overlay">
      <div className="modal-box confirm-box" role="alertdialog" aria-modal="true" aria-labelledby="confirm-title">
        <h2 id="confirm-title" className="modal-title">
          {request.title}
        </h2>
        <p className="confirm-message">{request.message}</p>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={close}>
            Cancel
          </button>
          <button
            type="button"
            className={`btn ${request.danger ? "btn-danger" : "btn-primary"}`}
            onClick={() => {
              close();
              void request.onConfirm();
            }}
          >
            {request.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
