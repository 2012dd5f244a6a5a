import { describe, expect, it } from "vitest";
import type { Folder, Photo } from "../api/types";
import { INITIAL_FILTERS } from "../store/initialState";
import type { Filters, SortState } from "../store/types";
import { facetOptions, filterPhotos } from "./photoFilter";
import { sortPhotos, validateLibrarySort, sortDirectionLabel, SORT_KEYS } from "./photoSort";
import { breadcrumbPath, childrenOf, recursivePhotoCounts, scopeIds, selectionScope } from "./folderTree";
import { computeVisiblePhotos, selectVisiblePhotos } from "./visiblePhotos";
import { photo } from "../test/photoFixture";

const f = (over: Partial<Filters>): Filters => ({ ...INITIAL_FILTERS, ...over });
const ids = (photos: Photo[]) => photos.map((p) => p.id);

describe("PhotoFilter", () => {
  const photos = [
    photo(1, { make: "Canon", lens: "EF 50", dateTaken: "2024:05:01 10:00:00", gpsLat: 1, gpsLon: 2, keywords: ["Beach Day"] }),
    photo(2, { filename: "BEACH01.JPG", make: "Nikon", dateTaken: "2024:06:02 10:00:00", gpsLat: 1 }),
    photo(3, { folderId: 2, keywords: ["beach"] }),
  ];

  it.each<[string, Partial<Filters>, number[]]>([
    ["nothing", {}, [1, 2, 3]],
    ["make", { make: "Canon" }, [1]],
    ["missing make as Unknown", { make: "Unknown" }, [3]],
    ["missing lens as Unknown", { lens: "Unknown" }, [2, 3]],
    ["month; no date never matches", { date: "2024:05" }, [1]],
    ["gps needs both", { loc: "gps" }, [1]],
    ["no-gps: one missing is enough", { loc: "no-gps" }, [2, 3]],
    ["keyword exact case", { keyword: "beach" }, [3]],
    ["search by keyword and name, any case", { search: "  beach " }, [1, 2, 3]],
    ["search in filename", { search: "beach0" }, [2]],
    ["search nothing", { search: "zzz" }, []],
  ])("%s", (_, over, expected) => {
    expect(ids(filterPhotos(photos, f(over)))).toEqual(expected);
  });

  it("applies a folder scope", () => {
    expect(ids(filterPhotos(photos, f({}), [2]))).toEqual([3]);
    expect(ids(filterPhotos(photos, f({}), new Set([1])))).toEqual([1, 2]);
  });

  it("facet options ignore their own facet and keep an orphaned current value", () => {
    const o = facetOptions(photos, f({ make: "Sony", keyword: "all" }));
    // make treated as "all": every make, plus the orphaned Sony
    expect(o.make).toEqual(["Canon", "Nikon", "Sony", "Unknown"]);
    // other facets are filtered by make = Sony: nothing matches
    expect(o.lens).toEqual([]);
    expect(o.date).toEqual([]);
    const all = facetOptions(photos, f({}));
    expect(all.lens).toEqual(["EF 50", "Unknown"]);
    expect(all.date).toEqual(["2024:05", "2024:06"]);
    expect(all.keyword).toEqual(["beach", "Beach Day"]);
    expect(facetOptions(photos, f({ search: "beach0" })).make).toEqual(["Nikon"]);
  });

  it("the placeholder date of a camera without a clock is no month", () => {
    const undated = [...photos, photo(4, { dateTaken: "0000:00:00 00:00:00" })];
    expect(facetOptions(undated, f({})).date).toEqual(["2024:05", "2024:06"]);
    expect(ids(filterPhotos(undated, f({ date: "0000:00" })))).toEqual([]);
  });
});

