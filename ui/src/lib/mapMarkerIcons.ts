// The two map marker icons. Fixed colours, not theme variables: the map draws over tiles.
import L from "leaflet";

const ACTIVE = "#F0B463";
const IDLE = "#D99A45";
const DARK = "#1B1917";
const RING = "#EDE7DD";

function escapeAttr(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function ring(insetPx: number, border: string, extra = ""): string {
  return (
    `<div style="position:absolute;inset:-${insetPx}px;border-radius:50%;` +
    `border:${border};box-sizing:border-box;pointer-events:none;${extra}"></div>`
  );
}

export function dotIcon(active: boolean, selected: boolean): L.DivIcon {
  const size = active ? 18 : 12;
  let html =
    `<div style="position:relative;width:${size}px;height:${size}px;">` +
    `<div style="width:100%;height:100%;box-sizing:border-box;border-radius:50%;` +
    `background:${active ? ACTIVE : IDLE};border:2px solid ${DARK};box-shadow:0 1px 4px rgba(0,0,0,0.5);"></div>`;
  if (active) html += ring(5, `1px solid ${ACTIVE}`, "opacity:0.5;");
  if (selected) html += ring(active ? 9 : 4, `2px solid ${RING}`);
  html += "</div>";
  return L.divIcon({
    html,
    className: "bf-dot-icon",
    iconSize: [size, size],
    iconAnchor: [size / 2, size / 2],
  });
}

export function photoPinIcon(imageUrl: string | null | undefined, active: boolean, selected: boolean): L.DivIcon {
  const d = active ? 52 : 44;
  const color = active ? ACTIVE : IDLE;
  const img = imageUrl
    ? `<img src="${escapeAttr(imageUrl)}" alt="" draggable="false" style="width:100%;height:100%;object-fit:cover;display:block;" />`
    : "";
  let html =
    `<div style="position:relative;width:${d}px;height:${d + 9}px;">` +
    `<div style="position:absolute;left:50%;top:${d - 3}px;transform:translateX(-50%);width:0;height:0;` +
    `border-left:7px solid transparent;border-right:7px solid transparent;border-top:9px solid ${color};"></div>` +
    `<div style="position:absolute;left:0;top:0;width:${d}px;height:${d}px;box-sizing:border-box;border-radius:50%;` +
    `overflow:hidden;border:2.5px solid ${color};background:${DARK};box-shadow:0 2px 6px rgba(0,0,0,0.55);">${img}</div>`;
  if (selected) {
    html += `<div style="position:absolute;left:-4px;top:-4px;width:${d + 8}px;height:${d + 8}px;border-radius:50%;box-sizing:border-box;border:2px solid ${RING};pointer-events:none;"></div>`;
  }
  html += "</div>";
  return L.divIcon({
    html,
    className: "bf-pin-icon",
    iconSize: [d, d + 9],
    iconAnchor: [d / 2, d + 9],
  });
}
