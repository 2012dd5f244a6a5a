// One wrapper per backend command, each sending exactly the argument keys the command takes,
// plus the shell services. Only the store's actions and a few caches call these.
import { call, convertFileSrc } from "./ipc";
import { SHELL_COMMANDS } from "./commands";
import type {
  Catalog,
  ContactSheetPhotoInput,
  DefaultMetadata,
  ExportResult,
  FieldValue,
  GeotagMatch,
  GpxOffsetSuggestion,
  ImportResult,
  KeywordSet,
  KeywordSetItem,
  LibrarySort,
  MakerNotes,
  OpenWithApp,
  Photo,
  RenameRequest,
  RenameResult,
  RescanResult,
  SaveResult,
  StripOptionsInput,
  UpdateCounts,
  BatchEditResult,
  WriteMode,
} from "./types";

export const getCatalog = () => call<Catalog>("get_catalog");
export const importFolder = (path: string) => call<ImportResult>("import_folder", { path });
export const rescanLibrary = () => call<RescanResult>("rescan_library");
export const rescanFolder = (folderId: number) => call<RescanResult>("rescan_folder", { folderId });
export const removeFolder = (folderId: number) => call<number[]>("remove_folder", { folderId });
export const clearLibrary = () => call<null>("clear_library");
export const writeTextFile = (path: string, content: string) => call<null>("write_text_file", { path, content });
export const generateContactSheet = (
  photos: ContactSheetPhotoInput[],
  columnHeaders: string[],
  format: string,
  pageOrientation: string,
  theme: string,
  destPath: string,
) => call<number>("generate_contact_sheet", { photos, columnHeaders, format, pageOrientation, theme, destPath });
export const getOpenWithApps = () => call<OpenWithApp[]>("get_open_with_apps");
export const rememberOpenWithApp = (appPath: string) => call<OpenWithApp[]>("remember_open_with_app", { appPath });
export const removeOpenWithApp = (appPath: string) => call<OpenWithApp[]>("remove_open_with_app", { appPath });
export const editPhotoField = (photoId: number, field: string, value: string) =>
  call<Photo>("edit_photo_field", { photoId, field, value });
// `cleanIds`: photos whose unsaved mark the edit takes back (an undo putting read values back).
export const batchEditField = (photoIds: number[], field: string, value: string, cleanIds?: number[]) =>
  call<BatchEditResult>("batch_edit_field", cleanIds ? { photoIds, field, value, cleanIds } : { photoIds, field, value });
export const shiftTimestamps = (photoIds: number[], deltaSeconds: number) =>
  call<UpdateCounts>("shift_timestamps", { photoIds, deltaSeconds });
export const previewGeotagFromGpx = (
  photoIds: number[],
  gpxPath: string,
  timeOffsetSeconds: number,
  maxGapSeconds: number,
) => call<GeotagMatch[]>("preview_geotag_from_gpx", { photoIds, gpxPath, timeOffsetSeconds, maxGapSeconds });
export const applyGeotagFromGpx = (
  photoIds: number[],
  gpxPath: string,
  timeOffsetSeconds: number,
  maxGapSeconds: number,
) => call<UpdateCounts>("apply_geotag_from_gpx", { photoIds, gpxPath, timeOffsetSeconds, maxGapSeconds });
export const suggestGpxOffset = (photoIds: number[], gpxPath: string) =>
  call<GpxOffsetSuggestion | null>("suggest_gpx_offset", { photoIds, gpxPath });
export const applyFields = (photoIds: number[], fields: FieldValue[]) =>
  call<UpdateCounts>("apply_fields", { photoIds, fields });
export const setPhotoKeywords = (photoId: number, keywords: string[]) =>
  call<Photo>("set_photo_keywords", { photoId, keywords });
export const addKeywordsToPhotos = (photoIds: number[], keywords: string[]) =>
  call<UpdateCounts>("add_keywords_to_photos", { photoIds, keywords });
export const setKeywordsForPhotos = (photoIds: number[], keywords: string[]) =>
  call<UpdateCounts>("set_keywords_for_photos", { photoIds, keywords });
export const getKeywordVocabulary = () => call<string[]>("get_keyword_vocabulary");
export const getKeywordSets = () => call<KeywordSet[]>("get_keyword_sets");
export const createKeywordSet = (name: string) => call<KeywordSet>("create_keyword_set", { name });
export const renameKeywordSet = (id: number, name: string) => call<null>("rename_keyword_set", { id, name });
export const deleteKeywordSet = (id: number) => call<null>("delete_keyword_set", { id });
export const addKeywordSetItem = (setId: number, keyword: string) =>
  call<KeywordSetItem>("add_keyword_set_item", { setId, keyword });
