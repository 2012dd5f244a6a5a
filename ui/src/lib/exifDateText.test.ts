import { describe, expect, it } from "vitest";
import { exifToInputValue, inputValueToExif, isExifShiftInRange, parseExifDate, shiftExifDate } from "./exifDateText";

describe("ExifDateText", () => {
  it("parses local wall-clock time", () => {
    const d = parseExifDate("  2024:05:01 14:03:22 ")!;
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()]).toEqual([
      2024, 4, 1, 14, 3, 22,
    ]);
  });

  it.each(["", "2024:05:01", "2024-05-01 14:03:22", "2024:5:01 14:03:22", "2024:02:30 10:00:00", "2024:13:01 10:00:00", "2024:05:01 25:00:00", "2024:05:01  14:03:22"])(
    "parseExifDate(%j) is none",
    (text) => {
      expect(parseExifDate(text)).toBeNull();
    },
  );

  it.each([
    ["2024:01:31 23:30:00", 3600, "2024:02:01 00:30:00"],
    ["2024:03:01 00:00:10", -20, "2024:02:29 23:59:50"],
    ["2023:12:31 23:59:59", 1, "2024:01:01 00:00:00"],
    ["garbage", 60, null],
  ])("shiftExifDate(%s, %i) = %s", (text, seconds, result) => {
    expect(shiftExifDate(text, seconds)).toBe(result);
  });

  it.each([
    ["9999:12:31 23:59:58", 1, true],
    ["9999:12:31 23:59:59", 1, false],
    ["0000:01:01 00:00:01", -1, true],
    ["0000:01:01 00:00:00", -1, false],
    ["2024:05:01 10:00:00", 1e18, false],
    ["no date", 1e18, true],
  ])("isExifShiftInRange(%s, %d) = %s", (text, seconds, inRange) => {
    expect(isExifShiftInRange(text, seconds)).toBe(inRange);
  });

  it.each([
    ["2024:05:01 14:03:22", "2024-05-01T14:03:22"],
    ["2024:05:01 14:03:00", "2024-05-01T14:03:00"],
    ["not a date", ""],
    [null, ""],
  ])("exifToInputValue(%s) = %j", (text, value) => {
    expect(exifToInputValue(text)).toBe(value);
  });

  it.each([
    ["2024-02-29T07:05", "2024:02:29 07:05:00"],
    ["2024-02-29T07:05:09", "2024:02:29 07:05:09"],
    ["", null],
    ["2023-02-29T07:05", null],
    ["yesterday", null],
  ])("inputValueToExif(%j) = %s", (value, text) => {
    expect(inputValueToExif(value)).toBe(text);
  });
});
