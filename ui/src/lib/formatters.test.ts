import { describe, expect, it } from "vitest";
import {
  creditText,
  dimensionsText,
  exposureText,
  formatAperture,
  formatCoordinate,
  formatDateText,
  formatFocalLength,
  formatIso,
  formatMonthLabel,
  formatShutter,
  placeholderHue,
} from "./formatters";
import { photo } from "../test/photoFixture";

describe("Formatters", () => {
  it.each([
    [formatAperture, 2.8, "f/2.8"],
    [formatAperture, 4, "f/4"],
    [formatAperture, 1.25, "f/1.3"],
    [formatAperture, null, "—"],
    [formatShutter, 2, "2s"],
    [formatShutter, 1.5, "1.5s"],
    [formatShutter, 1, "1s"],
    [formatShutter, 0.5, "1/2s"],
    [formatShutter, 0.6, "1/2s"],
    [formatShutter, 0.004, "1/250s"],
    [formatShutter, 0.0125, "1/80s"],
    [formatShutter, undefined, "—"],
    [formatFocalLength, 50, "50mm"],
    [formatFocalLength, 18.04, "18mm"],
    [formatFocalLength, null, "—"],
    [formatIso, 200, "200"],
    [formatIso, null, "—"],
    [formatCoordinate, 48.858844, "48.8588"],
    [formatCoordinate, -3.7038, "-3.7038"],
    [formatCoordinate, -0.5, "-0.5000"],
    [formatCoordinate, null, "—"],
  ] as [(v: number | null | undefined) => string, number | null | undefined, string][])(
    "%o(%s) = %s",
    (fn, input, text) => {
      expect(fn(input)).toBe(text);
    },
  );

  it.each([
    ["2024:05:01 14:03:22", "2024-05-01 14:03:22"],
    ["2023:12:24 18:00:05", "2023-12-24 18:00:05"],
    ["2023:12:24", "2023-12-24"],
    ["2023:12:24 18:00:05 extra", "2023-12-24 18:00:05"],
    ["", "Unknown date"],
    [null, "Unknown date"],
    ["0000:00:00 00:00:00", "Unknown date"],
    ["0000:00:00", "Unknown date"],
  ])("formatDateText(%s) = %s", (input, text) => {
    expect(formatDateText(input)).toBe(text);
  });

  it("formatMonthLabel writes the month in the locale and keeps an invalid key", () => {
    expect(formatMonthLabel("2024:05")).toBe(
      new Date(2024, 4, 1).toLocaleDateString(undefined, { month: "long", year: "numeric" }),
    );
    expect(formatMonthLabel("2024:05")).toMatch(/2024/);
    expect(formatMonthLabel("2024:13")).toBe("2024:13");
    expect(formatMonthLabel("May")).toBe("May");
  });

  it("placeholderHue is 0 for an empty path and stable for a path", () => {
    expect(placeholderHue("")).toBe(0);
    // "ab": (97 × 31 + 98) mod 360
    expect(placeholderHue("ab")).toBe((97 * 31 + 98) % 360);
    const long = "/Users/someone/Pictures/2024/Holiday in the mountains/DSC_0001.NEF".repeat(5);
    expect(placeholderHue(long)).toBe(placeholderHue(long));
    expect(placeholderHue(long)).toBeGreaterThanOrEqual(0);
    expect(placeholderHue(long)).toBeLessThan(360);
    expect(Number.isInteger(placeholderHue(long))).toBe(true);
  });

  it.each([
    [{ aperture: 2.8, shutterSpeed: 0.004, iso: 100 }, "f/2.8 · 1/250s · ISO 100"],
    [{ shutterSpeed: 2, iso: 800 }, "2s · ISO 800"],
    [{}, "—"],
  ])("exposureText(%o) = %s", (over, text) => {
    expect(exposureText(photo(1, over))).toBe(text);
  });

  it.each([
    [{ copyright: "© Ann", artist: "Ann" }, "© Ann · Ann"],
    [{ copyright: "", artist: "Ann" }, "Ann"],
    [{}, "—"],
  ])("creditText(%o) = %s", (over, text) => {
    expect(creditText(photo(1, over))).toBe(text);
  });

  it.each([
    [{ width: 6000, height: 4000 }, "6000 × 4000"],
    [{ width: 6000 }, "—"],
  ])("dimensionsText(%o) = %s", (over, text) => {
    expect(dimensionsText(photo(1, over))).toBe(text);
  });
});
