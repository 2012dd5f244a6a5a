import { describe, expect, it } from "vitest";
import { photo } from "../test/photoFixture";
import { CONTACT_TABLE_COLUMNS, contactCaptionLines, contactSheetInputs } from "./contactSheet";

const column = (header: string) => CONTACT_TABLE_COLUMNS.find((c) => c.header === header)!.value;

describe("contact sheet texts", () => {
  it("grid captions are the file name and the date, 'Unknown date' without one", () => {
    expect(contactCaptionLines(photo(1, { dateTaken: "2024:01:02 03:04:05" }))).toEqual([
      "IMG_1.jpg",
      "2024-01-02 03:04:05",
    ]);
    expect(contactCaptionLines(photo(2))).toEqual(["IMG_2.jpg", "Unknown date"]);
  });

  it.each([
    ["no coordinates", { gpsLat: null, gpsLon: 2, place: "Oslo" }, "No GPS data"],
    ["never looked up", { gpsLat: 1, gpsLon: 2, place: null }, "Not geocoded yet"],
    ["nothing found", { gpsLat: 1, gpsLon: 2, place: "" }, "—"],
    ["a place", { gpsLat: 1, gpsLon: 2, place: "Oslo, Norway" }, "Oslo, Norway"],
  ])("Place with %s", (_, over, text) => {
    expect(column("Place")(photo(1, over))).toBe(text);
  });

  it.each([
    [{ make: "Canon", model: "EOS R5" }, "Canon EOS R5"],
    [{ make: null, model: "EOS R5" }, "EOS R5"],
    [{ make: null, model: null }, "—"],
  ])("Camera of %o", (over, text) => {
    expect(column("Camera")(photo(1, over))).toBe(text);
  });

  it("a photo with nothing known fills every table column with its missing-value text", () => {
    expect(CONTACT_TABLE_COLUMNS.map((c) => [c.header, c.value(photo(3))])).toEqual([
      ["Filename", "IMG_3.jpg"],
      ["Date", "Unknown date"],
      ["Camera", "—"],
      ["Lens", "—"],
      ["Focal Length", "—"],
      ["Exposure", "—"],
      ["Place", "No GPS data"],
      ["Keywords", "—"],
      ["Credit", "—"],
      ["Dimensions", "—"],
    ]);
  });

  it("table rows of a described photo", () => {
    const p = photo(4, {
      dateTaken: "2022:12:24 18:00:00",
      make: "Nikon",
      model: "Z 6",
      lens: "24-70mm f/4",
      focalLength: 35,
      aperture: 4,
      shutterSpeed: 0.01,
      iso: 800,
      keywords: ["winter", "night"],
      copyright: "© Ada",
      artist: "Ada L.",
      width: 6048,
      height: 4024,
    });
    expect(contactSheetInputs("table", [p]).photos[0]).toEqual({
      id: 4,
      captionLines: [],
      columns: [
        "IMG_4.jpg",
        "2022-12-24 18:00:00",
        "Nikon Z 6",
        "24-70mm f/4",
        "35mm",
        "f/4 · 1/100s · ISO 800",
        "No GPS data",
        "winter, night",
        "© Ada · Ada L.",
        "6048 × 4024",
      ],
    });
  });
});
