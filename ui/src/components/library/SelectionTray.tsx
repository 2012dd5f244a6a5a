import { appStore, useAppStore } from "../../store/appStore";
import type { NoArgAction } from "../../store/types";

const TOOLS: { label: string; action: NoArgAction; primary?: boolean }[] = [
  { label: "Apply keyword set…", action: "openKeywordSetPicker" },
  { label: "Copy from reference…", action: "startPickReference" },
  { label: "Batch edit fields", action: "openBatchEditModal" },
  { label: "Rename…", action: "openRenameModal" },
  { label: "Shift timestamps…", action: "openTimestampShiftModal" },
  { label: "Geotag from GPX…", action: "openGeotagModal" },
  { label: "Export…", action: "openExportModal", primary: true },
];

export function SelectionTray() {
  const count = useAppStore((s) => s.selectedIds.size);
  return (
    <div className={`selection-tray${count > 0 ? " visible" : ""}`} aria-hidden={count === 0}>
      <span className="selection-tray-count">{count} selected</span>
      {TOOLS.map((t) => (
        <button
          key={t.action}
          type="button"
          className={`btn${t.primary ? " btn-primary" : ""}`}
          tabIndex={count > 0 ? 0 : -1}
          onClick={() => void appStore.getState()[t.action]()}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}
