import { useEffect, useState } from "react";
import { appStore, useAppStore } from "../../store/appStore";
import { plural } from "../../store/actions/shared";
import { DialogButtons } from "../app/Dialog";
import { ToolDialog } from "./ToolDialog";

export function KeywordSetPickerDialog() {
  const flow = useAppStore((s) => s.keywordSetPickerFlow);
  const sets = useAppStore((s) => s.keywordSets);
  const close = useAppStore((s) => s.closeKeywordSetPicker);
  const apply = useAppStore((s) => s.applyKeywordSetToSelection);
  const [chosenId, setChosenId] = useState<number | null>(null);

  // Each opening starts from the active set, else the first one.
  useEffect(() => {
    if (!flow.open) return;
    const { keywordSets, activeKeywordSetId } = appStore.getState();
    setChosenId(keywordSets.some((k) => k.id === activeKeywordSetId) ? activeKeywordSetId : (keywordSets[0]?.id ?? null));
  }, [flow.open]);

  const n = flow.targetIds.length;
  const chosen = sets.find((k) => k.id === chosenId) ?? null;
  const empty = chosen !== null && chosen.items.length === 0;
  return (
    <ToolDialog open={flow.open} title="Apply keyword set">
      <p className="tool-note">
        Choose which set to apply to {n} photo{plural(n)}
      </p>
      <div className="tool-options" role="radiogroup">
        {sets.map((k) => (
          <label key={k.id} className="tool-option">
            <input type="radio" name="keyword-set-pick" checked={k.id === chosenId} onChange={() => setChosenId(k.id)} />
            <span>
              <div className="tool-option-name">{k.name}</div>
              <div className="tool-option-detail">
                {k.items.length > 0 ? k.items.map((i) => i.keyword).join(" · ") : "No keywords yet"}
              </div>
            </span>
          </label>
        ))}
      </div>
      <DialogButtons
        onCancel={close}
        onApply={() => {
          if (chosen) void apply(chosen.id);
        }}
        applyLabel={`Apply to ${n} photo${plural(n)}`}
        applyDisabled={chosen === null || empty}
        applyTitle={empty ? `"${chosen.name}" has no keywords yet` : undefined}
      />
    </ToolDialog>
  );
}
