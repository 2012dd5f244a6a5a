import { EXPORT_OPTIONS, exportPrivacySummary, unsavedEditsNote } from "../../lib/exportPrivacy";
import { appStore, useAppStore } from "../../store/appStore";
import { DialogBox, DialogButtons } from "../app/Dialog";
import { useHeldTargets } from "../tools/heldPhotos";
import "./export.css";

// Copies of the selected photos, with the metadata the user does not want to share left out.
export function ExportDialog() {
  const flow = useAppStore((s) => s.exportFlow);
  const exporting = useAppStore((s) => s.exporting);
  const writeMode = useAppStore((s) => s.writeMode);
  const targets = useHeldTargets(flow);
  if (!flow.open) return null;

  const { toggleExportOption, closeExportModal, applyExport } = appStore.getState();
  const summary = exportPrivacySummary(targets);
  const dirtyNote = unsavedEditsNote(
    targets.filter((p) => p.dirty).length,
    flow.targetIds.length,
    writeMode,
  );
  return (
    <DialogBox titleId="export-title" className="export-box" title={`Export ${flow.targetIds.length} photos`}>
      <p className="export-text">
        Copies each photo to a folder you choose, without touching the originals. Choose what to include in the
        copies below — useful for sharing without giving away where or how a photo was taken.
      </p>
      {summary && <p className="export-note export-privacy">{summary} — uncheck the boxes below to leave them out.</p>}
      <div className="export-options">
        {EXPORT_OPTIONS.map((o) => (
          <label key={o.key} className="export-option">
            <input
              type="checkbox"
              checked={flow[o.key]}
              disabled={o.key !== "stripEverything" && flow.stripEverything}
              onChange={() => toggleExportOption(o.key)}
            />
            <span className="export-option-text">
              <span className="export-option-label">{o.label}</span>
              <span className="export-option-hint">{o.hint}</span>
            </span>
          </label>
        ))}
      </div>
      {dirtyNote && <p className="export-note export-dirty">{dirtyNote}</p>}
      <ul className="modal-preview-list export-files">
        {targets.map((p) => (
          <li key={p.id}>{p.filename}</li>
        ))}
      </ul>
      <DialogButtons
        onCancel={closeExportModal}
        cancelDisabled={exporting}
        onApply={() => void applyExport()}
        applyLabel={exporting ? "Exporting…" : "Choose destination & export…"}
        applyDisabled={exporting}
      />
    </DialogBox>
  );
}
