import { useAppStore } from "../../store/appStore";
import "./failurePanel.css";

// The photos the last batch could not do, each with its reason; it stays until dismissed.
export function FailurePanel() {
  const list = useAppStore((s) => s.failurePanel);
  const close = useAppStore((s) => s.closeFailurePanel);
  if (!list) return null;
  return (
    <div className="modal-overlay failure-overlay">
      <div className="modal-box wide failure-box" role="dialog" aria-modal="true" aria-labelledby="failure-title">
        <h2 id="failure-title" className="modal-title">
          {list.title}
        </h2>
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
      </div>
    </div>
  );
}
