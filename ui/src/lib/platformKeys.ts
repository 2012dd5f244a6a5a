// Key hints in the platform's own words, as its menus write them: ⌘K on macOS, Ctrl K elsewhere.
import { isMacPlatform } from "../api/client";

export function shortcutHint(key: string, mac = isMacPlatform()): string {
  return mac ? `⌘${key}` : `Ctrl ${key}`;
}

// the modifier that makes a click additive
export function modifierClickHint(mac = isMacPlatform()): string {
  return mac ? "⌘-click" : "Ctrl-click";
}
