import type { AppStore } from "../../store/types";
import { isModalOpen, isTextEntry } from "../../lib/modalGuards";

// The grid's keys rest while an overlay is up or while the user types into a field.
export function isGridKeyBlocked(s: AppStore, focused: Element | null): boolean {
  return isModalOpen(s) || isTextEntry(focused);
}
