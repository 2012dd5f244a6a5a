import { describe, expect, it } from "vitest";
import { photo } from "../../test/photoFixture";
import { initialData } from "../../store/initialState";
import {
  droppedPosition,
  geotaggedPhotos,
  mapTitle,
  markerClick,
  markerLook,
  markersKey,
  paddedBounds,
  selectMapScope,
} from "./mapData";

describe("map scope", () => {
  const folders = [
    { id: 1, path: "/a", name: "a", parentId: null },
    { id: 2, path: "/b", name: "b", parentId: null },
  ];
  const photos = [
    photo(3, { gpsLat: 1, gpsLon: 1, make: "Canon" }),
    photo(1, { gpsLat: 2, gpsLon: 2, make: "Canon", folderId: 2 }),
    photo(2, { make: "Nikon" }),
    photo(4, { gpsLat: 3, gpsLon: null, make: "Canon" }),
  ];

  it("applies filters and folder scope but keeps catalog order", () => {
    const base = { ...initialData(), photos, folders };
    const filtered = selectMapScope({ ...base, filters: { ...base.filters, make: "Canon" } });
    expect(filtered.map((p) => p.id)).toEqual([3, 1, 4]);
    const scoped = selectMapScope({ ...base, selectedFolderIds: new Set([1]) });
    expect(scoped.map((p) => p.id)).toEqual([3, 2, 4]);
  });

  it("counts photos with both coordinates as geotagged", () => {
    const geo = geotaggedPhotos(photos);
    expect(geo.map((p) => p.id)).toEqual([3, 1]);
    expect(mapTitle(7, 10)).toBe("7 of 10 photos have location data");
  });

  it("the marker key changes with a coordinate, not with other edits", () => {
    const a = markersKey(geotaggedPhotos([photo(1, { gpsLat: 1, gpsLon: 2 })]));
    expect(markersKey(geotaggedPhotos([photo(1, { gpsLat: 1, gpsLon: 2, artist: "Ann", dirty: true })]))).toBe(a);
    expect(markersKey(geotaggedPhotos([photo(1, { gpsLat: 1, gpsLon: 2.5 })]))).not.toBe(a);
    expect(markersKey(geotaggedPhotos([photo(2, { gpsLat: 1, gpsLon: 2 })]))).not.toBe(a);
  });
});

describe("fitting", () => {
  it("widens the bounds by 20% of their size on every side", () => {
    expect(
      paddedBounds([
        { lat: 10, lon: 20 },
        { lat: 20, lon: 40 },
      ]),
    ).toEqual({ south: 8, north: 22, west: 16, east: 44 });
  });

  it("a single position stays a point; no positions give nothing", () => {
    expect(paddedBounds([{ lat: 5, lon: 6 }])).toEqual({ south: 5, north: 5, west: 6, east: 6 });
    expect(paddedBounds([])).toBeNull();
  });
});

describe("markers", () => {
  it.each([
    [{}, "open"],
    [{ metaKey: true }, "toggle"],
    [{ ctrlKey: true }, "toggle"],
    [{ shiftKey: true }, "toggle"],
  ] as const)("a click with %o does %s", (mods, expected) => {
    expect(markerClick(mods)).toBe(expected);
  });

  it.each([
    [12, "u", "dot"],
    [13, "u", "pin"],
    [13, null, "dot"],
    [19, "u", "pin"],
  ] as const)("at zoom %d with thumbnail %s the marker is a %s", (zoom, url, kind) => {
    expect(markerLook(zoom, url, true, false)).toMatchObject({ kind, active: true, selected: false });
  });

  it.each([
    [48.8566, 2.3522, "48.8566", "2.3522"],
    [-33, 151, "-33", "151"],
    [10, 190, "10", "-170"],
    [10, -181.5, "10", "178.5"],
    [10, 180, "10", "180"],
  ])("a drop at %d, %d edits %s and %s", (lat, lng, latText, lonText) => {
    expect(droppedPosition(lat, lng)).toEqual({ lat: latText, lon: lonText });
  });
});
