/// <reference types="vite/client" />
// Addresses of outside services, fixed at build time. Override with VITE_* variables.
const env = import.meta.env as Record<string, string | undefined>;

// OpenStreetMap-style raster tiles with {s}, {z}, {x}, {y}.
export const MAP_TILE_URL = env.VITE_MAP_TILE_URL ?? "https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png";
export const MAP_TILE_SUBDOMAINS = env.VITE_MAP_TILE_SUBDOMAINS ?? "abc";
export const MAP_ATTRIBUTION = "&copy; OpenStreetMap contributors";
export const MAP_MAX_ZOOM = 19;

export const WEB_FONTS_URL =
  env.VITE_WEB_FONTS_URL ??
  "https://fonts.googleapis.com/css2?family=IBM+Plex+Mono:wght@400;500;600&family=Manrope:wght@400;500;600;700;800&display=swap";

export const VERSION_MANIFEST_URL = env.VITE_VERSION_MANIFEST_URL ?? "https://brackenfold.app/version.json";
