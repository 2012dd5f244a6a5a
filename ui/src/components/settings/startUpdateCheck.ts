import { appStore } from "../../store/appStore";

let started = false;

// The silent check, once per page, however often the App root's effects run.
export function startUpdateCheck(): void {
  if (started) return;
  started = true;
  void appStore.getState().checkForUpdates(false);
}
