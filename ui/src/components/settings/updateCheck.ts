import { appVersion } from "../../api/client";
import { VERSION_MANIFEST_URL } from "../../config";

export interface VersionManifest {
  version: string;
  downloadUrl: string;
}

// Each dotted part read from its leading digits ("20-beta" is 20); a part without digits is
// never equal and never greater, so it can only give "not newer".
function versionPart(text: string | undefined): number {
  if (text === undefined) return 0;
  const m = /^\d+/.exec(text);
  return m ? parseInt(m[0], 10) : NaN;
}

export function isNewerVersion(remote: string, local: string): boolean {
  const r = remote.split(".");
  const l = local.split(".");
  for (let i = 0; i < Math.max(r.length, l.length); i++) {
    const a = versionPart(r[i]);
    const b = versionPart(l[i]);
    if (a !== b) return a > b;
  }
  return false;
}

// The manifest when it names a newer version than this application's, else null. Rejects with
// the error text. The version comes first: without the shell there is nothing to compare, so
// nothing is fetched.
export async function fetchLatestVersion(url: string = VERSION_MANIFEST_URL): Promise<VersionManifest | null> {
  const local = await appVersion();
  const response = await fetch(url, { cache: "no-store" });
  if (!response.ok) throw `version check failed: HTTP ${response.status}`;
  const manifest = (await response.json()) as Partial<VersionManifest> | null;
  const version = manifest && typeof manifest.version === "string" ? manifest.version : null;
  if (version === null || !isNewerVersion(version, local)) return null;
  return { version, downloadUrl: String(manifest!.downloadUrl ?? "") };
}
