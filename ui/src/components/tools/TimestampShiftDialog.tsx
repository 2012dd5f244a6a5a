import { useMemo } from "react";
import { useAppStore } from "../../store/appStore";
import { plural } from "../../store/actions/shared";
import { formatDateText } from "../../lib/formatters";
import { isExifShiftInRange, shiftExifDate } from "../../lib/exifDateText";
import { timestampShiftSeconds } from "../../lib/toolMath";
import { useHeldTargets } from "./heldPhotos";
import { DialogButtons, ToggleButtons } from "../app/Dialog";
import { ToolDialog, WholeNumberField } from "./ToolDialog";

const SHIFT_DIRECTIONS = [
  ["back", "← Shift back"],
  ["forward", "Shift forward →"],
] as const;

export function TimestampShiftDialog() {
  const flow = useAppStore((s) => s.timestampShiftFlow);
  const targets = useHeldTargets(flow);
  const shifting = useAppStore((s) => s.shiftingTimestamps);
  const close = useAppStore((s) => s.closeTimestampShiftModal);
  const setDirection = useAppStore((s) => s.setTimestampShiftDirection);
  const setAmount = useAppStore((s) => s.setTimestampShiftAmount);
  const apply = useAppStore((s) => s.applyTimestampShift);

  const delta = timestampShiftSeconds(flow);
  const rows = useMemo(
    () =>
      targets.map((p) => ({
        photo: p,
        shifted: shiftExifDate(p.dateTaken, delta),
        inRange: isExifShiftInRange(p.dateTaken, delta),
      })),
    [targets, delta],
  );
  const withDate = rows.filter((r) => r.shifted !== null).length;
  const n = rows.length;
  const outOfRange = rows.filter((r) => !r.inRange).length;

  return (
    <ToolDialog open={flow.open} wide title={`Shift timestamps for ${flow.targetIds.length} photos`}>
      <div className="tool-row">
        <ToggleButtons className="tool-toggle" choices={SHIFT_DIRECTIONS} value={flow.direction} onChoose={setDirection} />
      </div>
      <div className="tool-row">
        <WholeNumberField label="Days" value={flow.days} onChange={(v) => setAmount("days", v)} />
        <WholeNumberField label="Hours" value={flow.hours} onChange={(v) => setAmount("hours", v)} />
        <WholeNumberField label="Minutes" value={flow.minutes} onChange={(v) => setAmount("minutes", v)} />
      </div>
      <p className="tool-status">
        {withDate} of {n} photo{plural(n)} has a date to shift
        {withDate < n ? " — the rest have no date taken and will be skipped" : ""}.
      </p>
      {outOfRange > 0 && (
        <p className="tool-warning">
          ⚠ This shift takes {outOfRange} photo{plural(outOfRange)} outside the years 0000 to 9999, which capture times
          can't hold — choose a smaller shift.
        </p>
      )}
      <div className="tool-preview modal-preview-list">
        {rows.map((r) => (
          <div key={r.photo.id} className={`tool-preview-row${r.inRange ? "" : " conflict"}`}>
            <span>{formatDateText(r.photo.dateTaken)}</span>
            <span>→</span>
            <span className="tool-mono">{shiftedText(r)}</span>
          </div>
        ))}
      </div>
      <DialogButtons
        onCancel={close}
        cancelDisabled={shifting}
        onApply={() => void apply()}
        applyLabel={shifting ? "Shifting…" : `Shift ${flow.targetIds.length} photos`}
        applyDisabled={delta === 0 || shifting || outOfRange > 0}
      />
    </ToolDialog>
  );
}

// Both sides of a row in the one written form of the inspector; a time the shift takes past
// four-digit years has no such form.
function shiftedText(r: { shifted: string | null; inRange: boolean }): string {
  if (!r.inRange) return "—";
  return r.shifted === null ? "— no date —" : formatDateText(r.shifted);
}