describe("PhotoSort", () => {
  const sorted = (photos: Photo[], sort: SortState) => ids(sortPhotos(photos, sort));

  it("compares file names numerically and without case", () => {
    const photos = [photo(1, { filename: "img_10.jpg" }), photo(2, { filename: "IMG_2.jpg" }), photo(3, { filename: "Ïmg_3.jpg" })];
    expect(sorted(photos, { key: "filename", direction: "asc" })).toEqual([2, 3, 1]);
    expect(sorted(photos, { key: "filename", direction: "desc" })).toEqual([1, 3, 2]);
  });

  it("puts missing values last in both directions; ties keep the ascending tie-break", () => {
    const photos = [
      photo(1, { aperture: null, dateTaken: "2024:01:01 00:00:00" }),
      photo(2, { aperture: 2.8, dateTaken: "2024:01:03 00:00:00" }),
      photo(3, { aperture: 8 }),
      photo(4, { aperture: 2.8, dateTaken: "2024:01:02 00:00:00" }),
      photo(5, { aperture: null }),
    ];
    expect(sorted(photos, { key: "aperture", direction: "asc" })).toEqual([4, 2, 3, 1, 5]);
    expect(sorted(photos, { key: "aperture", direction: "desc" })).toEqual([3, 4, 2, 1, 5]);
  });

  it("tie-breaks by date, then file name, then id", () => {
    const photos = [
      photo(3, { filename: "b.jpg" }),
      photo(2, { filename: "a.jpg" }),
      photo(1, { filename: "a.jpg" }),
      photo(4, { filename: "z.jpg", dateTaken: "2020:01:01 00:00:00" }),
    ];
    expect(sorted(photos, { key: "iso", direction: "desc" })).toEqual([4, 1, 2, 3]);
  });

  it.each<[SortState["key"], Partial<Photo>[], number[]]>([
    ["captureTime", [{ dateTaken: "2024:01:02 00:00:00" }, { dateTaken: null }, { dateTaken: "2023:12:31 23:59:59" }], [3, 1, 2]],
    // the placeholder of a camera without a clock is no date: last, among the undated
    ["captureTime", [{ dateTaken: "0000:00:00 00:00:00" }, { dateTaken: null }, { dateTaken: "2023:12:31 23:59:59" }], [3, 1, 2]],
    ["rating", [{ rating: 5 }, { rating: 0 }, {}], [2, 1, 3]],
    ["colorLabel", [{ colorLabel: "Purple" }, { colorLabel: "Orange" }, { colorLabel: "Red" }], [3, 1, 2]],
    ["camera", [{ make: "Sony", model: "A7" }, { make: "", model: "" }, { make: "Canon", model: null }], [3, 1, 2]],
    ["lens", [{ lens: "b" }, { lens: "A" }, {}], [2, 1, 3]],
    ["focalLength", [{ focalLength: 200 }, { focalLength: 35 }, {}], [2, 1, 3]],
    ["shutterSpeed", [{ shutterSpeed: 1 }, { shutterSpeed: 0.001 }, {}], [2, 1, 3]],
    ["iso", [{ iso: 3200 }, { iso: 100 }, {}], [2, 1, 3]],
  ])("sorts by %s ascending", (key, overs, expected) => {
    expect(sorted(overs.map((o, i) => photo(i + 1, o)), { key, direction: "asc" })).toEqual(expected);
  });

  it.each([
    [{ key: "iso", direction: "desc" }, { key: "iso", direction: "desc" }],
    [{ key: "iso", direction: "DESC" }, { key: "iso", direction: "asc" }],
    [{ key: "gone", direction: "desc" }, { key: "captureTime", direction: "asc" }],
    [{ key: "", direction: "desc" }, { key: "captureTime", direction: "asc" }],
  ])("validates the stored sort %o", (stored, expected) => {
    expect(validateLibrarySort(stored)).toEqual(expected);
  });

  it("labels the direction by key", () => {
    expect(SORT_KEYS).toHaveLength(10);
    expect(sortDirectionLabel("captureTime", "desc")).toBe("Newest first");
    expect(sortDirectionLabel("camera", "asc")).toBe("A → Z");
    expect(sortDirectionLabel("colorLabel", "desc")).toBe("Purple → Red");
    expect(sortDirectionLabel("shutterSpeed", "asc")).toBe("Fastest first");
    expect(sortDirectionLabel("iso", "desc")).toBe("High → Low");
  });
});

