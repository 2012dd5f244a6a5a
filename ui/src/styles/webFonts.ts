// The font links live in index.html; a build that points the font service elsewhere
// (VITE_WEB_FONTS_URL) rewrites them here before the first render.
export function applyWebFontsUrl(doc: Document, url: string): void {
  const sheet = doc.getElementById("web-fonts") as HTMLLinkElement | null;
  if (!sheet || sheet.getAttribute("href") === url) return;
  sheet.setAttribute("href", url);
  const hint = doc.getElementById("font-service") as HTMLLinkElement | null;
  try {
    if (hint) hint.setAttribute("href", new URL(url).origin);
  } catch {
    // a relative or odd address: the hint is only an optimisation
  }
}
