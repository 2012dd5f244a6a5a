// The interface's one store. Components read it with a selector and re-render only when the
// selected value changes by identity:
//   const open = useAppStore((s) => s.openPhotoId === photo.id);
//   const photos = useAppStore((s) => s.photos);
//   const importFolder = useAppStore((s) => s.importFolder);   // actions live in the state too
// Select narrow values (a boolean rather than a whole Set); wrap selectors that build a new
// array or object in `useShallow`. Outside React use `appStore.getState()` / `.setState()`.
// Sets (selectedIds, pinnedIds, selectedFolderIds, expandedFolderIds) are never changed in
// place: every change builds a new Set.
import { createStore, useStore } from "./createStore";
import type { AppActions, AppStore } from "./types";
import { initialData } from "./initialState";
import { catalogActions } from "./actions/catalog";
import { editingActions } from "./actions/editing";
import { keywordActions } from "./actions/keywords";
import { savingActions } from "./actions/saving";
import { viewActions } from "./actions/view";
import { openWithActions } from "./actions/openWith";
import { overlayActions, resetToastTimer } from "./actions/overlays";
import { selectionToolActions } from "./actions/selectionTools";
import { exportToolActions } from "./actions/exportTools";
import { settingsActions } from "./actions/settings";

export type { AppStore } from "./types";

export const appStore = createStore<AppStore>({} as AppStore);

export const getState = appStore.getState;
export const setState = appStore.setState;

function actions(): AppActions {
  return {
    ...catalogActions(getState, setState),
    ...editingActions(getState, setState),
    ...keywordActions(getState, setState),
    ...savingActions(getState, setState),
    ...viewActions(getState, setState),
    ...openWithActions(getState, setState),
    ...overlayActions(getState, setState),
    ...selectionToolActions(getState, setState),
    ...exportToolActions(getState, setState),
    ...settingsActions(getState, setState),
  };
}

// Back to the initial values with fresh actions; tests call it between cases.
export function resetAppStore(): void {
  resetToastTimer();
  appStore.setState({ ...initialData(), ...actions() });
}

resetAppStore();

export function useAppStore<T>(selector: (state: AppStore) => T): T {
  return useStore(appStore, selector);
}