export const removeKeywordSetItem = (itemId: number) => call<null>("remove_keyword_set_item", { itemId });
export const reorderKeywordSetItems = (setId: number, itemIds: number[]) =>
  call<null>("reorder_keyword_set_items", { setId, itemIds });
export const savePhotos = (photoIds: number[]) => call<SaveResult>("save_photos", { photoIds });
export const saveAllDirty = () => call<SaveResult>("save_all_dirty");
export const discardPhoto = (photoId: number) => call<Photo>("discard_photo", { photoId });
export const discardAllDirty = () => call<UpdateCounts>("discard_all_dirty");
export const getWriteMode = () => call<WriteMode>("get_write_mode");
export const setWriteMode = (mode: WriteMode) => call<null>("set_write_mode", { mode });
export const getThumbnail = (photoId: number) => call<string>("get_thumbnail", { photoId });
export const getPreview = (photoId: number) => call<number[]>("get_preview", { photoId });
export const startPhotoDrag = (photoIds: number[], includeSidecars: boolean) =>
  call<null>("start_photo_drag", { photoIds, includeSidecars });
export const renamePhotos = (renames: RenameRequest[]) => call<RenameResult[]>("rename_photos", { renames });
export const checkRenameTargets = (renames: RenameRequest[]) =>
  call<RenameResult[]>("check_rename_targets", { renames });
export const exportPhotos = (photoIds: number[], destDir: string, strip: StripOptionsInput) =>
  call<ExportResult[]>("export_photos", { photoIds, destDir, strip });
export const getMakerNotes = (photoId: number) => call<MakerNotes>("get_maker_notes", { photoId });
export const reverseGeocodePhoto = (photoId: number) => call<Photo>("reverse_geocode_photo", { photoId });
export const getDefaultMetadata = () => call<DefaultMetadata>("get_default_metadata");
export const setDefaultMetadata = (copyright: string | null, artist: string | null) =>
  call<null>("set_default_metadata", { copyright, artist });
export const getLibrarySort = () => call<LibrarySort | null>("get_library_sort");
export const setLibrarySort = (key: string, direction: string) =>
  call<null>("set_library_sort", { key, direction });

// The thumbnail path of `get_thumbnail` as a URL the page can load.
export const thumbnailUrl = (path: string) => convertFileSrc(path, "asset");

// ---- Shell services ----

interface DialogFilter {
  name: string;
  extensions: string[];
}

const dialogOpen = (options: Record<string, unknown>) =>
  call<string | null>(SHELL_COMMANDS.dialogOpen, { options: Object.freeze(options) });
const dialogSave = (options: Record<string, unknown>) =>
  call<string | null>(SHELL_COMMANDS.dialogSave, { options: Object.freeze(options) });
const filter = (name: string, ext: string): DialogFilter[] => [{ name, extensions: [ext] }];

export const pickFolder = () => dialogOpen({ directory: true, multiple: false });
export const pickGpxFile = () => dialogOpen({ multiple: false, filters: filter("GPX track", "gpx") });

export function isMacPlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  const p = `${navigator.platform ?? ""} ${navigator.userAgent ?? ""}`;
  return /Mac/i.test(p) && !/iPhone|iPad/i.test(p);
}

// Applications are bundles under /Applications on macOS and desktop entries on Linux.
export function applicationPickerOptions(mac = isMacPlatform()): Record<string, unknown> {
  return mac
    ? { multiple: false, defaultPath: "/Applications", filters: filter("Application", "app") }
    : { multiple: false, defaultPath: "/usr/share/applications", filters: filter("Application", "desktop") };
}

export const pickApplication = () => dialogOpen(applicationPickerOptions());
export const saveCsvDialog = () => dialogSave({ defaultPath: "Brackenfold Export.csv", filters: filter("CSV", "csv") });
export const savePdfDialog = (title: string) => dialogSave({ defaultPath: `${title}.pdf`, filters: filter("PDF", "pdf") });
export const openPathWith = (path: string, app: string) => call<null>(SHELL_COMMANDS.openPath, { path, with: app });
export const openUrl = (url: string) => call<null>(SHELL_COMMANDS.openUrl, { url });
export const appVersion = () => call<string>(SHELL_COMMANDS.appVersion);
