import type {
  DefaultMetadata,
  Folder,
  GeotagMatch,
  GpxOffsetSuggestion,
  KeywordSet,
  OpenWithApp,
  Photo,
  RenameRequest,
  WriteMode,
} from "../api/types";
import type { FieldDragPayload } from "../lib/fieldDragPayload";
import type { ContactSheetFormat, ContactSheetOrientation, ContactSheetTheme } from "../api/types";
import type { ExportOptionKey } from "../lib/exportPrivacy";
import type { FailureList } from "./batchFailures";

export type ViewName = "library" | "map" | "compare" | "stats" | "checkup";

export type SortKey =
  | "captureTime"
  | "filename"
  | "rating"
  | "colorLabel"
  | "camera"
  | "lens"
  | "focalLength"
  | "aperture"
  | "shutterSpeed"
  | "iso";
export type SortDirection = "asc" | "desc";
export type KeywordChange = (current: readonly string[]) => readonly string[];

export interface SortState {
  key: SortKey;
  direction: SortDirection;
}

export interface Filters {
  search: string;
  make: string;
  lens: string;
  date: string;
  loc: string;
  keyword: string;
}
export type FacetKey = Exclude<keyof Filters, "search">;

// A save, export or discard over many photos, from its latest progress event.
export interface BatchStatus {
  task: string;
  done: number;
  total: number;
}

export interface ImportStatus {
  active: true;
  scanned: number;
  total: number;
}

export interface Toast {
  message: string;
  visible: boolean;
  undo: (() => void | Promise<void>) | null;
  // the photos of the batch it reports that failed, which its button opens
  failures: FailureList | null;
}

export interface ContextMenuItem {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  items?: ContextMenuItem[];
}

export interface ContextMenuState {
  x: number;
  y: number;
  items: ContextMenuItem[];
}

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmLabel: string;
  danger?: boolean;
  onConfirm: () => void | Promise<void>;
}

// Tool flows (their dialogs and actions come with the tools themselves).
export interface KeywordSetPickerFlow {
  open: boolean;
  targetIds: number[];
}
export interface BatchEditFlow {
  open: boolean;
  targetIds: number[];
  field: string;
  value: string;
  error: string | null;
  applying: boolean;
}
export interface RefFlow {
  picking: boolean;
  targetIds: number[];
  refPhotoId: number | null;
  checkedGroups: Record<string, boolean>;
}
export interface RenameFlow {
  open: boolean;
  targetIds: number[];
  template: string;
  // the backend's answer for the names in `key` (renameCheckKey): the reason per refused photo
  check: { key: string; refused: Record<number, string> } | null;
}
export interface TimestampShiftFlow {
  open: boolean;
  targetIds: number[];
  direction: "back" | "forward";
  days: number;
  hours: number;
  minutes: number;
}
export interface GeotagFlow {
  open: boolean;
  targetIds: number[];
  gpxPath: string | null;
  gpxFileName: string | null;
  offsetDirection: "ahead" | "behind";
  offsetHours: number;
  offsetMinutes: number;
  maxGapMinutes: number;
  matches: GeotagMatch[] | null;
  previewing: boolean;
  previewError: string | null;
  offsetSuggestion: GpxOffsetSuggestion | null;
}
export interface ExportFlow {
  open: boolean;
  targetIds: number[];
  includeGps: boolean;
  includeSerialNumbers: boolean;
  includeMakerNotes: boolean;
  includeKeywordsAndCredit: boolean;
  stripEverything: boolean;
}
export interface ContactSheetFlow {
  open: boolean;
  format: "classic" | "table";
  orientation: "portrait" | "landscape";
  theme: "light" | "dark";
  targetCount: number;
}

