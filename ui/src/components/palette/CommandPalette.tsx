import { useEffect, useMemo, useRef, useState } from "react";
import { appStore, useAppStore } from "../../store/appStore";
import { paletteGlobalKey, paletteInputKey } from "../../lib/keyboardMap";
import { buildPaletteCommands, filterPaletteCommands, type PaletteCommand } from "./paletteCommands";
import "./palette.css";

const FOCUS_DELAY_MS = 10;

let lastPhotos: readonly { dirty: boolean }[] | null = null;
let lastDirty = 0;
function selectDirtyCount(s: { photos: readonly { dirty: boolean }[] }): number {
  if (s.photos !== lastPhotos) {
    lastPhotos = s.photos;
    lastDirty = s.photos.reduce((n, p) => (p.dirty ? n + 1 : n), 0);
  }
  return lastDirty;
}

// ⌘K anywhere, and Escape while the palette is open. Listening in the capture phase on the
// window puts this ahead of the views' own keys, so an Escape that closes the palette does not
// also close the open photo underneath.
function usePaletteKeys(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = appStore.getState();
      const action = paletteGlobalKey(e, s.cmdkOpen);
      if (action === "toggle") {
        e.preventDefault();
        if (s.cmdkOpen) s.closeCmdk();
        else s.openCmdk();
      } else if (action === "close") {
        e.stopPropagation();
        s.closeCmdk();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}

export function CommandPalette() {
  usePaletteKeys();
  const open = useAppStore((s) => s.cmdkOpen);
  return open ? <PaletteBox /> : null;
}

function PaletteBox() {
  const view = useAppStore((s) => s.view);
  const keywordSets = useAppStore((s) => s.keywordSets);
  const filters = useAppStore((s) => s.filters);
  const sort = useAppStore((s) => s.sort);
  const dirtyCount = useAppStore(selectDirtyCount);
  const photoCount = useAppStore((s) => s.photos.length);
  const commands = useMemo(
    () => buildPaletteCommands({ view, keywordSets, filters, sort, dirtyCount }),
    // the photo count is among the inputs: the clear-library entry asks about it
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [view, keywordSets, filters, sort, dirtyCount, photoCount],
  );

  // The box mounts on every opening, so the query and selection start fresh each time.
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => filterPaletteCommands(commands, query), [commands, query]);

  useEffect(() => {
    const t = setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(t);
  }, []);

  useEffect(() => {
    const row = list.current?.querySelector<HTMLElement>(`[data-index="${selected}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  const run = (c: PaletteCommand | undefined) => {
    if (!c) return;
    appStore.getState().closeCmdk();
    c.run();
  };

  return (
    <div
      className="cmdk-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) appStore.getState().closeCmdk();
      }}
    >
      <div className="cmdk-box" role="dialog" aria-label="Command palette">
        <input
          ref={input}
          className="cmdk-input"
          placeholder="Type a command or search photos…"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={(e) => {
            const action = paletteInputKey(e, selected, shown.length);
            if (!action) return;
            e.preventDefault();
            if (action.kind === "select") setSelected(action.index);
            else run(shown[selected]);
          }}
        />
        <div className="cmdk-list" ref={list} role="listbox">
          {shown.length === 0 ? (
            <div className="cmdk-empty">No matching commands</div>
          ) : (
            shown.map((c, i) => (
              <div
                key={c.id}
                data-index={i}
                role="option"
                aria-selected={i === selected}
                className={`cmdk-row${i === selected ? " selected" : ""}`}
                onMouseMove={() => i !== selected && setSelected(i)}
                onClick={() => run(c)}
              >
                <span className="cmdk-label">{c.label}</span>
                <span className="cmdk-tag">{c.tag}</span>
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