describe("FolderTreeHelpers", () => {
  const folders: Folder[] = [
    { id: 1, path: "/a", name: "a", parentId: null },
    { id: 2, path: "/a/b", name: "b", parentId: 1 },
    { id: 3, path: "/a/b/c", name: "c", parentId: 2 },
    { id: 4, path: "/a/d", name: "d", parentId: 1 },
    { id: 5, path: "/e", name: "e", parentId: null },
  ];

  it("children, scopes and breadcrumbs", () => {
    expect(childrenOf(folders, null).map((x) => x.id)).toEqual([1, 5]);
    expect(childrenOf(folders, 1).map((x) => x.id)).toEqual([2, 4]);
    expect(scopeIds(folders, 1, true)).toEqual([1, 2, 3, 4]);
    expect(scopeIds(folders, 1, false)).toEqual([1]);
    expect(selectionScope(folders, [5, 2], true)).toEqual([5, 2, 3]);
    expect(breadcrumbPath(folders, 3).map((x) => x.name)).toEqual(["a", "b", "c"]);
    expect(breadcrumbPath([{ id: 9, path: "/x", name: "x", parentId: 42 }], 9).map((x) => x.name)).toEqual(["x"]);
  });

  it("counts photos recursively", () => {
    const photos = [photo(1, { folderId: 3 }), photo(2, { folderId: 2 }), photo(3, { folderId: 4 }), photo(4, { folderId: 5 })];
    const counts = recursivePhotoCounts(folders, photos);
    expect([1, 2, 3, 4, 5].map((id) => counts.get(id))).toEqual([3, 2, 1, 1, 1]);
  });

  it("visible photos: scope, filters and sort, memoised on inputs", () => {
    const photos = [photo(2, { folderId: 3, iso: 100 }), photo(1, { folderId: 4, iso: 50 }), photo(3, { folderId: 5 })];
    const s = {
      photos,
      folders,
      filters: f({}),
      selectedFolderIds: new Set([2, 4]),
      includeSubfolders: true,
      sort: { key: "iso", direction: "asc" } as SortState,
    };
    expect(ids(computeVisiblePhotos(s))).toEqual([1, 2]);
    expect(ids(computeVisiblePhotos({ ...s, includeSubfolders: false }))).toEqual([1]);
    const first = selectVisiblePhotos(s);
    expect(selectVisiblePhotos({ ...s })).toBe(first);
    expect(selectVisiblePhotos({ ...s, filters: f({ search: "x" }) })).not.toBe(first);
  });

  // The selector starts each sort from its previous order; whatever the edits, added or removed
  // photos, it must give exactly what a fresh sort gives.
  it("visible photos after edits, additions and removals are the photos sorted afresh", () => {
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const names = ["a.jpg", "B.jpg", "img 10.jpg", "img 9.jpg", "z.jpg"];
    let photos = Array.from({ length: 60 }, (_, i) =>
      photo(i + 1, { filename: names[random(5)], iso: random(3) === 0 ? null : 100 * random(4), dateTaken: random(4) === 0 ? null : `2024:05:0${1 + random(3)} 10:00:00` }),
    );
    const sort = { key: "iso", direction: "desc" } as SortState;
    const state = () => ({ photos, folders, filters: f({}), selectedFolderIds: new Set<number>(), includeSubfolders: true, sort });
    for (let round = 0; round < 30; round++) {
      photos = photos
        .filter(() => random(20) !== 0)
        .map((p) => (random(4) === 0 ? { ...p, iso: random(3) === 0 ? null : 100 * random(4) } : p))
        .concat(round % 3 === 0 ? [photo(1000 + round, { iso: 100 * random(4) })] : []);
      expect(ids(selectVisiblePhotos(state()))).toEqual(ids(computeVisiblePhotos(state())));
    }
  });
});
