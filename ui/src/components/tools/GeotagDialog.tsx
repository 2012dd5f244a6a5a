import { useAppStore } from "../../store/appStore";
import { plural } from "../../store/actions/shared";
import { isMatched } from "../../store/actions/geotag";
import { formatClockOffset } from "../../lib/toolMath";
import { DialogButtons, ToggleButtons } from "../app/Dialog";
import { NumberField, ToolDialog } from "./ToolDialog";

const STATUS = {
  noFile: "Choose a GPX track file to match photo timestamps against.",
  previewing: "Matching against the track…",
};

const CLOCK_DIRECTIONS = [
  ["ahead", "Camera clock ahead"],
  ["behind", "Camera clock behind"],
] as const;

export function GeotagDialog() {
  const flow = useAppStore((s) => s.geotagFlow);
  const applying = useAppStore((s) => s.applyingGeotag);
  const close = useAppStore((s) => s.closeGeotagModal);
  const pickFile = useAppStore((s) => s.pickGeotagGpxFile);
  const setDirection = useAppStore((s) => s.setGeotagOffsetDirection);
  const setAmount = useAppStore((s) => s.setGeotagOffsetAmount);
  const setMaxGap = useAppStore((s) => s.setGeotagMaxGapMinutes);
  const takeSuggestion = useAppStore((s) => s.useSuggestedGeotagOffset);
  const apply = useAppStore((s) => s.applyGeotagFromGpx);

  const n = flow.targetIds.length;
  const matches = flow.matches ?? [];
  const matched = matches.filter(isMatched).length;
  const suggestion = flow.offsetSuggestion;

  let status: string;
  if (!flow.gpxPath) status = STATUS.noFile;
  else if (flow.previewing) status = STATUS.previewing;
  else if (flow.previewError !== null) status = `Couldn't read that track: ${flow.previewError}`;
  else
    status = `${matched} of ${n} photo${plural(n)} matched the track — the rest have no date, or fall outside the track's recorded time.`;

  return (
    <ToolDialog open={flow.open} wide title={`Geotag ${n} photos from a GPX track`}>
      <div className="tool-row">
        <button type="button" className="btn" onClick={() => void pickFile()}>
          {flow.gpxFileName === null ? "Choose GPX file…" : `Track: ${flow.gpxFileName} — choose a different file…`}
        </button>
      </div>
      {suggestion && (
        <div className="tool-banner">
          <span>
            Detected: camera clock {formatClockOffset(suggestion.offsetSeconds)} the track — matched{" "}
            {suggestion.sampleSize} of {n} photo{plural(n)}.
          </span>
          <button type="button" className="btn" onClick={() => void takeSuggestion()}>
            Use this
          </button>
        </div>
      )}
      <div className="tool-row">
        <ToggleButtons
          className="tool-toggle"
          choices={CLOCK_DIRECTIONS}
          value={flow.offsetDirection}
          onChoose={(d) => void setDirection(d)}
        />
      </div>
      <div className="tool-row">
        <NumberField label="Hours" value={flow.offsetHours} onChange={(v) => void setAmount("hours", v)} />
        <NumberField label="Minutes" value={flow.offsetMinutes} onChange={(v) => void setAmount("minutes", v)} />
        <NumberField label="Match within (min)" value={flow.maxGapMinutes} step="any" onChange={(v) => void setMaxGap(v)} />
      </div>
      <p className="tool-status" role="status">
        {status}
      </p>
      <div className="tool-preview modal-preview-list">
        {matches.map((m) => (
          <div key={m.photoId} className="tool-preview-row">
            <span>{m.filename}</span>
            <span>→</span>
            <span className="tool-mono">
              {m.lat !== null && m.lon !== null ? `${m.lat.toFixed(4)}, ${m.lon.toFixed(4)}` : "no match"}
            </span>
          </div>
        ))}
      </div>
      <DialogButtons
        onCancel={close}
        cancelDisabled={applying}
        onApply={() => void apply()}
        applyLabel={applying ? "Geotagging…" : `Geotag ${matched} photo${plural(matched)}`}
        applyDisabled={matched === 0 || applying || flow.previewing}
      />
    </ToolDialog>
  );
}
