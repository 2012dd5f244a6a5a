import { useSyncExternalStore } from "react";

// The selection tray floats over the bottom of the view; the views keep this much free below
// their last row so that nothing stays under it. It follows the tray's real height (0 while
// the tray is hidden).
export const TRAY_BOTTOM = 20;
const TRAY_GAP = 12;

let reserve = 0;
const listeners = new Set<() => void>();

export function trayReserveFor(trayHeight: number): number {
  return trayHeight > 0 ? Math.ceil(trayHeight) + TRAY_BOTTOM + TRAY_GAP : 0;
}

export function setTrayReserve(px: number): void {
  if (px === reserve) return;
  reserve = px;
  for (const listener of listeners) listener();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

export function useTrayReserve(): number {
  return useSyncExternalStore(
    subscribe,
    () => reserve,
    () => reserve,
  );
}
