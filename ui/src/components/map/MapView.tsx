import { useEffect, useMemo, useRef, useState } from "react";
import L from "leaflet";
import { MarkerClusterGroup } from "leaflet.markercluster";
import { appStore, useAppStore } from "../../store/appStore";
import { MAP_ATTRIBUTION, MAP_MAX_ZOOM, MAP_TILE_SUBDOMAINS, MAP_TILE_URL } from "../../config";
import { dotIcon, photoPinIcon } from "../../lib/mapMarkerIcons";
import { mapKeyAction } from "../../lib/keyboardMap";
import { FilterBar } from "../library/FilterBar";
import { useViewKeys } from "../library/useViewKeys";
import { thumbnailCache } from "../library/thumbnailCache";
import {
  CLOSE_ZOOM,
  FIT_MAX_ZOOM,
  droppedPosition,
  geotaggedPhotos,
  lookKey,
  mapTitle,
  markerClick,
  markerLook,
  markersKey,
  paddedBounds,
  selectMapScope,
  type Geotagged,
} from "./mapData";
import { lazyTooltipContent } from "./mapTooltip";
import "../../styles/views.css";
import "./map.css";

const START_CENTER: L.LatLngTuple = [20, 0];
const START_ZOOM = 2;
const CLUSTER_RADIUS = 60;
// Pin thumbnails are asked for the markers in and just around the visible part of the map.
const PIN_FETCH_MARGIN = 0.2;

export function MapView() {
  const scope = useAppStore(selectMapScope);
  const geotagged = useMemo(() => geotaggedPhotos(scope), [scope]);
  const missing = scope.length - geotagged.length;
  useMapKeys(geotagged);

  const showMissing = () => {
    const s = appStore.getState();
    s.setFilter("loc", "no-gps");
    s.setView("library");
  };

  return (
    <section className="main-view map-view">
      <header className="map-header">
        <div>
          <div className="view-kicker">Map</div>
          <h1 className="view-title">{mapTitle(geotagged.length, scope.length)}</h1>
        </div>
        {missing > 0 && (
          <button type="button" className="btn" onClick={showMissing}>
            Show {missing} missing GPS in Library
          </button>
        )}
      </header>
      <FilterBar showSort={false} />
      <MapCanvas photos={geotagged} />
    </section>
  );
}

function useMapKeys(geotagged: readonly Geotagged[]): void {
  const live = useRef(geotagged);
  live.current = geotagged;
  useViewKeys({
    ids: () => live.current.map((p) => p.id),
    action: (e, s, ids) =>
      mapKeyAction(e, {
        geotaggedIds: ids,
        openPhotoId: s.openPhotoId,
        lightboxOpen: s.lightboxOpen,
        selectionSize: s.selectedIds.size,
      }),
  });
}

interface MarkerEntry {
  marker: L.Marker;
  look: string;
}

function setDraggable(m: L.Marker, on: boolean): void {
  if (m.options.draggable === on) return;
  m.options.draggable = on;
  if (!m.dragging) return;
  // Leaflet can only enable dragging on a marker that is on the map; one inside a cluster gets
  // it when it is added (see the "add" handler where markers are made).
  if (!on) m.dragging.disable();
  else if (m.getElement()) m.dragging.enable();
}

