import { appStore, useAppStore } from "../../store/appStore";

export function ReferenceBanner() {
  const picking = useAppStore((s) => s.refFlow.picking);
  if (!picking) return null;
  return (
    <div className="reference-banner" role="status">
      <span>Click a photo below to use as the reference source</span>
      <button type="button" className="btn" onClick={() => appStore.getState().cancelPickReference()}>
        Cancel
      </button>
    </div>
  );
}
