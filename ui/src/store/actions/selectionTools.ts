// The tools that act on the selected photos: each opens a dialog over its flow record and
// applies through one command, then reloads the catalog.
import type { AppActions } from "../types";
import type { Get, SetFn } from "./shared";
import { keywordSetPickerActions } from "./keywordSetPicker";
import { batchEditActions } from "./batchEdit";
import { refApplyActions } from "./refApply";
import { renameActions } from "./rename";
import { timestampShiftActions } from "./timestampShift";
import { geotagActions } from "./geotag";

export type SelectionToolActions = Pick<
  AppActions,
  | "openKeywordSetPicker"
  | "closeKeywordSetPicker"
  | "applyKeywordSetToSelection"
  | "applyKeywordSetDirect"
  | "openBatchEditModal"
  | "closeBatchEditModal"
  | "setBatchEditField"
  | "setBatchEditValue"
  | "applyBatchEdit"
  | "startPickReference"
  | "cancelPickReference"
  | "pickReferencePhoto"
  | "closeRefModal"
  | "toggleRefGroup"
  | "applyRefModal"
  | "openRenameModal"
  | "closeRenameModal"
  | "setRenameTemplate"
  | "applyRename"
  | "openTimestampShiftModal"
  | "closeTimestampShiftModal"
  | "setTimestampShiftDirection"
  | "setTimestampShiftAmount"
  | "applyTimestampShift"
  | "openGeotagModal"
  | "closeGeotagModal"
  | "pickGeotagGpxFile"
  | "setGeotagOffsetDirection"
  | "setGeotagOffsetAmount"
  | "setGeotagMaxGapMinutes"
  | "refreshGeotagPreview"
  | "refreshOffsetSuggestion"
  | "useSuggestedGeotagOffset"
  | "applyGeotagFromGpx"
>;

export function selectionToolActions(get: Get, set: SetFn): SelectionToolActions {
  return {
    ...keywordSetPickerActions(get, set),
    ...batchEditActions(get, set),
    ...refApplyActions(get, set),
    ...renameActions(get, set),
    ...timestampShiftActions(get, set),
    ...geotagActions(get, set),
  };
}