export interface AppData {
  photos: Photo[];
  folders: Folder[];
  catalogLoading: boolean;
  importStatus: ImportStatus | null;
  batchStatus: BatchStatus | null;
  keywordVocabulary: string[];
  keywordSets: KeywordSet[];
  activeKeywordSetId: number | null;
  keywordSetPickerFlow: KeywordSetPickerFlow;
  selectedIds: Set<number>;
  pinnedIds: Set<number>;
  openWithApps: OpenWithApp[];
  openPhotoId: number | null;
  afShown: boolean;
  lightboxOpen: boolean;
  filters: Filters;
  sort: SortState;
  selectedFolderIds: Set<number>;
  expandedFolderIds: Set<number>;
  includeSubfolders: boolean;
  folderPanelCollapsed: boolean;
  view: ViewName;
  showOnlyDiff: boolean;
  thumbnailSize: number;
  cmdkOpen: boolean;
  toast: Toast;
  contextMenu: ContextMenuState | null;
  confirmDialog: ConfirmRequest | null;
  failurePanel: FailureList | null;
  refFlow: RefFlow;
  renameFlow: RenameFlow;
  timestampShiftFlow: TimestampShiftFlow;
  geotagFlow: GeotagFlow;
  batchEditFlow: BatchEditFlow;
  exportFlow: ExportFlow;
  contactSheetFlow: ContactSheetFlow;
  renaming: boolean;
  shiftingTimestamps: boolean;
  applyingGeotag: boolean;
  exporting: boolean;
  generatingContactSheet: boolean;
  settingsOpen: boolean;
  clearingLibrary: boolean;
  writeMode: WriteMode;
  saving: boolean;
  defaultMetadata: DefaultMetadata;
}

