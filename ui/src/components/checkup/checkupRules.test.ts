import { describe, expect, it } from "vitest";
import { photo } from "../../test/photoFixture";
import { checkupGroups, CheckupRules, hasCheckupIssue } from "./checkupRules";

// A photo that passes every rule; each case spoils one thing.
const complete = {
  gpsLat: 48.1,
  gpsLon: -3.2,
  copyright: "© Ann",
  artist: "Ann",
  keywords: ["sea"],
  lens: "35mm F1.4",
};

describe("checkup rules", () => {
  it.each([
    ["nothing missing", {}, []],
    ["no longitude", { gpsLon: null }, ["missing-gps"]],
    ["no latitude", { gpsLat: null }, ["missing-gps"]],
    ["latitude 0 is a position", { gpsLat: 0, gpsLon: 0 }, []],
    ["copyright of three spaces", { copyright: "   " }, ["missing-copyright"]],
    ["empty artist", { artist: "" }, ["missing-artist"]],
    ["no keywords", { keywords: [] }, ["no-keywords"]],
    ["empty lens text passes", { lens: "" }, []],
    ["no lens", { lens: null }, ["missing-lens"]],
    ["bare photo", { gpsLat: null, copyright: null, artist: null, keywords: [], lens: null }, CheckupRules.map((r) => r.id)],
  ])("%s", (_name, over, expected) => {
    const p = photo(1, { ...complete, ...over });
    expect(CheckupRules.filter((r) => r.test(p)).map((r) => r.id)).toEqual(expected);
    expect(hasCheckupIssue(p)).toBe(expected.length > 0);
  });

  it("labels and fixes in rule order", () => {
    expect(CheckupRules.map((r) => [r.label, r.fixField])).toEqual([
      ["Missing GPS", null],
      ["Missing copyright", "copyright"],
      ["Missing artist / creator", "artist"],
      ["No keywords", null],
      ["Missing lens", null],
    ]);
  });

  it("groups list only rules with photos, in rule order, a photo in each group it fails", () => {
    const photos = [
      photo(1, { ...complete, lens: null, artist: null }),
      photo(2, { ...complete }),
      photo(3, { ...complete, artist: " " }),
    ];
    expect(checkupGroups(photos).map((g) => [g.rule.id, g.photos.map((p) => p.id)])).toEqual([
      ["missing-artist", [1, 3]],
      ["missing-lens", [1]],
    ]);
    expect(checkupGroups([photo(2, complete)])).toEqual([]);
  });
});
