import { useEffect } from "react";
import { appStore, useAppStore } from "./store/appStore";
import { plural, unsavedEditsLost } from "./store/actions/shared";
import {
  onMenuCheckUpdates,
  onMenuClearLibrary,
  onMenuContactSheetClassic,
  onMenuContactSheetTable,
  onMenuExportCsv,
  onMenuImportFolder,
  onMenuOpenSettings,
  onMenuRescanLibrary,
  type Unsubscribe,
} from "./api/events";
import { ConfirmDialog } from "./components/app/ConfirmDialog";
import { ContextMenu } from "./components/app/ContextMenu";
import { Toast } from "./components/app/Toast";
import { FailurePanel } from "./components/app/FailurePanel";
import { TopBar } from "./components/library/TopBar";
import { NavRail } from "./components/library/NavRail";
import { FolderPanel } from "./components/library/FolderPanel";
import { LibraryView } from "./components/library/LibraryView";
import { SelectionTray } from "./components/library/SelectionTray";
import { MapView } from "./components/map/MapView";
import { CheckupView } from "./components/checkup/CheckupView";
import { StatsView } from "./components/stats/StatsView";
import { CommandPalette } from "./components/palette/CommandPalette";
import { ExportDialog } from "./components/export/ExportDialog";
import { ContactSheetDialog } from "./components/export/ContactSheetDialog";
import { InspectorPanel } from "./components/inspector/InspectorPanel";
import { Lightbox } from "./components/lightbox/Lightbox";
import { CompareView } from "./components/compare/CompareView";
import { SettingsDialog } from "./components/settings/SettingsDialog";
import { RefApplyDialog } from "./components/tools/RefApplyDialog";
import { KeywordSetPickerDialog } from "./components/tools/KeywordSetPickerDialog";
import { RenameDialog } from "./components/tools/RenameDialog";
import { TimestampShiftDialog } from "./components/tools/TimestampShiftDialog";
import { GeotagDialog } from "./components/tools/GeotagDialog";
import { BatchEditDialog } from "./components/tools/BatchEditDialog";
import { startUpdateCheck } from "./components/settings/startUpdateCheck";

export function askClearLibrary(): void {
  const s = appStore.getState();
  const n = s.photos.length;
  const dirty = s.photos.filter((p) => p.dirty).length;
  s.openConfirmDialog({
    title: "Clear library?",
    message:
      `Remove all ${n} photo${plural(n)} and folders from the catalog index? Files on disk are never touched.` +
      unsavedEditsLost(dirty),
    confirmLabel: "Clear library",
    danger: true,
    onConfirm: () => appStore.getState().clearLibrary(),
  });
}

// The eight menu events and what each one runs.
const MENU_SUBSCRIPTIONS: (() => Promise<Unsubscribe>)[] = [
  () => onMenuImportFolder(() => void appStore.getState().importFolder()),
  () => onMenuRescanLibrary(() => void appStore.getState().rescanLibrary()),
  () => onMenuClearLibrary(askClearLibrary),
  () => onMenuExportCsv(() => void appStore.getState().exportCsv()),
  () => onMenuContactSheetClassic(() => appStore.getState().openContactSheetOptions("classic")),
  () => onMenuContactSheetTable(() => appStore.getState().openContactSheetOptions("table")),
  () => onMenuCheckUpdates(() => void appStore.getState().checkForUpdates(true)),
  () => onMenuOpenSettings(() => appStore.getState().openSettings()),
];

function startLoads(): void {
  const s = appStore.getState();
  // All at once; each fills its own keys and swallows its own failure.
  void s.loadCatalog();
  void s.loadKeywordData();
  void s.loadWriteMode();
  void s.loadDefaultMetadata();
  void s.loadOpenWithApps();
  void s.loadLibrarySort();
}

function useMenuEvents(): void {
  useEffect(() => {
    let gone = false;
    const unsubscribes: Unsubscribe[] = [];
    for (const subscribe of MENU_SUBSCRIPTIONS) {
      subscribe().then(
        (unsubscribe) => {
          if (gone) void unsubscribe().catch(() => {});
          else unsubscribes.push(unsubscribe);
        },
        () => {}, // without a shell there is no menu
      );
    }
    return () => {
      gone = true;
      for (const u of unsubscribes) void u().catch(() => {});
    };
  }, []);
}

function CurrentView() {
  const view = useAppStore((s) => s.view);
  if (view === "library") return <LibraryView />;
  if (view === "map") return <MapView />;
  if (view === "checkup") return <CheckupView />;
  if (view === "stats") return <StatsView />;
  if (view === "compare") return <CompareView />;
  return <section className={`main-view ${view}-view`} />;
}

export function App() {
  useEffect(startLoads, []);
  useEffect(startUpdateCheck, []);
  useMenuEvents();
  return (
    <>
      <div className="app-frame">
        <NavRail />
        <TopBar />
        <main className="main-area">
          <FolderPanel />
          <div className="main-view-slot">
            <CurrentView />
            {/* Over the view rather than the whole main area, so it never hides the folder actions. */}
            <SelectionTray />
          </div>
          <InspectorPanel />
        </main>
      </div>
      <CommandPalette />
      <RefApplyDialog />
      <KeywordSetPickerDialog />
      <RenameDialog />
      <TimestampShiftDialog />
      <GeotagDialog />
      <ExportDialog />
      <ContactSheetDialog />
      <BatchEditDialog />
      <SettingsDialog />
      <Toast />
      <ContextMenu />
      <ConfirmDialog />
      <FailurePanel />
      <Lightbox />
    </>
  );
}
