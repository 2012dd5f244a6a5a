import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import { parseExifDate } from "../../lib/exifDateText";
import { rawFieldValue } from "../../lib/fieldValues";
import { geotagMaxGapSeconds, geotagOffsetSeconds, nonNegative, splitClockOffset, wholeAmount } from "../../lib/toolMath";
import { failureList } from "../batchFailures";
import type { AppActions, GeotagFlow } from "../types";
import { type Get, type SetFn, flowSetter, failureTitle, photosById, plural } from "./shared";
import { selectionTargets } from "./toolTargets";

type Geotag = Pick<
  AppActions,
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

// The text after the last "/" or "\".
export const lastPathComponent = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

export const isMatched = (m: { lat: number | null }) => m.lat !== null && m.lat !== undefined;

export function geotagActions(get: Get, set: SetFn): Geotag {
  const flow = () => get().geotagFlow;
  const setFlow = flowSetter(set, "geotagFlow");
  let previewsRunning = 0;
  const matchArgs = (f: GeotagFlow, gpxPath: string) =>
    [f.targetIds, gpxPath, geotagOffsetSeconds(f), geotagMaxGapSeconds(f)] as const;

  return {
    openGeotagModal() {
      const targetIds = selectionTargets(get);
      if (!targetIds) return;
      setFlow({
        open: true,
        targetIds,
        gpxPath: null,
        gpxFileName: null,
        matches: null,
        previewError: null,
        offsetSuggestion: null,
      });
    },

    closeGeotagModal: () => setFlow({ open: false }),

    async pickGeotagGpxFile() {
      let path: string | null;
      try {
        path = await api.pickGpxFile();
      } catch {
        return; // a picker that cannot open changes nothing, like a cancelled one
      }
      if (!path) return;
      setFlow({ gpxPath: path, gpxFileName: lastPathComponent(path), offsetSuggestion: null });
      await Promise.all([get().refreshGeotagPreview(), get().refreshOffsetSuggestion()]);
    },

    async setGeotagOffsetDirection(offsetDirection) {
      setFlow({ offsetDirection });
      await get().refreshGeotagPreview();
    },

    async setGeotagOffsetAmount(unit, amount) {
      setFlow(unit === "hours" ? { offsetHours: wholeAmount(amount) } : { offsetMinutes: wholeAmount(amount) });
      await get().refreshGeotagPreview();
    },

    async setGeotagMaxGapMinutes(minutes) {
      setFlow({ maxGapMinutes: nonNegative(minutes) });
      await get().refreshGeotagPreview();
    },

    // Overlapping requests are not cancelled: whichever reply arrives last is shown. The
    // preview counts as running until every request has answered, since the apply builds its
    // Undo from the rows shown.
    async refreshGeotagPreview() {
      const f = flow();
      if (!f.gpxPath) return;
      previewsRunning++;
      setFlow({ previewing: true, previewError: null });
      try {
        const matches = await api.previewGeotagFromGpx(...matchArgs(f, f.gpxPath));
        previewsRunning--;
        setFlow({ matches, previewing: previewsRunning > 0 });
      } catch (e) {
        previewsRunning--;
        setFlow({ matches: null, previewError: errorText(e), previewing: previewsRunning > 0 });
      }
    },

    async refreshOffsetSuggestion() {
      const f = flow();
      if (!f.gpxPath) return;
      try {
        setFlow({ offsetSuggestion: await api.suggestGpxOffset(f.targetIds, f.gpxPath) });
      } catch {
        // without a suggestion the user sets the offset by hand
      }
    },

    async useSuggestedGeotagOffset() {
      const s = flow().offsetSuggestion;
      if (!s) return;
      const { hours, minutes } = splitClockOffset(s.offsetSeconds);
      setFlow({ offsetDirection: s.offsetSeconds < 0 ? "behind" : "ahead", offsetHours: hours, offsetMinutes: minutes });
      await get().refreshGeotagPreview();
    },

    async applyGeotagFromGpx() {
      const f = flow();
      const matched = (f.matches ?? []).filter(isMatched);
      if (!f.gpxPath || !f.matches || matched.length === 0 || f.previewing) return;
      const byId = photosById(get().photos);
      const undoRows = matched.map((m) => {
        const p = byId.get(m.photoId);
        return { id: m.photoId, lat: rawFieldValue(p, "gpsLat") ?? "", lon: rawFieldValue(p, "gpsLon") ?? "" };
      });
      set({ applyingGeotag: true });
      try {
        const r = await api.applyGeotagFromGpx(...matchArgs(f, f.gpxPath));
        await get().loadCatalog();
        setFlow({ open: false });
        const missed = r.failed > 0 ? ` · ${r.failed} didn't match` : "";
        // One edit at a time, in preview order; the first failure ends the undo quietly.
        const undo =
          r.updated > 0
            ? async () => {
                try {
                  for (const row of undoRows) {
                    await api.editPhotoField(row.id, "gpsLat", row.lat);
                    await api.editPhotoField(row.id, "gpsLon", row.lon);
                  }
                } finally {
                  await get().loadCatalog();
                }
              }
            : null;
        // The reply counts the photos the track misses; the preview, made with the same settings, names them.
        const unmatched = r.failed > 0 ? f.matches.filter((m) => !isMatched(m)) : [];
        const failures = failureList(
          failureTitle(unmatched.length, "geotagged"),
          unmatched.map((m) => ({
            filename: m.filename,
            reason:
              parseExifDate(byId.get(m.photoId)?.dateTaken) === null
                ? "it has no capture date to match"
                : "the track has no position within the allowed gap of its capture time",
          })),
        );
        get().showToast(`Geotagged ${r.updated} photo${plural(r.updated)} from the GPX track${missed}`, undo, failures);
      } catch (e) {
        get().showToast(`Couldn't geotag from GPX: ${errorText(e)}`);
      } finally {
        set({ applyingGeotag: false });
      }
    },
  };
}
