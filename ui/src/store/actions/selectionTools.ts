// The tools that act on the selected photos: each opens a dialog over its flow record and
// applies through one command, then reloads the catalog.
import type { Get, SetFn } from "./shared";
import { keywordSetPickerActions } from "./keywordSetPicker";
import { batchEditActions } from "./batchEdit";
import { refApplyActions } from "./refApply";
import { renameActions } from "./rename";
import { timestampShiftActions } from "./timestampShift";
import { geotagActions } from "./geotag";

// Each tool names its own actions; together they are the selection tools.
export type SelectionToolActions = ReturnType<typeof keywordSetPickerActions> &
  ReturnType<typeof batchEditActions> &
  ReturnType<typeof refApplyActions> &
  ReturnType<typeof renameActions> &
  ReturnType<typeof timestampShiftActions> &
  ReturnType<typeof geotagActions>;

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
