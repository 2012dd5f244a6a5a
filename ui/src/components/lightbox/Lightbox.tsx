import { useEffect, useState } from "react";
import { appStore, useAppStore } from "../../store/appStore";
import { formatAperture, formatIso, formatShutter } from "../../lib/formatters";
import { selectOpenPhoto } from "../inspector/InspectorPanel";
import { useMakerNotes, usePreview } from "../inspector/photoCaches";
import { useThumbnail } from "../library/thumbnailCache";
import { fittedImageRect, focusGeometry } from "./focusBox";
import "./lightbox.css";

function useWindowSize() {
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const onResize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return size;
}

export function Lightbox() {
  const open = useAppStore((s) => s.lightboxOpen);
  const photo = useAppStore(selectOpenPhoto);
  if (!open || !photo) return null;
  // one layer per photo: the size learnt from one photo's image says nothing about the next
  return <LightboxLayer key={photo.id} photoId={photo.id} />;
}

function LightboxLayer({ photoId }: { photoId: number }) {
  const photo = useAppStore(selectOpenPhoto)!;
  const afShown = useAppStore((s) => s.afShown);
  const { url: preview } = usePreview(photoId);
  const { url: thumb } = useThumbnail(photoId);
  const { info } = useMakerNotes(photoId);
  const win = useWindowSize();
  const src = preview ?? thumb;
  const [natural, setNatural] = useState<{ src: string; width: number; height: number } | null>(null);
  const close = () => appStore.getState().closeLightbox();

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      appStore.getState().closeLightbox();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const focus = info?.focus ?? null;
  const known = natural && natural.width > 0 && natural.height > 0 ? natural : null;
  // The thumbnail and the preview share the photo's proportions: the preview takes the place
  // the thumbnail was fitted to, so the image keeps its size when the preview arrives.
  const rect = known ? fittedImageRect(win, known) : null;
  const geometry = afShown && focus && known && known.src === src ? focusGeometry(win, known, focus) : null;

  return (
    <div className="lightbox" role="dialog" aria-label="Full image" onClick={close}>
      {src && (
        <img
          className="lightbox-image"
          src={src}
          alt={photo.filename}
          style={rect ? { left: rect.left, top: rect.top, width: rect.width, height: rect.height } : { visibility: "hidden" }}
          onClick={(e) => e.stopPropagation()}
          onLoad={(e) => {
            const img = e.currentTarget;
            setNatural({ src, width: img.naturalWidth, height: img.naturalHeight });
          }}
        />
      )}
      {geometry && (
        <div
          className="focus-layer"
          style={{ left: geometry.image.left, top: geometry.image.top, width: geometry.image.width, height: geometry.image.height }}
        >
          <div
            className="focus-box"
            style={{
              left: `${geometry.box.centerXPct}%`,
              top: `${geometry.box.centerYPct}%`,
              width: geometry.box.width,
              height: geometry.box.height,
            }}
          />
        </div>
      )}
      <div className="lightbox-caption" onClick={(e) => e.stopPropagation()}>
        {[photo.filename, formatAperture(photo.aperture), formatShutter(photo.shutterSpeed), `ISO ${formatIso(photo.iso)}`].join(
          " · ",
        )}
      </div>
      <button
        type="button"
        className="lightbox-close"
        title="Close"
        onClick={(e) => {
          e.stopPropagation();
          close();
        }}
      >
        ✕
      </button>
    </div>
  );
}
