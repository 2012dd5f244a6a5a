// The tools that write files: the export of copies, the CSV of the library and the contact
// sheets. None of them changes the catalog, so none reloads it.
import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import { CONTACT_SHEET_TITLES, contactSheetInputs } from "../../lib/contactSheet";
import { csvContent } from "../../lib/csvExport";
import { stripOptions } from "../../lib/exportPrivacy";
import { actionTargets } from "../actionTargets";
import { failureList } from "../batchFailures";
import type { AppActions } from "../types";
import {
  type Get,
  type SetFn,
  failedSuffix,
  flowSetter,
  failureTitle,
  nameOf,
  photosById,
  pickFolderOrSay,
  plural,
  withBatchProgress,
} from "./shared";

type ExportTools = Pick<
  AppActions,
  | "openExportModal"
  | "closeExportModal"
  | "toggleExportOption"
  | "applyExport"
  | "exportCsv"
  | "openContactSheetOptions"
  | "closeContactSheetOptions"
  | "setContactSheetOrientation"
  | "setContactSheetTheme"
  | "confirmContactSheetOptions"
>;

const NOTHING_FOR_SHEET = "No photos to include in the contact sheet";

export function exportToolActions(get: Get, set: SetFn): ExportTools {
  const setExportFlow = flowSetter(set, "exportFlow");
  const setSheetFlow = flowSetter(set, "contactSheetFlow");

  return {
    openExportModal() {
      const ids = [...get().selectedIds];
      if (ids.length === 0) {
        get().showToast("Select one or more photos first");
        return;
      }
      // The include choices stay as the user last left them.
      setExportFlow({ open: true, targetIds: ids });
    },

    closeExportModal() {
      setExportFlow({ open: false });
    },

    toggleExportOption(key) {
      set((s) => ({ exportFlow: { ...s.exportFlow, [key]: !s.exportFlow[key] } }));
    },

    async applyExport() {
      const { exportFlow: flow, exporting } = get();
      if (exporting || flow.targetIds.length === 0) return;
      const destDir = await pickFolderOrSay(get, "Export failed");
      if (!destDir) return;
      set({ exporting: true });
      try {
        const results = await withBatchProgress(set, () =>
          api.exportPhotos([...flow.targetIds], destDir, stripOptions(flow)),
        );
        const ok = results.filter((r) => r.ok).length;
        setExportFlow({ open: false });
        const byId = photosById(get().photos);
        const failed = results.filter((r) => !r.ok);
        get().showToast(
          `Exported ${ok} photo${plural(ok)}${failedSuffix(failed.length)}`,
          null,
          failureList(
            failureTitle(failed.length, "exported"),
            failed.map((r) => ({ filename: nameOf(byId, r.photoId), reason: r.error })),
          ),
        );
      } catch (e) {
        get().showToast(`Export failed: ${errorText(e)}`);
      } finally {
        set({ exporting: false });
      }
    },

    async exportCsv() {
      const photos = actionTargets(get());
      if (photos.length === 0) {
        get().showToast("No photos to export");
        return;
      }
      try {
        const path = await api.saveCsvDialog();
        if (!path) return;
        await api.writeTextFile(path, csvContent(photos));
        get().showToast(`Exported ${photos.length} photo${plural(photos.length)} to CSV`);
      } catch (e) {
        get().showToast(`CSV export failed: ${errorText(e)}`);
      }
    },

    openContactSheetOptions(format) {
      const count = actionTargets(get()).length;
      if (count === 0) {
        get().showToast(NOTHING_FOR_SHEET);
        return;
      }
      setSheetFlow({ open: true, format, targetCount: count });
    },

    closeContactSheetOptions() {
      setSheetFlow({ open: false });
    },

    setContactSheetOrientation(orientation) {
      setSheetFlow({ orientation });
    },

    setContactSheetTheme(theme) {
      setSheetFlow({ theme });
    },

    async confirmContactSheetOptions() {
      if (get().generatingContactSheet) return;
      // The selection may have changed since the dialog opened: the sheet shows it as it is now.
      const photos = actionTargets(get());
      if (photos.length === 0) {
        get().showToast(NOTHING_FOR_SHEET);
        return;
      }
      const { format, orientation, theme } = get().contactSheetFlow;
      try {
        const destPath = await api.savePdfDialog(CONTACT_SHEET_TITLES[format]);
        if (!destPath) return;
        const inputs = contactSheetInputs(format, photos);
        set({ generatingContactSheet: true });
        const pages = await api.generateContactSheet(
          inputs.photos,
          inputs.columnHeaders,
          format,
          orientation,
          theme,
          destPath,
        );
        setSheetFlow({ open: false });
        get().showToast(
          `Generated a ${pages} page${plural(pages)} contact sheet for ${photos.length} photo${plural(photos.length)}`,
        );
      } catch (e) {
        get().showToast(`Contact sheet failed: ${errorText(e)}`);
      } finally {
        set({ generatingContactSheet: false });
      }
    },
  };
}
