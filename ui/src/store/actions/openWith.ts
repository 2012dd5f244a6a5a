import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { AppActions } from "../types";
import type { Get, SetFn } from "./shared";

type OpenWith = Pick<AppActions, "openWithApp" | "loadOpenWithApps" | "addOpenWithApp" | "removeOpenWithApp">;

export function openWithActions(get: Get, set: SetFn): OpenWith {
  return {
    async openWithApp(photoId, appPath) {
      const photo = get().photos.find((p) => p.id === photoId);
      if (!photo) return;
      try {
        const app = appPath || (await api.pickApplication());
        if (!app) return;
        await api.openPathWith(photo.path, app);
        set({ openWithApps: await api.rememberOpenWithApp(app) });
      } catch (e) {
        get().showToast(`Couldn't open with that application: ${errorText(e)}`);
      }
    },

    async loadOpenWithApps() {
      try {
        set({ openWithApps: await api.getOpenWithApps() });
      } catch {
        // the list stays empty; "Other…" still works
      }
    },

    async addOpenWithApp() {
      try {
        const app = await api.pickApplication();
        if (!app) return;
        set({ openWithApps: await api.rememberOpenWithApp(app) });
      } catch (e) {
        get().showToast(`Couldn't add that application: ${errorText(e)}`);
      }
    },

    async removeOpenWithApp(appPath) {
      try {
        set({ openWithApps: await api.removeOpenWithApp(appPath) });
      } catch (e) {
        get().showToast(`Couldn't remove that application: ${errorText(e)}`);
      }
    },
  };
}
