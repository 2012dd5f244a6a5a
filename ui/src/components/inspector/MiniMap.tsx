import { useEffect, useRef } from "react";
import L from "leaflet";
import { MAP_MAX_ZOOM, MAP_TILE_SUBDOMAINS, MAP_TILE_URL } from "../../config";
import { dotIcon } from "../../lib/mapMarkerIcons";
import { wrapLongitude } from "../map/mapData";

const START_ZOOM = 11;
const MIN_FOLLOW_ZOOM = 9;

export function MiniMap(props: { lat: number; lon: number; onChange: (lat: number, lon: number) => void }) {
  const box = useRef<HTMLDivElement>(null);
  const map = useRef<L.Map | null>(null);
  const marker = useRef<L.Marker | null>(null);
  const onChange = useRef(props.onChange);
  onChange.current = props.onChange;

  // Created once; the position effect below moves it.
  useEffect(() => {
    const m = L.map(box.current!, { zoomControl: false, attributionControl: false }).setView(
      [props.lat, props.lon],
      START_ZOOM,
    );
    L.tileLayer(MAP_TILE_URL, { subdomains: MAP_TILE_SUBDOMAINS, maxZoom: MAP_MAX_ZOOM }).addTo(m);
    m.on("click", (e: L.LeafletMouseEvent) => onChange.current(e.latlng.lat, wrapLongitude(e.latlng.lng)));
    map.current = m;
    const frame = requestAnimationFrame(() => m.invalidateSize());
    return () => {
      cancelAnimationFrame(frame);
      m.remove();
      map.current = null;
      marker.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const m = map.current;
    if (!m) return;
    const pos: L.LatLngExpression = [props.lat, props.lon];
    if (marker.current) marker.current.setLatLng(pos);
    else {
      const mk = L.marker(pos, { icon: dotIcon(true, false), draggable: true }).addTo(m);
      mk.on("dragend", () => {
        const p = mk.getLatLng();
        onChange.current(p.lat, wrapLongitude(p.lng));
      });
      marker.current = mk;
    }
    m.setView(pos, Math.max(m.getZoom(), MIN_FOLLOW_ZOOM));
    const frame = requestAnimationFrame(() => m.invalidateSize());
    return () => cancelAnimationFrame(frame);
  }, [props.lat, props.lon]);

  return <div ref={box} className="mini-map" />;
}
