// Where the context menu goes: it is taken as 200 px wide with 30 px rows, kept 8 px inside
// the window, and its submenu opens to the left when the right side has no room for it.

export const MENU_WIDTH = 200;
export const MENU_ROW_HEIGHT = 30;
const MARGIN = 8;

export interface MenuPlacement {
  left: number;
  top: number;
  submenuToLeft: boolean;
}

export function contextMenuPlacement(
  x: number,
  y: number,
  rows: number,
  windowWidth: number,
  windowHeight: number,
): MenuPlacement {
  const height = rows * MENU_ROW_HEIGHT + MARGIN;
  const left = Math.min(x, windowWidth - MENU_WIDTH - MARGIN);
  const top = Math.min(y, windowHeight - height - MARGIN);
  return { left, top, submenuToLeft: left + 2 * MENU_WIDTH > windowWidth - MARGIN };
}
