import { afterAll, beforeAll } from "vitest";

// jsdom lays nothing out: the elements of one class (the map's container, the grid's scroll
// area) get a size for the tests of this file, every other element stays 0 × 0.
export function sizeElementsOfClass(className: string, width: number, height: number): void {
  beforeAll(() => {
    for (const [prop, value] of [
      ["clientWidth", width],
      ["clientHeight", height],
    ] as const) {
      Object.defineProperty(HTMLElement.prototype, prop, {
        configurable: true,
        get(this: HTMLElement) {
          return this.classList.contains(className) ? value : 0;
        },
      });
    }
  });
  afterAll(() => {
    // the originals live on Element.prototype and show through again
    delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  });
}
