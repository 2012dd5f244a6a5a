import { useEffect, useMemo, useRef } from "react";
import { renameCheckKey } from "../../store/actions/rename";
import { useAppStore } from "../../store/appStore";
import { useHeldTargets } from "./heldPhotos";
import { RENAME_TOKENS, insertToken, renameNameProblem, renamePreview } from "./renameTemplate";
import { DialogButtons } from "../app/Dialog";
import { ToolDialog } from "./ToolDialog";

export function RenameDialog() {
  const flow = useAppStore((s) => s.renameFlow);
  const targets = useHeldTargets(flow);
  const renaming = useAppStore((s) => s.renaming);
  const close = useAppStore((s) => s.closeRenameModal);
  const setTemplate = useAppStore((s) => s.setRenameTemplate);
  const apply = useAppStore((s) => s.applyRename);
  const input = useRef<HTMLInputElement>(null);

  const rows = useMemo(() => renamePreview(flow.template, targets), [flow.template, targets]);
  const conflict = rows.some((r) => r.conflict);
  const renames = useMemo(() => rows.map((r) => ({ photoId: r.photo.id, newFilename: r.newName })), [rows]);
  const key = useMemo(() => renameCheckKey(renames), [renames]);
  const check = useAppStore((s) => s.renameFlow.check);
  const checkTargets = useAppStore((s) => s.checkRenameTargets);
  useEffect(() => {
    if (renames.length > 0) void checkTargets(renames);
  }, [renames, checkTargets]);
  const checked = check !== null && check.key === key;
  // What the name says is shown before what the backend found on disk.
  const problems = rows.map((r) => renameNameProblem(r.newName) ?? (checked ? (check.refused[r.photo.id] ?? null) : null));
  const refusedCount = problems.filter((p) => p !== null).length;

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
      {refusedCount > 0 && (
        <p className="tool-warning rename-refused-note">
          ⚠ {refusedCount} name{refusedCount === 1 ? "" : "s"} can't be used — change the template.
        </p>
      )}
      <div className="tool-preview modal-preview-list">
        {rows.map((r, i) => (
          <div key={r.photo.id} className={`tool-preview-row${r.conflict || problems[i] ? " conflict" : ""}`}>
            <span>{r.photo.filename}</span>
            <span>→</span>
            <span className="tool-mono">{r.newName}</span>
            {problems[i] && <span className="rename-problem">{problems[i]}</span>}
          </div>
        ))}
      </div>
      <DialogButtons
        onCancel={close}
        cancelDisabled={renaming}
        onApply={() => void apply(renames)}
        applyLabel={renaming ? "Renaming…" : `Rename ${rows.length} photos`}
        applyDisabled={renaming || conflict || refusedCount > 0 || !checked}
      />
    </ToolDialog>
  );
}
