// A small external store: getState / setState / subscribe, with React bound through
// useSyncExternalStore. A component re-renders only when its selector's value changes
// by identity (Object.is).
import { useCallback, useRef, useSyncExternalStore } from "react";

export type Listener = () => void;
export type SetState<S> = (partial: Partial<S> | ((state: S) => Partial<S>)) => void;

export interface Store<S> {
  getState(): S;
  setState: SetState<S>;
  subscribe(listener: Listener): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<Listener>();
  return {
    getState: () => state,
    setState(partial) {
      const patch = typeof partial === "function" ? partial(state) : partial;
      if (!patch) return;
      state = { ...state, ...patch };
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useStore<S, T>(store: Store<S>, selector: (state: S) => T): T {
  const get = useCallback(() => selector(store.getState()), [store, selector]);
  return useSyncExternalStore(store.subscribe, get, get);
}

// For selectors that build a new array or object on every call: keeps the previous
// result while it is shallowly equal, so the component does not re-render for nothing.
export function useShallow<S, T>(selector: (state: S) => T): (state: S) => T {
  const prev = useRef<T | undefined>(undefined);
  return useCallback(
    (state: S) => {
      const next = selector(state);
      if (prev.current !== undefined && shallowEqual(prev.current, next)) return prev.current;
      prev.current = next;
      return next;
    },
    // the selector's identity is the caller's responsibility, like in useStore
    [selector],
  );
}

export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || !a || !b) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}
