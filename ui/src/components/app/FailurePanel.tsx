import { useAppStore } from "../../store/appStore";
import { ModalFrame } from "./Dialog";
import "./failurePanel.css";

// The photos the last batch could not do, each with its reason; it stays until dismissed.
export function FailurePanel() {
  const list = useAppStore((s) => s.failurePanel);
  const close = useAppStore((s) => s.closeFailurePanel);
  if (!list) return null;
  return (
    <ModalFrame
      overlayClassName="modal-overlay failure-overlay"
      className="modal-box wide failure-box"
      titleId="failure-title"
      title={list.title}
    >
      <ul className="failure-list">
        {list.items.map((item, i) => (
          <li key={i} className="failure-row">
            <span className="failure-file">{item.filename}</span>
            <span className="failure-reason">{item.reason}</span>
          </li>
        ))}
      </ul>
      <div className="modal-actions">
        <button type="button" className="btn btn-primary" onClick={close}>
          Dismiss
        </button>
      </div>
    </ModalFrame>
  );
}
