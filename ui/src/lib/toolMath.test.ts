import { afterEach, describe, expect, it } from "vitest";
import {
  formatClockOffset,
  geotagMaxGapSeconds,
  geotagOffsetSeconds,
  splitClockOffset,
  timestampShiftSeconds,
  wholeAmount,
} from "./toolMath";
import { exifToInputValue, inputValueToExif, shiftExifDate } from "./exifDateText";

describe("timestamp shift", () => {
  it.each([
    ["back", 1, 2, 3, -93780],
    ["forward", 1, 2, 3, 93780],
    ["back", 0, 0, 0, -0],
    ["forward", 0, 0, 90, 5400],
  ] as const)("%s %id %ih %im is %i s", (direction, days, hours, minutes, expected) => {
    expect(timestampShiftSeconds({ direction, days, hours, minutes })).toBe(expected);
  });

  it.each([
    [2.5, 2],
    [-3, 0],
    [Number.NaN, 0],
    [7, 7],
  ])("an amount of %s is stored as %s", (typed, stored) => {
    expect(wholeAmount(typed)).toBe(stored);
  });

  it.each([
    ["2023:12:31 23:30:00", 3600, "2024:01:01 00:30:00"],
    ["2024:01:31 23:30:00", 3600, "2024:02:01 00:30:00"],
    ["2024:03:01 00:10:00", -1200, "2024:02:29 23:50:00"],
    ["2024:02:30 10:00:00", 60, null],
    ["2024-05-01 10:00:00", 60, null],
    [null, 60, null],
  ])("%s shifted by %i s is %s", (text, seconds, expected) => {
    expect(shiftExifDate(text, seconds)).toBe(expected);
  });
});

describe("the preview across a daylight-saving change", () => {
  // Node reads TZ again whenever it is set; the page has no process, so no typings for it
  const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
  const tz = env.TZ;
  afterEach(() => {
    if (tz === undefined) delete env.TZ;
    else env.TZ = tz;
  });

  it("follows the backend's plain calendar arithmetic, not the local clock", () => {
    env.TZ = "Europe/Berlin"; // clocks go from 02:00 to 03:00 on 2024-03-31
    expect(shiftExifDate("2024:03:31 01:30:00", 3600)).toBe("2024:03:31 02:30:00");
    expect(shiftExifDate("2024:03:30 12:00:00", 86400)).toBe("2024:03:31 12:00:00");
  });

  it("shows and reads back a capture time inside the skipped hour unchanged", () => {
    env.TZ = "Europe/Berlin";
    expect(exifToInputValue("2024:03:31 02:30:00")).toBe("2024-03-31T02:30:00");
    expect(inputValueToExif("2024-03-31T02:30:00")).toBe("2024:03:31 02:30:00");
  });
});

describe("geotag offset", () => {
  it.each([
    ["ahead", 1, 30, 5400],
    ["behind", 2, 0, -7200],
    ["behind", 0, 0, -0],
  ] as const)("%s %ih %im sends %i s", (offsetDirection, offsetHours, offsetMinutes, expected) => {
    expect(geotagOffsetSeconds({ offsetDirection, offsetHours, offsetMinutes })).toBe(expected);
  });

  it("a match window of 2.5 minutes is 150 seconds", () => {
    expect(geotagMaxGapSeconds({ maxGapMinutes: 2.5 })).toBe(150);
    expect(geotagMaxGapSeconds({ maxGapMinutes: 0.0125 })).toBe(1);
  });

  it.each([
    [5400, 1, 30, "1h 30m ahead"],
    [-7200, 2, 0, "2h behind"],
    [0, 0, 0, "0m ahead"],
    [-5430, 1, 31, "1h 31m behind"],
    [600, 0, 10, "10m ahead"],
  ])("%i s is %ih %im, written %s", (seconds, hours, minutes, text) => {
    expect(splitClockOffset(seconds)).toEqual({ hours, minutes });
    expect(formatClockOffset(seconds)).toBe(text);
  });
});
