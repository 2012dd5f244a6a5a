import { useLayoutEffect, useRef, useState } from "react";
import { appStore, useAppStore } from "../../store/appStore";
import type { NoArgAction } from "../../store/types";
import { MENU_ROW_HEIGHT } from "../app/contextMenuGeometry";
import { setTrayReserve, trayReserveFor } from "./trayReserve";

interface Tool {
  label: string;
  short: string;
  action: NoArgAction;
  primary?: boolean;
}

const TOOLS: Tool[] = [
  { label: "Apply keyword set…", short: "Keywords…", action: "openKeywordSetPicker" },
  { label: "Copy from reference…", short: "Reference…", action: "startPickReference" },
  { label: "Batch edit fields", short: "Batch edit", action: "openBatchEditModal" },
  { label: "Rename…", short: "Rename…", action: "openRenameModal" },
  { label: "Shift timestamps…", short: "Shift times…", action: "openTimestampShiftModal" },
  { label: "Geotag from GPX…", short: "Geotag…", action: "openGeotagModal" },
  { label: "Export…", short: "Export…", action: "openExportModal", primary: true },
];

// Where the tray has no room for one row, the rarer actions go into "More", in this order;
// the export goes last, in the smallest window with the inspector open.
const RAREST_FIRST: NoArgAction[] = [
  "openGeotagModal",
  "startPickReference",
  "openTimestampShiftModal",
  "openRenameModal",
  "openBatchEditModal",
  "openKeywordSetPicker",
  "openExportModal",
];
// Level 0: full labels; 1: short labels; 1 + k: short labels and the k rarest in "More".
const LAST_LEVEL = 1 + RAREST_FIRST.length;

function toolsAt(level: number): { shown: Tool[]; more: Tool[]; short: boolean } {
  const moved = new Set(RAREST_FIRST.slice(0, Math.max(0, level - 1)));
  return {
    shown: TOOLS.filter((t) => !moved.has(t.action)),
    more: TOOLS.filter((t) => moved.has(t.action)),
    short: level > 0,
  };
}

function openMore(button: HTMLElement, more: Tool[]): void {
  const r = button.getBoundingClientRect();
  const height = more.length * MENU_ROW_HEIGHT + 8;
  appStore.getState().openContextMenu(
    r.left,
    r.top - height - 4,
    more.map((t) => ({ label: t.label, onClick: () => void appStore.getState()[t.action]() })),
  );
}

export function SelectionTray() {
  const count = useAppStore((s) => s.selectedIds.size);
  const ref = useRef<HTMLDivElement>(null);
  const [room, setRoom] = useState(0);
  // The level that fits is searched again whenever the room or the count's text changes.
  const [fit, setFit] = useState({ key: "", level: 0 });
  const key = `${room}:${count}`;
  const level = fit.key === key ? fit.level : 0;
  const shown = count > 0;

  useLayoutEffect(() => {
    const tray = ref.current;
    const slot = tray?.parentElement;
    if (!tray || !slot) return;
    const measure = () => {
      setRoom(slot.clientWidth);
      const reserve = tray.classList.contains("visible") ? trayReserveFor(tray.offsetHeight) : 0;
      slot.style.setProperty("--tray-reserve", `${reserve}px`);
      setTrayReserve(reserve);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(slot);
    ro.observe(tray);
    return () => ro.disconnect();
  }, [shown]);

  useLayoutEffect(() => {
    const tray = ref.current;
    if (!tray || count === 0) return;
    if (tray.scrollWidth > tray.clientWidth && level < LAST_LEVEL) setFit({ key, level: level + 1 });
    else if (fit.key !== key) setFit({ key, level });
  }, [count, level, key, fit.key]);

  const { shown: tools, more, short } = toolsAt(level);
  const tabIndex = count > 0 ? 0 : -1;
  const button = (t: Tool) => (
    <button
      key={t.action}
      type="button"
      className={`btn${t.primary ? " btn-primary" : ""}`}
      title={short ? t.label : undefined}
      tabIndex={tabIndex}
      onClick={() => void appStore.getState()[t.action]()}
    >
      {short ? t.short : t.label}
    </button>
  );
  return (
    <div ref={ref} className={`selection-tray${count > 0 ? " visible" : ""}`} aria-hidden={count === 0}>
      <span className="selection-tray-count">{count} selected</span>
      {tools.filter((t) => !t.primary).map(button)}
      {more.length > 0 && (
        <button
          type="button"
          className="btn selection-tray-more"
          aria-haspopup="menu"
          tabIndex={tabIndex}
          onClick={(e) => openMore(e.currentTarget, more)}
        >
          More ▾
        </button>
      )}
      {tools.filter((t) => t.primary).map(button)}
    </div>
  );
}
