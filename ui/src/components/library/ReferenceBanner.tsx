import { useAppStore } from "../../store/appStore";
import { runOptionalAction } from "../app/optionalActions";

export function ReferenceBanner() {
  const picking = useAppStore((s) => s.refFlow.picking);
  if (!picking) return null;
  return (
    <div className="reference-banner" role="status">
      <span>Click a photo below to use as the reference source</span>
      <button type="button" className="btn" onClick={() => runOptionalAction("cancelPickReference")}>
        Cancel
      </button>
    </div>
  );
}
