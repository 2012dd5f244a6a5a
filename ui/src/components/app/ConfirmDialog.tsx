import { useAppStore } from "../../store/appStore";
import { ModalFrame } from "./Dialog";

// Closes only through its own buttons: neither a click beside the box nor a key dismisses it.
export function ConfirmDialog() {
  const request = useAppStore((s) => s.confirmDialog);
  const close = useAppStore((s) => s.closeConfirmDialog);
  if (!request) return null;
  return (
    <ModalFrame
      overlayClassName="modal-overlay confirm-overlay"
      className="modal-box confirm-box"
      role="alertdialog"
      titleId="confirm-title"
      title={request.title}
    >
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
    </ModalFrame>
  );
}
