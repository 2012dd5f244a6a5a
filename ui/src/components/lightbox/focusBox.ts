import type { FocusRect } from "../../api/types";

export const IMAGE_BOX_WIDTH = 0.92;
export const IMAGE_BOX_HEIGHT = 0.88;
const MIN_BOX_PX = 40;

export interface FocusGeometry {
  // the drawn image, in window pixels
  image: ImageRect;
  // the focus box inside it: centre in percent of the image, size in pixels
  box: { centerXPct: number; centerYPct: number; width: number; height: number };
}

export interface ImageRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The image fitted, larger or smaller, into the box of 92% × 88% of the window, centred.
export function fittedImageRect(window: { width: number; height: number }, natural: { width: number; height: number }): ImageRect {
  const scale = Math.min((IMAGE_BOX_WIDTH * window.width) / natural.width, (IMAGE_BOX_HEIGHT * window.height) / natural.height);
  const width = natural.width * scale;
  const height = natural.height * scale;
  return { left: window.width / 2 - width / 2, top: window.height / 2 - height / 2, width, height };
}

// Where the fitted image lies in the window and where the camera's focus box lies on it.
export function focusGeometry(
  window: { width: number; height: number },
  natural: { width: number; height: number },
  focus: FocusRect,
): FocusGeometry {
  const image = fittedImageRect(window, natural);
  return {
    image,
    box: {
      centerXPct: focus.x + focus.w / 2,
      centerYPct: focus.y + focus.h / 2,
      width: Math.max(MIN_BOX_PX, (focus.w / 100) * image.width),
      height: Math.max(MIN_BOX_PX, (focus.h / 100) * image.height),
    },
  };
}
