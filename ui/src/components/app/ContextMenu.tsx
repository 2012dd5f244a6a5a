import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../store/appStore";
import type { ContextMenuItem, ContextMenuState } from "../../store/types";
import { contextMenuPlacement } from "./contextMenuGeometry";

export function ContextMenu() {
  const menu = useAppStore((s) => s.contextMenu);
  if (!menu) return null;
  return <OpenMenu menu={menu} />;
}

function OpenMenu({ menu }: { menu: ContextMenuState }) {
  const close = useAppStore((s) => s.closeContextMenu);
  const ref = useRef<HTMLDivElement>(null);
  // The submenu belongs to the menu it was opened in: a new menu starts with none open.
  const [sub, setSub] = useState<{ menu: ContextMenuState; index: number } | null>(null);
  const openSub = sub && sub.menu === menu ? sub.index : null;
  const setOpenSub = (index: number) => setSub({ menu, index });

  useEffect(() => {
    // Capture phase, so the press closes the menu before any other handler sees it.
    const onPress = (e: Event) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      close();
    };
    // An Escape that closes the menu goes no further: the grid would close the open photo too.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      close();
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("scroll", close, true);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("blur", close);
    };
  }, [close]);

  const place = contextMenuPlacement(menu.x, menu.y, menu.items.length, window.innerWidth, window.innerHeight);

  const run = (item: ContextMenuItem) => {
    if (item.disabled) return;
    item.onClick();
    close();
  };

  return (
    <div
      ref={ref}
      className="context-menu"
      role="menu"
      style={{ left: place.left, top: place.top }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {menu.items.map((item, i) => {
        const hasSub = !!item.items && item.items.length > 0;
        return (
          <div
            key={i}
            role="menuitem"
            aria-disabled={item.disabled || undefined}
            className={`context-menu-row${item.disabled ? " disabled" : ""}${openSub === i ? " open" : ""}`}
            onMouseEnter={() => {
              if (hasSub && !item.disabled) setOpenSub(i);
            }}
            onClick={() => {
              if (!hasSub) run(item);
            }}
          >
            <span className="context-menu-label">{item.label}</span>
            {hasSub && <span className="context-menu-caret">▸</span>}
            {hasSub && openSub === i && (
              <div className={`context-submenu${place.submenuToLeft ? " to-left" : ""}`} role="menu">
                {item.items!.map((sub, j) => (
                  <div
                    key={j}
                    role="menuitem"
                    aria-disabled={sub.disabled || undefined}
                    className={`context-menu-row${sub.disabled ? " disabled" : ""}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      run(sub);
                    }}
                  >
                    <span className="context-menu-label">{sub.label}</span>
                  </div>
                ))}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
