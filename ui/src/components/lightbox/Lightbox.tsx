import { useEffect, useState } from "react";
import { appStore, useAppStore } from "../../store/appStore";
import { formatAperture, formatIso, formatShutter } from "../../lib/formatters";
import { selectOpenPhoto } from "../inspector/InspectorPanel";
import { useMakerNotes, usePreview } from "../inspector/photoCaches";
import { useThumbnail } from "../library/thumbnailCache";
import { focusGeometry } from "./focusBox";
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
  return <LightboxLayer photoId={photo.id} />;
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
  const geometry =
    afShown && focus && natural && natural.src === src && natural.width > 0 && natural.height > 0
      ? focusGeometry(win, natural, focus)
      : null;

  return (
    <div className="lightbox" role="dialog" aria-label="Full image" onClick={close}>
      {src && (
        <img
          className="lightbox-image"
          src={src}
          alt={photo.filename}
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
