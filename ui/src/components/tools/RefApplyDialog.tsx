import { useAppStore } from "../../store/appStore";
import { KEYWORDS_GROUP } from "../../store/actions/refApply";
import { FIELD_GROUPS } from "../../lib/fieldGroups";
import { displayFieldValue } from "../../lib/fieldValues";
import { DialogButtons } from "../app/Dialog";
import { ToolDialog } from "./ToolDialog";

export function RefApplyDialog() {
  const flow = useAppStore((s) => s.refFlow);
  const ref = useAppStore((s) => (s.refFlow.refPhotoId === null ? null : s.photos.find((p) => p.id === s.refFlow.refPhotoId)));
  const close = useAppStore((s) => s.closeRefModal);
  const toggle = useAppStore((s) => s.toggleRefGroup);
  const apply = useAppStore((s) => s.applyRefModal);

  const groups = ref
    ? [
        ...FIELD_GROUPS.map((g) => ({ name: g.name, detail: g.fields.map((f) => displayFieldValue(ref, f)).join(" · ") })),
        ...(ref.keywords.length > 0 ? [{ name: KEYWORDS_GROUP, detail: ref.keywords.join(" · ") }] : []),
      ]
    : [];
  const n = flow.targetIds.length;
  return (
    <ToolDialog open={!!ref} title="Apply from reference photo">
      {ref && (
        <>
          <p className="tool-note">Reference: {ref.filename} · Choose which fields to copy</p>
          <div className="tool-options">
            {groups.map((g) => (
              <label key={g.name} className="tool-option">
                <input type="checkbox" checked={!!flow.checkedGroups[g.name]} onChange={() => toggle(g.name)} />
                <span>
                  <div className="tool-option-name">{g.name}</div>
                  <div className="tool-option-detail">{g.detail}</div>
                </span>
              </label>
            ))}
          </div>
          <DialogButtons onCancel={close} onApply={() => void apply()} applyLabel={`Apply to ${n} photos`} />
        </>
      )}
    </ToolDialog>
  );
}