export interface AppActions {
  // catalog
  loadCatalog(): Promise<void>;
  importFolder(): Promise<void>;
  rescanLibrary(): Promise<void>;
  rescanFolder(folderId: number, folderName: string): Promise<void>;
  removeFolder(folderId: number): Promise<void>;
  clearLibrary(): Promise<void>;
  // editing
  editField(photoId: number, field: string, value: string): Promise<void>;
  reverseGeocodePhoto(photoId: number): Promise<void>;
  applyDefaultMetadataToPhoto(photoId: number): Promise<void>;
  applyDefaultFieldToPhotos(photoIds: number[], field: "copyright" | "artist"): Promise<void>;
  applyFieldsToTargets(fields: { field: string; value: string }[], photoIds: number[], label: string): Promise<void>;
  applyKeywordsToTargets(keywords: string[], photoIds: number[], label: string): Promise<void>;
  applyFieldDrop(payload: FieldDragPayload, photoId: number): Promise<void>;
  // keyword sets
  loadKeywordData(): Promise<void>;
  // A list, or a change worked out from the list the photo holds when the change's turn comes.
  setPhotoKeywords(photoId: number, keywords: readonly string[] | KeywordChange): Promise<void>;
  setActiveKeywordSet(setId: number | null): void;
  createKeywordSet(name: string): Promise<KeywordSet | null>;
  renameKeywordSet(setId: number, name: string): Promise<void>;
  deleteKeywordSet(setId: number): Promise<void>;
  addKeywordToActiveSet(keyword: string): Promise<void>;
  addKeywordsToActiveSet(keywords: string[]): Promise<void>;
  removeKeywordSetItem(itemId: number): Promise<void>;
  reorderActiveSetItems(itemIds: number[]): Promise<void>;
  // saving, write mode, defaults
  savePhotos(photoIds: number[]): Promise<void>;
  saveAllDirty(): Promise<void>;
  discardPhoto(photoId: number): Promise<void>;
  discardAllDirty(): Promise<void>;
  loadWriteMode(): Promise<void>;
  setWriteMode(mode: WriteMode): Promise<void>;
  loadDefaultMetadata(): Promise<void>;
  setDefaultMetadata(copyright: string | null, artist: string | null): Promise<void>;
  // selection, detail, view
  toggleSelect(photoId: number): void;
  selectAll(photoIds: Iterable<number>): void;
  clearSelection(): void;
  togglePin(photoId: number): void;
  openDetail(photoId: number): void;
  stepToPhoto(photoId: number): void;
  closeDetail(): void;
  toggleAfShown(): void;
  openLightbox(): void;
  closeLightbox(): void;
  openLightboxFor(photoId: number): void;
  setView(view: ViewName): void;
  toggleShowOnlyDiff(): void;
  openCmdk(): void;
  closeCmdk(): void;
  setThumbnailSize(pixels: number): void;
  toggleFolderPanel(): void;
  // filters, folders, sort
  setFilter(key: keyof Filters, value: string): void;
  clearFilters(): void;
  toggleFolderExpanded(folderId: number): void;
  selectFolder(folderId: number | null, additive?: boolean): void;
  setIncludeSubfolders(on: boolean): void;
  setSort(sort: SortState): void;
  loadLibrarySort(): Promise<void>;
  // open with
  openWithApp(photoId: number, appPath?: string): Promise<void>;
  loadOpenWithApps(): Promise<void>;
  addOpenWithApp(): Promise<void>;
  removeOpenWithApp(appPath: string): Promise<void>;
  // settings dialog and update check
  openSettings(): void;
  closeSettings(): void;
  checkForUpdates(report: boolean): Promise<void>;
  // export, CSV and contact sheets
  openExportModal(): void;
  closeExportModal(): void;
  toggleExportOption(key: ExportOptionKey): void;
  applyExport(): Promise<void>;
  exportCsv(): Promise<void>;
  openContactSheetOptions(format: ContactSheetFormat): void;
  closeContactSheetOptions(): void;
  setContactSheetOrientation(orientation: ContactSheetOrientation): void;
  setContactSheetTheme(theme: ContactSheetTheme): void;
  confirmContactSheetOptions(): Promise<void>;
  // selection tools
  openKeywordSetPicker(): void;
  closeKeywordSetPicker(): void;
  applyKeywordSetToSelection(setId: number): Promise<void>;
  applyKeywordSetDirect(setId: number): Promise<void>;
  openBatchEditModal(): void;
  closeBatchEditModal(): void;
  setBatchEditField(field: string): void;
  setBatchEditValue(value: string): void;
  applyBatchEdit(): Promise<void>;
  startPickReference(): void;
  cancelPickReference(): void;
  pickReferencePhoto(photoId: number): void;
  closeRefModal(): void;
  toggleRefGroup(group: string): void;
  applyRefModal(): Promise<void>;
  openRenameModal(): void;
  closeRenameModal(): void;
  setRenameTemplate(template: string): void;
  applyRename(renames: RenameRequest[]): Promise<void>;
  checkRenameTargets(renames: RenameRequest[]): Promise<void>;
  openTimestampShiftModal(): void;
  closeTimestampShiftModal(): void;
  setTimestampShiftDirection(direction: TimestampShiftFlow["direction"]): void;
  setTimestampShiftAmount(unit: "days" | "hours" | "minutes", amount: number): void;
  applyTimestampShift(): Promise<void>;
  openGeotagModal(): void;
  closeGeotagModal(): void;
  pickGeotagGpxFile(): Promise<void>;
  setGeotagOffsetDirection(direction: GeotagFlow["offsetDirection"]): Promise<void>;
  setGeotagOffsetAmount(unit: "hours" | "minutes", amount: number): Promise<void>;
  setGeotagMaxGapMinutes(minutes: number): Promise<void>;
  refreshGeotagPreview(): Promise<void>;
  refreshOffsetSuggestion(): Promise<void>;
  useSuggestedGeotagOffset(): Promise<void>;
  applyGeotagFromGpx(): Promise<void>;
  // overlays
  showToast(message: string, undo?: (() => void | Promise<void>) | null, failures?: FailureList | null): void;
  hideToast(): void;
  runToastUndo(): void;
  openContextMenu(x: number, y: number, items: ContextMenuItem[]): void;
  closeContextMenu(): void;
  openConfirmDialog(request: ConfirmRequest): void;
  closeConfirmDialog(): void;
  openFailurePanel(list: FailureList): void;
  closeFailurePanel(): void;
}

export type AppStore = AppData & AppActions;

// An action a button or menu entry can name and run as it is: one that takes no arguments.
export type NoArgAction = { [K in keyof AppActions]: AppActions[K] extends () => unknown ? K : never }[keyof AppActions];
