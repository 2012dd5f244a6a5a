import type { Photo } from "../../api/types";
import { useAppStore } from "../../store/appStore";
import { useMakerNotes } from "./photoCaches";

export function MakerNotesPanel({ photo }: { photo: Photo }) {
  const { info, loading } = useMakerNotes(photo.id);
  const afShown = useAppStore((s) => s.afShown);
  const toggleAfShown = useAppStore((s) => s.toggleAfShown);
  let body;
  if (loading) body = <p className="inspector-note">Reading maker notes…</p>;
  else if (info?.brand && info.fields.length > 0)
    body = info.fields.map((f, i) => (
      <div key={`${i}-${f.label}`} className="field-row">
        <span className="field-label">{f.label}</span>
        <span className="field-value">{f.value}</span>
      </div>
    ));
  else if (info?.brand)
    body = <p className="inspector-note">No maker-note data found in this file — it may have been stripped by editing software.</p>;
  else
    body = (
      <p className="inspector-note">
        {"Plain-English decoding is available for Canon, Nikon, Fujifilm, Sony, Olympus/OM, Panasonic, and Ricoh/Pentax cameras — this photo was shot on"}{" "}
        {photo.make || "an unrecognized camera"}.
      </p>
    );
  return (
    <section className="inspector-section maker-notes">
      <div className="inspector-section-head">
        <span className="section-title">MAKER NOTES{info?.brand ? ` — ${info.brand.toUpperCase()}` : ""}</span>
      </div>
      {info?.focus && (
        <label className="toggle-row">
          <span>Show focus point (opens full image)</span>
          <input type="checkbox" className="switch" role="switch" checked={afShown} onChange={toggleAfShown} />
        </label>
      )}
      {body}
    </section>
  );
}
