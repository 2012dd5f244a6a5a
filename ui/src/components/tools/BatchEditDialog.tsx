import { useAppStore } from "../../store/appStore";
import { BATCH_EDIT_FIELDS } from "./batchEditFields";
import { DialogButtons } from "../app/Dialog";
import { ToolDialog } from "./ToolDialog";

const NOTES = {
  sidecar: "Writes to each photo's XMP sidecar — originals are never modified.",
  direct: "Writes into each original file when saved — only its metadata is rewritten.",
} as const;

export function BatchEditDialog() {
  const flow = useAppStore((s) => s.batchEditFlow);
  const writeMode = useAppStore((s) => s.writeMode);
  const defaults = useAppStore((s) => s.defaultMetadata);
  const close = useAppStore((s) => s.closeBatchEditModal);
  const setField = useAppStore((s) => s.setBatchEditField);
  const setValue = useAppStore((s) => s.setBatchEditValue);
  const apply = useAppStore((s) => s.applyBatchEdit);

  const n = flow.targetIds.length;
  const fallback = flow.field === "copyright" || flow.field === "artist" ? defaults[flow.field] : null;
  return (
    <ToolDialog open={flow.open} title={`Batch edit ${n} photos`}>
      <p className="tool-note">{NOTES[writeMode] ?? NOTES.sidecar}</p>
      <select
        className="select tool-field"
        aria-label="Field"
        value={flow.field}
        onChange={(e) => setField(e.currentTarget.value)}
      >
        {BATCH_EDIT_FIELDS.map((f) => (
          <option key={f.field} value={f.field}>
            {f.label}
          </option>
        ))}
      </select>
      <input
        className="input tool-field"
        aria-label="New value"
        placeholder="New value…"
        value={flow.value}
        onChange={(e) => setValue(e.currentTarget.value)}
      />
      {fallback && flow.value !== fallback && (
        <button type="button" className="btn tool-field" onClick={() => setValue(fallback)}>
          Use default: "{fallback}"
        </button>
      )}
      {flow.error !== null && <p className="tool-warning">⚠ {flow.error}</p>}
      <DialogButtons
        onCancel={close}
        onApply={() => void apply()}
        applyLabel={flow.applying ? "Applying…" : `Apply to ${n} photos`}
        applyDisabled={flow.applying}
      />
    </ToolDialog>
  );
}
