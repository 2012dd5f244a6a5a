import { openUrl } from "../../api/client";
import { errorText } from "../../api/ipc";
import { VERSION_MANIFEST_URL } from "../../config";
import { fetchLatestVersion } from "../../components/settings/updateCheck";
import type { AppActions } from "../types";
import type { Get, SetFn } from "./shared";

type Settings = Pick<AppActions, "openSettings" | "closeSettings" | "checkForUpdates">;

export function settingsActions(get: Get, set: SetFn): Settings {
  return {
    openSettings: () => set({ settingsOpen: true }),
    closeSettings: () => set({ settingsOpen: false }),

    // Silent at start-up: only a newer version is worth interrupting for.
    async checkForUpdates(report) {
      let latest;
      try {
        latest = await fetchLatestVersion(VERSION_MANIFEST_URL);
      } catch (e) {
        if (report) get().showToast(`Couldn't check for updates: ${errorText(e)}`);
        return;
      }
      if (!latest) {
        if (report) get().showToast("You're up to date.");
        return;
      }
      const { version, downloadUrl } = latest;
      get().openConfirmDialog({
        title: `Update available: v${version}`,
        message:
          "A newer version of Brackenfold is ready. This opens the download page — quit Brackenfold, then drag the new version over the old one, same as a first install.",
        confirmLabel: "Download update",
        onConfirm: () => openUrl(downloadUrl).then(
          () => {},
          () => {},
        ),
      });
    },
  };
}
