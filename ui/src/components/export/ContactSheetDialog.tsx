import { useMemo } from "react";
import { actionTargets } from "../../store/actionTargets";
import { appStore, useAppStore } from "../../store/appStore";
import { plural } from "../../store/actions/shared";
import { DialogBox, DialogButtons, ToggleButtons } from "../app/Dialog";
import "./export.css";

const FORMAT_NAMES = { classic: "Grid", table: "Table" } as const;
const ORIENTATIONS = [
  ["portrait", "Portrait"],
  ["landscape", "Landscape"],
] as const;
const THEMES = [
  ["light", "Light"],
  ["dark", "Dark"],
] as const;

// Counts the photos that would show a place; the sheet itself is built from the targets of the
// moment the user confirms. Recounted only when one of the target inputs changes.
function usePlacedCount(enabled: boolean): number {
  const photos = useAppStore((s) => s.photos);
  const folders = useAppStore((s) => s.folders);
  const filters = useAppStore((s) => s.filters);
  const selectedFolderIds = useAppStore((s) => s.selectedFolderIds);
  const includeSubfolders = useAppStore((s) => s.includeSubfolders);
  const sort = useAppStore((s) => s.sort);
  const selectedIds = useAppStore((s) => s.selectedIds);
  return useMemo(() => {
    if (!enabled) return 0;
    const targets = actionTargets({ photos, folders, filters, selectedFolderIds, includeSubfolders, sort, selectedIds });
    return targets.filter((p) => !!p.place).length;
  }, [enabled, photos, folders, filters, selectedFolderIds, includeSubfolders, sort, selectedIds]);
}

export function ContactSheetDialog() {
  const flow = useAppStore((s) => s.contactSheetFlow);
  const generating = useAppStore((s) => s.generatingContactSheet);
  const placed = usePlacedCount(flow.open && flow.format === "table");
  if (!flow.open) return null;

  const { setContactSheetOrientation, setContactSheetTheme, closeContactSheetOptions, confirmContactSheetOptions } =
    appStore.getState();
  const n = flow.targetCount;
  return (
    <DialogBox
      titleId="contact-sheet-title"
      className="contact-sheet-box"
      title={`Contact Sheet (${FORMAT_NAMES[flow.format]}) for ${n} photo${plural(n)}`}
    >
      {flow.format === "table" && placed > 0 && (
        <p className="export-note">
          {placed} of {n} will show a resolved location in the Place column.
        </p>
      )}
      <ToggleGroup
        label="Orientation"
        choices={ORIENTATIONS}
        value={flow.orientation}
        onChoose={setContactSheetOrientation}
      />
      <ToggleGroup label="Theme" choices={THEMES} value={flow.theme} onChoose={setContactSheetTheme} />
      <DialogButtons
        onCancel={closeContactSheetOptions}
        cancelDisabled={generating}
        onApply={() => void confirmContactSheetOptions()}
        applyLabel={generating ? "Generating…" : "Choose destination & generate…"}
        applyDisabled={generating}
      />
    </DialogBox>
  );
}

function ToggleGroup<T extends string>(props: {
  label: string;
  choices: readonly (readonly [T, string])[];
  value: T;
  onChoose: (v: T) => void;
}) {
  return (
    <div className="contact-sheet-group" role="group" aria-label={props.label}>
      <span className="contact-sheet-group-label">{props.label}</span>
      <div className="contact-sheet-toggles">
        <ToggleButtons
          className="contact-sheet-toggle"
          choices={props.choices}
          value={props.value}
          onChoose={props.onChoose}
        />
      </div>
    </div>
  );
}
