import { memo, useEffect, useRef, useState, type DragEvent, type MouseEvent as ReactMouseEvent } from "react";
import { FadeInImage } from "./FadeInImage";
import type { Photo } from "../../api/types";
import { startPhotoDrag } from "../../api/client";
import { errorText } from "../../api/ipc";
import { appStore, useAppStore } from "../../store/appStore";
import { formatAperture, formatShutter } from "../../lib/formatters";
import { readDragPayload } from "../../lib/fieldDragPayload";
import { useThumbnail } from "./thumbnailCache";
import { hasCheckupIssue } from "../checkup/checkupRules";

// Test-only: lets a test count renders per photo. Unset in the application.
export const tileRenderProbe: { onRender: ((photoId: number) => void) | null } = { onRender: null };

const DRAG_START_DISTANCE = 5;

// The photos a drag-out or a drop on this photo acts on: the whole selection when this photo is
// part of a selection of more than one, else this photo alone. Read when the gesture happens.
function gestureTargets(photoId: number): number[] {
  const selected = appStore.getState().selectedIds;
  return selected.has(photoId) && selected.size > 1 ? [...selected] : [photoId];
}

export function dropLabel(photoId: number): string {
  const selected = appStore.getState().selectedIds;
  return selected.has(photoId) && selected.size > 1 ? `Apply to ${selected.size} selected` : "Apply to this photo";
}

// Drop target for the inspector's field, group and keyword drags; shared with pinned photos.
export function useFieldDropTarget(photoId: number) {
  const [label, setLabel] = useState<string | null>(null);
  const depth = useRef(0);
  const over = (e: DragEvent) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
  };
  return {
    label,
    handlers: {
      onDragEnter: (e: DragEvent) => {
        over(e);
        depth.current += 1;
        setLabel(dropLabel(photoId));
      },
      onDragOver: over,
      onDragLeave: () => {
        depth.current = Math.max(0, depth.current - 1);
        if (depth.current === 0) setLabel(null);
      },
      onDrop: (e: DragEvent) => {
        e.preventDefault();
        depth.current = 0;
        setLabel(null);
        const payload = readDragPayload(e.dataTransfer);
        if (payload) void appStore.getState().applyFieldDrop(payload, photoId);
      },
    },
  };
}

export const PhotoTile = memo(function PhotoTile({ photo }: { photo: Photo }) {
  tileRenderProbe.onRender?.(photo.id);
  const id = photo.id;
  const selected = useAppStore((s) => s.selectedIds.has(id));
  const pinned = useAppStore((s) => s.pinnedIds.has(id));
  const open = useAppStore((s) => s.openPhotoId === id);
  const picking = useAppStore((s) => s.refFlow.picking);
  const thumb = useThumbnail(id);
  const drop = useFieldDropTarget(id);

  // Drag-out tracking of the current press; a drag that started swallows the click after it.
  const dragStarted = useRef(false);
  const stopTracking = useRef<(() => void) | null>(null);
  useEffect(() => () => stopTracking.current?.(), []);

  const onMouseDown = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    // WebKit would otherwise begin its own drag of the tile's image or text. Preventing the
    // press also keeps the focus where it was, so an inspector value being typed would never
    // lose focus and commit: let it go as an ordinary press would.
    e.preventDefault();
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused !== document.body) focused.blur();
    dragStarted.current = false;
    if (picking) return;
    stopTracking.current?.();
    const startX = e.clientX;
    const startY = e.clientY;
    const altAtPress = e.altKey;
    const onMove = (m: MouseEvent) => {
      if ((m.buttons & 1) === 0) {
        end();
        return;
      }
      if (Math.hypot(m.clientX - startX, m.clientY - startY) < DRAG_START_DISTANCE) return;
      end();
      dragStarted.current = true;
      startPhotoDrag(gestureTargets(id), altAtPress || m.altKey).catch((err: unknown) =>
        appStore.getState().showToast(`Couldn't start drag: ${errorText(err)}`),
      );
    };
    const end = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", end);
      stopTracking.current = null;
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", end);
    stopTracking.current = end;
  };

  const onClick = () => {
    if (dragStarted.current) {
      dragStarted.current = false;
      return;
    }
    const s = appStore.getState();
    if (s.refFlow.picking) s.pickReferencePhoto(id);
    else s.openDetail(id);
  };

  const onDoubleClick = () => {
    if (!appStore.getState().refFlow.picking) appStore.getState().openLightboxFor(id);
  };

  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const s = appStore.getState();
    s.openContextMenu(e.clientX, e.clientY, [
      { label: "Open", onClick: () => s.openDetail(id) },
      {
        label: "Open With…",
        onClick: () => {},
        items: [
          ...s.openWithApps.map((app) => ({ label: app.name, onClick: () => void s.openWithApp(id, app.path) })),
          { label: "Other…", onClick: () => void s.openWithApp(id) },
        ],
      },
      {
        label: s.saving ? "Saving…" : "Save changes",
        disabled: !photo.dirty || s.saving,
        onClick: () => void s.savePhotos([id]),
      },
    ]);
  };

  const stop = (e: ReactMouseEvent) => e.stopPropagation();
  const hasGps = photo.gpsLat != null && photo.gpsLon != null;
  const cls = ["photo-tile"];
  if (selected) cls.push("selected");
  if (open) cls.push("open");
  if (pinned) cls.push("pinned");
  if (drop.label) cls.push("drop-target");

  return (
    <div
      className={cls.join(" ")}
      data-photo-id={id}
      onMouseDown={onMouseDown}
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onContextMenu={onContextMenu}
      {...drop.handlers}
    >
      <div className="tile-header">
        <button
          type="button"
          role="checkbox"
          aria-checked={selected}
          aria-label={`Select ${photo.filename}`}
          className={`tile-check${selected ? " checked" : ""}`}
          onMouseDown={stop}
          onClick={(e) => {
            e.stopPropagation();
            appStore.getState().toggleSelect(id);
          }}
        >
          {selected ? "✓" : ""}
        </button>
        {photo.dirty && <span className="dirty-dot" title="Unsaved edits" />}
        <span className="tile-name" title={photo.filename}>
          {photo.filename}
        </span>
      </div>
      <div className="tile-image">
        {thumb.url ? (
          <FadeInImage url={thumb.url} />
        ) : thumb.failed ? (
          <span className="tile-no-preview">No preview</span>
        ) : null}
      </div>
      <div className="tile-footer">
        <span className="tile-exposure">
          {formatAperture(photo.aperture)} {formatShutter(photo.shutterSpeed)}
        </span>
        <span className="tile-badges">
          {hasGps && <span title="Geotagged">📍</span>}
          {hasCheckupIssue(photo) && <span title="Has a metadata issue — see Checkup">⚠️</span>}
          <button
            type="button"
            className={`tile-pin${pinned ? " active" : ""}`}
            title="Pin photo"
            aria-pressed={pinned}
            onMouseDown={stop}
            onClick={(e) => {
              e.stopPropagation();
              appStore.getState().togglePin(id);
            }}
          >
            📌
          </button>
        </span>
      </div>
      {drop.label && <div className="drop-label">{drop.label}</div>}
    </div>
  );
});