function MapCanvas({ photos }: { photos: Geotagged[] }) {
  const box = useRef<HTMLDivElement>(null);
  const mapRef = useRef<L.Map | null>(null);
  const clusterRef = useRef<MarkerClusterGroup | null>(null);
  const markers = useRef(new Map<number, MarkerEntry>());
  // What this showing of the view has fetched and asked for; both go with the view.
  const pinThumbs = useRef(new Map<number, string>());
  const requested = useRef(new Set<number>());
  const [zoom, setZoom] = useState(START_ZOOM);
  const [tilesFailed, setTilesFailed] = useState(false);
  const openPhotoId = useAppStore((s) => s.openPhotoId);
  const selectedIds = useAppStore((s) => s.selectedIds);
  const key = markersKey(photos);

  const live = useRef({ photos, zoom, openPhotoId, selectedIds });
  live.current = { photos, zoom, openPhotoId, selectedIds };

  const refreshIcon = (id: number, entry: MarkerEntry) => {
    const { zoom: z, openPhotoId: open, selectedIds: selected } = live.current;
    const look = markerLook(z, pinThumbs.current.get(id), id === open, selected.has(id));
    const k = lookKey(look);
    if (k !== entry.look) {
      entry.look = k;
      entry.marker.setIcon(look.kind === "pin" ? photoPinIcon(look.url, look.active, look.selected) : dotIcon(look.active, look.selected));
    }
    setDraggable(entry.marker, id === open);
  };

  const requestPinThumbs = () => {
    const map = mapRef.current;
    if (!map || map.getZoom() < CLOSE_ZOOM) return;
    const around = map.getBounds().pad(PIN_FETCH_MARGIN);
    for (const [id, entry] of markers.current) {
      if (requested.current.has(id) || !around.contains(entry.marker.getLatLng())) continue;
      requested.current.add(id);
      thumbnailCache.load(id).then(
        (url) => {
          if (mapRef.current !== map) return;
          pinThumbs.current.set(id, url);
          const e = markers.current.get(id);
          if (e) refreshIcon(id, e);
        },
        () => {}, // stays a dot; not asked again while the view shows
      );
    }
  };
  const requestPinThumbsRef = useRef(requestPinThumbs);
  requestPinThumbsRef.current = requestPinThumbs;

  // The map, once per showing of the view.
  useEffect(() => {
    const map = L.map(box.current!, { center: START_CENTER, zoom: START_ZOOM, zoomControl: true, attributionControl: true });
    const tiles = L.tileLayer(MAP_TILE_URL, { subdomains: MAP_TILE_SUBDOMAINS, maxZoom: MAP_MAX_ZOOM, attribution: MAP_ATTRIBUTION });
    // Without a network the map would be a blank area with no word why.
    tiles.on("tileerror", () => setTilesFailed(true));
    tiles.on("tileload", () => setTilesFailed(false));
    tiles.addTo(map);
    const cluster = new MarkerClusterGroup({ maxClusterRadius: CLUSTER_RADIUS });
    // The plug-in's typings follow a newer Leaflet than ours; the object is a plain layer group.
    map.addLayer(cluster as unknown as L.Layer);
    map.on("zoomend", () => setZoom(map.getZoom()));
    map.on("moveend", () => requestPinThumbsRef.current());
    mapRef.current = map;
    clusterRef.current = cluster;

    // The inspector slides in beside the map; the map must learn its new width.
    let ro: ResizeObserver | undefined;
    if (typeof ResizeObserver !== "undefined") {
      ro = new ResizeObserver(() => map.invalidateSize());
      ro.observe(box.current!);
    }
    const markerMap = markers.current;
    return () => {
      ro?.disconnect();
      map.remove();
      mapRef.current = null;
      clusterRef.current = null;
      markerMap.clear();
    };
  }, []);

  // Markers are rebuilt only when a photo comes, goes or moves.
  useEffect(() => {
    const map = mapRef.current;
    const cluster = clusterRef.current;
    if (!map || !cluster) return;
    cluster.clearLayers();
    markers.current.clear();
    const list = live.current.photos;
    const made: L.Marker[] = [];
    for (const p of list) {
      const id = p.id;
      const marker = L.marker([p.gpsLat, p.gpsLon], { draggable: false, icon: dotIcon(false, false) });
      const entry: MarkerEntry = { marker, look: lookKey({ kind: "dot", active: false, selected: false }) };
      marker.on("click", (e: L.LeafletMouseEvent) => {
        const s = appStore.getState();
        if (markerClick(e.originalEvent) === "toggle") s.toggleSelect(id);
        else s.openDetail(id);
      });
      marker.on("add", () => {
        if (marker.options.draggable && marker.dragging && !marker.dragging.enabled()) marker.dragging.enable();
      });
      marker.on("dragend", () => {
        const at = marker.getLatLng();
        const pos = droppedPosition(at.lat, at.lng);
        const { editField } = appStore.getState();
        void editField(id, "gpsLat", pos.lat);
        void editField(id, "gpsLon", pos.lon);
      });
      marker.bindTooltip(lazyTooltipContent(thumbnailCache, id), {
        direction: "top",
        offset: [0, -8],
        opacity: 1,
        className: "map-pin-tooltip",
      });
      refreshIcon(id, entry);
      markers.current.set(id, entry);
      made.push(marker);
    }
    cluster.addLayers(made);
    const b = paddedBounds(list.map((p) => ({ lat: p.gpsLat, lon: p.gpsLon })));
    if (b) {
      map.fitBounds(
        [
          [b.south, b.west],
          [b.north, b.east],
        ],
        { maxZoom: FIT_MAX_ZOOM, animate: false },
      );
    }
    requestPinThumbsRef.current();
  }, [key]);

  // A change of the open photo, the selection or the zoom only swaps icons.
  useEffect(() => {
    for (const [id, entry] of markers.current) refreshIcon(id, entry);
  }, [openPhotoId, selectedIds, zoom]);

  useEffect(() => {
    const map = mapRef.current;
    const entry = openPhotoId === null ? undefined : markers.current.get(openPhotoId);
    if (!map || !entry) return;
    const at = entry.marker.getLatLng();
    if (!map.getBounds().contains(at)) map.panTo(at, { animate: true });
  }, [openPhotoId]);

  return (
    <div className="map-canvas-wrap">
      <div ref={box} className="map-canvas" />
      {tilesFailed && (
        <div className="map-tiles-notice" role="status">
          Map tiles couldn't be loaded — markers still work
        </div>
      )}
    </div>
  );
}
