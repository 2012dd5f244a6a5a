// The one place that touches the page bridge the shell injects. Everything else goes through
// `call`, `registerCallback`, `dropCallback` and `convertFileSrc`.

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, payload: unknown): void;
  convertFileSrc(path: string, protocol?: string): string;
}

declare global {
  interface Window {
    __BRACKENFOLD_IPC__?: ShellBridge;
  }
}

const NO_BRIDGE = "the application shell is not available";

function bridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__BRACKENFOLD_IPC__;
}

// The call primitive: resolves with the reply (null for commands that return nothing) and
// rejects with the backend's error text.
export function call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(NO_BRIDGE);
  try {
    return b.invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(errorText(e));
  }
}

export function registerCallback(fn: (payload: unknown) => void, once = false): number {
  const b = bridge();
  if (!b) throw NO_BRIDGE;
  return b.transformCallback(fn, once);
}

export function dropCallback(id: number): void {
  bridge()?.unregisterCallback(id);
}

export function convertFileSrc(path: string, protocol = "asset"): string {
  const b = bridge();
  if (b) return b.convertFileSrc(path, protocol);
  return `${protocol}://localhost/${encodeURIComponent(path)}`;
}

// The text a rejection is shown as: the shell rejects with a plain string, but a thrown
// Error (or anything else) must still read as words, never as "[object Object]".
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && "message" in e && typeof (e as { message: unknown }).message === "string") {
    return (e as { message: string }).message;
  }
  try {
    return typeof e === "object" ? JSON.stringify(e) : String(e);
  } catch {
    return String(e);
  }
}
