import { useMemo, useRef } from "react";
import { useAppStore } from "../../store/appStore";
import { heldPhotos } from "./heldPhotos";
import { RENAME_TOKENS, insertToken, renamePreview } from "./renameTemplate";
import { DialogButtons } from "../app/Dialog";
import { ToolDialog } from "./ToolDialog";

export function RenameDialog() {
  const flow = useAppStore((s) => s.renameFlow);
  const photos = useAppStore((s) => s.photos);
  const renaming = useAppStore((s) => s.renaming);
  const close = useAppStore((s) => s.closeRenameModal);
  const setTemplate = useAppStore((s) => s.setRenameTemplate);
  const apply = useAppStore((s) => s.applyRename);
  const input = useRef<HTMLInputElement>(null);

  const rows = useMemo(
    () => (flow.open ? renamePreview(flow.template, heldPhotos(photos, flow.targetIds)) : []),
    [flow.open, flow.template, flow.targetIds, photos],
  );
  const conflict = rows.some((r) => r.conflict);

  function addToken(token: string) {
    const el = input.current;
    const { text, caret } = insertToken(flow.template, token, el ? el.selectionStart : null);
    setTemplate(text);
    requestAnimationFrame(() => {
      if (!input.current) return;
      input.current.focus();
      input.current.setSelectionRange(caret, caret);
    });
  }

  return (
    <ToolDialog open={flow.open} wide title={`Rename ${flow.targetIds.length} photos`}>
      <div className="tool-chips">
        {RENAME_TOKENS.map((t) => (
          <button key={t} type="button" className="btn tool-chip" onClick={() => addToken(t)}>
            {t}
          </button>
        ))}
      </div>
      <input
        ref={input}
        className="input tool-field tool-mono"
        aria-label="File name template"
        value={flow.template}
        onChange={(e) => setTemplate(e.currentTarget.value)}
      />
      <p className="tool-note">↺ Each photo's current filename is preserved (recoverable) in its XMP metadata</p>
      {conflict && <p className="tool-warning">⚠ Two or more names collide — add {"{seq}"} to keep results unique.</p>}
      <div className="tool-preview modal-preview-list">
        {rows.map((r) => (
          <div key={r.photo.id} className={`tool-preview-row${r.conflict ? " conflict" : ""}`}>
            <span>{r.photo.filename}</span>
            <span>→</span>
            <span className="tool-mono">{r.newName}</span>
          </div>
        ))}
      </div>
      <DialogButtons
        onCancel={close}
        cancelDisabled={renaming}
        onApply={() => void apply(rows.map((r) => ({ photoId: r.photo.id, newFilename: r.newName })))}
        applyLabel={renaming ? "Renaming…" : `Rename ${rows.length} photos`}
        applyDisabled={renaming || conflict}
      />
    </ToolDialog>
  );
}
