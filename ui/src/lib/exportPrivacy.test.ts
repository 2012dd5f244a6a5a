import { describe, expect, it } from "vitest";
import { photo } from "../test/photoFixture";
import { exportPrivacySummary, stripOptions, unsavedEditsNote } from "./exportPrivacy";

const gps = (id: number, serial = false) => photo(id, { gpsLat: 1, gpsLon: 2, hasSerialNumbers: serial });

describe("exportPrivacySummary", () => {
  it.each([
    ["nothing to give away", [photo(1), photo(2)], null],
    ["one coordinate is not a position", [photo(1, { gpsLat: 1 }), photo(2, { gpsLon: 1 })], null],
    ["one of three with GPS", [gps(1), photo(2), photo(3)], "1 of 3 still has GPS data"],
    ["two with GPS", [gps(1), gps(2), photo(3)], "2 of 3 still have GPS data"],
    ["one serial number", [photo(1, { hasSerialNumbers: true }), photo(2)], "1 still carries a camera or lens serial number"],
    [
      "both, plural",
      [gps(1, true), gps(2, true), photo(3)],
      "2 of 3 still have GPS data · 2 still carry a camera or lens serial number",
    ],
  ])("%s", (_, photos, text) => {
    expect(exportPrivacySummary(photos)).toBe(text);
  });
});

describe("unsavedEditsNote", () => {
  it.each([
    [0, 3, "direct", null],
    [0, 3, "sidecar", null],
    [1, 3, "direct", "1 of 3 selected photo has unsaved edits — save it first to include those changes in the export."],
    [2, 3, "direct", "2 of 3 selected photos have unsaved edits — save them first to include those changes in the export."],
    [1, 3, "sidecar", "1 of 3 selected photos has unsaved edits — the copy includes them"],
    [2, 3, "sidecar", "2 of 3 selected photos have unsaved edits — the copies include them"],
  ] as const)("%i of %i in %s mode", (d, n, mode, text) => {
    expect(unsavedEditsNote(d, n, mode)).toBe(text);
  });
});

describe("stripOptions", () => {
  it("strips what is not kept; everything passes through with the other flags as they are", () => {
    expect(
      stripOptions({
        includeGps: false,
        includeSerialNumbers: true,
        includeMakerNotes: false,
        includeKeywordsAndCredit: true,
        stripEverything: true,
      }),
    ).toEqual({ gps: true, serialNumbers: false, makerNotes: true, keywordsAndCredit: false, everything: true });
  });
});
