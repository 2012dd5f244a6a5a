import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useVirtualizer, type Range } from "@tanstack/react-virtual";
import type { Photo } from "../../api/types";
import { useAppStore } from "../../store/appStore";
import { GRID_GAP, OVERSCAN_ROWS, ROW_INSET, gridGeometry, rowsToRender, scrollToRevealRow } from "./gridLayout";
import { gridKeyAction } from "./gridKeys";
import { useViewKeys } from "./useViewKeys";
import { PhotoTile } from "./PhotoTile";
import { useTrayReserve } from "./trayReserve";

// Free space below the last row, more where the selection tray is taller than usual.
const TRAY_SPACE = 90;

const rangeExtractor = (r: Range) => rowsToRender(r.startIndex, r.endIndex, r.count, r.overscan);

function useElementWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return width;
}

export function PhotoGrid({ photos }: { photos: Photo[] }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const width = useElementWidth(scrollRef);
  const thumbnailSize = useAppStore((s) => s.thumbnailSize);
  const openPhotoId = useAppStore((s) => s.openPhotoId);
  const g = gridGeometry(width, thumbnailSize, photos.length);
  const bottomSpace = Math.max(TRAY_SPACE, useTrayReserve());

  const virtualizer = useVirtualizer({
    count: g.rowCount,
    getScrollElement: () => scrollRef.current,
    estimateSize: useCallback(() => g.rowHeight, [g.rowHeight]),
    overscan: OVERSCAN_ROWS,
    rangeExtractor,
    paddingEnd: bottomSpace,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, g.rowHeight, bottomSpace]);

  // Latest values for the window key handler and the scroll-into-view effect.
  const live = useRef({ photos, columns: g.columns, rowHeight: g.rowHeight });
  live.current = { photos, columns: g.columns, rowHeight: g.rowHeight };

  useEffect(() => {
    const el = scrollRef.current;
    if (openPhotoId === null || !el) return;
    const { photos: list, columns, rowHeight } = live.current;
    const index = list.findIndex((p) => p.id === openPhotoId);
    if (index < 0) return;
    const top = scrollToRevealRow(Math.floor(index / columns), rowHeight, el.scrollTop, el.clientHeight);
    if (top !== null) el.scrollTop = top;
  }, [openPhotoId, g.columns]);

  useViewKeys({
    ids: () => live.current.photos.map((p) => p.id),
    action: (e, s, ids) =>
      gridKeyAction(e, {
        visibleIds: ids,
        openPhotoId: s.openPhotoId,
        columns: live.current.columns,
        lightboxOpen: s.lightboxOpen,
        selectionSize: s.selectedIds.size,
      }),
  });

  return (
    <div className="photo-grid-scroll" ref={scrollRef}>
      {photos.length === 0 ? (
        <div className="grid-empty">No photos match these filters.</div>
      ) : (
        <div className="photo-grid-inner" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((row) => (
            <div
              key={row.key}
              className="photo-grid-row"
              data-row={row.index}
              style={{
                transform: `translateY(${row.start}px)`,
                left: ROW_INSET,
                right: ROW_INSET,
                gridTemplateColumns: `repeat(${g.columns}, ${g.tileWidth}px)`,
                gridAutoRows: `${g.tileHeight}px`,
                columnGap: GRID_GAP,
              }}
            >
              {photos.slice(row.index * g.columns, (row.index + 1) * g.columns).map((p) => (
                <PhotoTile key={p.id} photo={p} />
              ))}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
