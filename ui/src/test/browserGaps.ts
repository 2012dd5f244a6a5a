// What jsdom leaves out of a browser and the map's cluster plug-in needs: media queries and
// web animations. Every test file gets these, so any view can show the map.
if (typeof window !== "undefined") {
  window.matchMedia ??= ((query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      dispatchEvent: () => false,
    }) as unknown as MediaQueryList);
  Element.prototype.getAnimations ??= () => [];
  Element.prototype.animate ??= () => ({ cancel() {}, finish() {} }) as unknown as Animation;
}
