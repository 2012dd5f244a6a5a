import type { HTMLAttributes, ReactNode } from "react";
import { FadeInImage } from "./FadeInImage";
import type { Photo } from "../../api/types";
import { appStore, useAppStore } from "../../store/appStore";
import { placeholderHue } from "../../lib/formatters";
import { useThumbnail } from "./thumbnailCache";
import { useFieldDropTarget } from "./PhotoTile";

function placeholderGradient(hue: number): string {
  return `linear-gradient(135deg, hsl(${hue}, 38%, 22%), hsl(${hue + 30}, 30%, 14%))`;
}

// A small thumbnail over its placeholder colour, with the file name, that opens the photo.
export function PhotoThumb({
  photo,
  nameClassName,
  children,
  ...box
}: { photo: Photo; nameClassName: string; children?: ReactNode } & HTMLAttributes<HTMLDivElement>) {
  const thumb = useThumbnail(photo.id);
  return (
    <div
      style={{ background: placeholderGradient(placeholderHue(photo.path)) }}
      title={photo.filename}
      onClick={() => appStore.getState().openDetail(photo.id)}
      {...box}
    >
      {thumb.url && <FadeInImage url={thumb.url} />}
      <span className={nameClassName}>{photo.filename}</span>
      {children}
    </div>
  );
}

// Pinned photos in catalog order, whatever the filters and folder selection.
let lastInputs: [readonly Photo[], ReadonlySet<number>] | null = null;
let lastPinned: Photo[] = [];
function selectPinnedPhotos(s: { photos: Photo[]; pinnedIds: Set<number> }): Photo[] {
  if (!lastInputs || lastInputs[0] !== s.photos || lastInputs[1] !== s.pinnedIds) {
    lastInputs = [s.photos, s.pinnedIds];
    lastPinned = s.pinnedIds.size === 0 ? [] : s.photos.filter((p) => s.pinnedIds.has(p.id));
  }
  return lastPinned;
}

export function PinnedStrip() {
  const pinned = useAppStore(selectPinnedPhotos);
  if (pinned.length === 0) return null;
  return (
    <div className="pinned-strip">
      <div className="pinned-label">📌 PINNED — stays visible while you filter</div>
      <div className="pinned-list">
        {pinned.map((p) => (
          <PinnedThumb key={p.id} photo={p} />
        ))}
      </div>
    </div>
  );
}

export function PinnedThumb({ photo }: { photo: Photo }) {
  const drop = useFieldDropTarget(photo.id);
  return (
    <PhotoThumb
      photo={photo}
      className={`pinned-thumb${drop.label ? " drop-target" : ""}`}
      nameClassName="pinned-name"
      {...drop.handlers}
    >
      <button
        type="button"
        className="pinned-unpin"
        aria-label={`Unpin ${photo.filename}`}
        onClick={(e) => {
          e.stopPropagation();
          appStore.getState().togglePin(photo.id);
        }}
      >
        ✕
      </button>
      {drop.label && <div className="drop-label">{drop.label}</div>}
    </PhotoThumb>
  );
}
