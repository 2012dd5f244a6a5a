import { describe, expect, it } from "vitest";
import type { EditableFieldName } from "../api/types";
import { EDITABLE_FIELDS, displayFieldValue, rawFieldValue } from "./fieldValues";
import { FIELD_GROUPS } from "./fieldGroups";
import { photo } from "../test/photoFixture";

const full = photo(1, {
  dateTaken: "2024:05:01 14:03:22",
  lens: "XF 23mm",
  focalLength: 23,
  aperture: 2.8,
  shutterSpeed: 0.004,
  iso: 400,
  gpsLat: 48.858844,
  gpsLon: -3.7038,
  copyright: "© Ann",
  artist: "Ann",
  title: "Tower",
  caption: "At dusk",
  rating: 3,
  colorLabel: "Red",
});

describe("FieldValues", () => {
  it.each([
    ["dateTaken", "2024:05:01 14:03:22", "2024-05-01 14:03:22", "Unknown date"],
    ["lens", "XF 23mm", "XF 23mm", "—"],
    ["focalLength", "23", "23mm", "—"],
    ["aperture", "2.8", "f/2.8", "—"],
    ["shutterSpeed", "0.004", "1/250s", "—"],
    ["iso", "400", "400", "—"],
    ["gpsLat", "48.858844", "48.8588", "—"],
    ["gpsLon", "-3.7038", "-3.7038", "—"],
    ["copyright", "© Ann", "© Ann", "—"],
    ["artist", "Ann", "Ann", "—"],
    ["title", "Tower", "Tower", "—"],
    ["caption", "At dusk", "At dusk", "—"],
    ["rating", "3", "★★★☆☆", "Not rated"],
    ["colorLabel", "Red", "Red", "None"],
  ] as [EditableFieldName, string, string, string][])("%s", (field, raw, shown, emptyShown) => {
    expect(rawFieldValue(full, field)).toBe(raw);
    expect(displayFieldValue(full, field)).toBe(shown);
    expect(rawFieldValue(photo(2), field)).toBeNull();
    expect(displayFieldValue(photo(2), field)).toBe(emptyShown);
  });

  it("shows rating 0 as five empty stars and survives out-of-range ratings", () => {
    expect(displayFieldValue(photo(1, { rating: 0 }), "rating")).toBe("☆☆☆☆☆");
    expect(displayFieldValue(photo(1, { rating: 5 }), "rating")).toBe("★★★★★");
    expect(displayFieldValue(photo(1, { rating: -1 }), "rating")).toBe("☆☆☆☆☆");
    expect(displayFieldValue(photo(1, { rating: 9 }), "rating")).toBe("★★★★★");
  });

  it("has no value for a photo not in the store", () => {
    expect(rawFieldValue(undefined, "iso")).toBeNull();
  });

  it("groups every editable field exactly once, in order", () => {
    expect(FIELD_GROUPS.map((g) => g.name)).toEqual([
      "Date & Time",
      "Camera & Lens",
      "Exposure",
      "GPS & Location",
      "Copyright",
      "Title & Caption",
      "Rating & Label",
    ]);
    expect(FIELD_GROUPS.flatMap((g) => g.fields)).toEqual([...EDITABLE_FIELDS]);
  });
});
