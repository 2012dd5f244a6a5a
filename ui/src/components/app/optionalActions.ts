// Actions of tools that are not part of every build of the store (export, contact sheets,
// settings, updates, the selection tools) are looked up by name, so the buttons and menu
// events that reach them do nothing until the tool is there.
import { appStore } from "../../store/appStore";

export function runOptionalAction(name: string, ...args: unknown[]): void {
  const fn = (appStore.getState() as unknown as Record<string, unknown>)[name];
  if (typeof fn === "function") void (fn as (...a: unknown[]) => unknown)(...args);
}

export function hasOptionalAction(name: string): boolean {
  return typeof (appStore.getState() as unknown as Record<string, unknown>)[name] === "function";
}
