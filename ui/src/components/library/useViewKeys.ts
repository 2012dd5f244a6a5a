import { useEffect, useRef } from "react";
import { appStore } from "../../store/appStore";
import type { AppStore } from "../../store/types";
import { applyKeyAction } from "../../lib/keyboardMap";
import { isViewKeyBlocked } from "../../lib/modalGuards";
import type { GridKeyAction } from "./gridKeys";

export interface ViewKeys {
  // the photos that ⌘A and the menu's Select All select
  ids(): readonly number[];
  action(e: KeyboardEvent, s: AppStore, ids: readonly number[]): GridKeyAction | null;
}

// The keys of a view that has a photo selection of its own (the library grid, the map), on the
// window, and the menu's Select All, which selects that view's photos as ⌘A does.
export function useViewKeys(keys: ViewKeys): void {
  const live = useRef(keys);
  live.current = keys;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = appStore.getState();
      if (isViewKeyBlocked(s, e, document.activeElement)) return;
      const ids = live.current.ids();
      const action = live.current.action(e, s, ids);
      if (!action) return;
      e.preventDefault();
      applyKeyAction(action, ids, s);
    };
    window.addEventListener("keydown", onKey);
    const stopSelectAll = onSelectAllCommand(() => appStore.getState().selectAll(live.current.ids()));
    return () => {
      window.removeEventListener("keydown", onKey);
      stopSelectAll();
    };
  }, []);
}

// The menu's Select All runs the web view's select-all editing command, which fires
// "selectstart" before it selects the page's text; cancelling it leaves the text alone. A press
// of the pointer starts a selection too (dragging over text): that one stays the user's own.
// A release the page never sees (a photo dragged out of the window) is caught up with by the
// next movement over the page.
function onSelectAllCommand(selectPhotos: () => void): () => void {
  let pressed = false;
  const down = () => (pressed = true);
  const up = () => (pressed = false);
  const move = (e: MouseEvent) => {
    if (e.buttons === 0) pressed = false;
  };
  const onSelectStart = (e: Event) => {
    if (pressed || isViewKeyBlocked(appStore.getState(), e, document.activeElement)) return;
    e.preventDefault();
    selectPhotos();
  };
  return listenAll([
    [window, "mousedown", down, true],
    [window, "mouseup", up, true],
    [window, "mousemove", move as EventListener, true],
    [window, "dragend", up, true],
    [window, "blur", up, false],
    [document, "selectstart", onSelectStart, false],
  ]);
}

// Adds the listeners and gives the one call that takes every one of them off again.
function listenAll(listeners: readonly [EventTarget, string, EventListener, boolean][]): () => void {
  for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener, capture);
  return () => {
    for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener, capture);
  };
}
