import { describe, expect, it } from "vitest";
import { photo } from "../test/photoFixture";
import { csvContent, csvQuote } from "./csvExport";

const HEADER =
  "Filename,Date Taken,Make,Model,Lens,Focal Length,Aperture,Shutter Speed,ISO,GPS Latitude,GPS Longitude,Place,Keywords,Copyright,Artist,Width,Height,File Path";

describe("csvQuote", () => {
  it.each([
    ["IMG_1.jpg", "IMG_1.jpg"],
    ["a,b.jpg", '"a,b.jpg"'],
    ['© "Rook" Studio', '"© ""Rook"" Studio"'],
    ["line\nbreak", '"line\nbreak"'],
    ["carriage\rreturn", '"carriage\rreturn"'],
    ["semi; colon", "semi; colon"],
    ["", ""],
  ])("%j -> %j", (field, written) => {
    expect(csvQuote(field)).toBe(written);
  });
});

describe("csvContent", () => {
  const full = photo(7, {
    filename: "Coast, north.jpg",
    path: "/p/Coast, north.jpg",
    dateTaken: "2023:06:01 14:22:05",
    make: "FUJIFILM",
    model: "X-T4",
    lens: "XF23mmF2 R WR",
    focalLength: 23,
    aperture: 2.8,
    shutterSpeed: 1 / 250,
    iso: 400,
    gpsLat: 51.123456789012,
    gpsLon: -0.5,
    place: "Brighton, England",
    keywords: ["sea", "cliffs"],
    copyright: '© 2023 "Rook"',
    artist: "Ada",
    width: 6240,
    height: 4160,
  });

  it("writes the header and one row per photo, columns in order, every line ended by CR LF", () => {
    const text = csvContent([full, photo(8)]);
    expect(text.split("\r\n")).toEqual([
      HEADER,
      '"Coast, north.jpg",2023-06-01 14:22:05,FUJIFILM,X-T4,XF23mmF2 R WR,23mm,f/2.8,1/250s,400,51.123456789012,-0.5,"Brighton, England",sea; cliffs,"© 2023 ""Rook""",Ada,6240,4160,"/p/Coast, north.jpg"',
      "IMG_8.jpg,Unknown date,,,,,,,,,,,,,,,,/photos/IMG_8.jpg",
      "",
    ]);
    expect(text.endsWith("\r\n")).toBe(true);
    expect(text.match(/\r\n/g)).toHaveLength(3);
  });

  it.each([
    ["never looked up", null],
    ["looked up, nothing found", ""],
  ])("a place %s is an empty field", (_, place) => {
    const row = csvContent([photo(1, { gpsLat: 1, gpsLon: 2, place })]).split("\r\n")[1].split(",");
    expect(row.slice(9, 12)).toEqual(["1", "2", ""]);
  });

  it("text cells a spreadsheet would run as a formula start with an apostrophe; numbers stay as they are", () => {
    const risky = photo(3, {
      filename: "=HYPERLINK(1)x.jpg",
      path: "/p/=HYPERLINK(1)x.jpg",
      make: "=cmd|' /C calc'!A0",
      model: "+SUM(A1:A2)",
      lens: "@SUM(1)",
      place: "-Lisbon",
      keywords: ["=1+1", "sea"],
      copyright: "\tTabbed",
      artist: "\rReturned",
      gpsLat: -33.5,
      gpsLon: -70.25,
    });
    const row = csvContent([risky]).split("\r\n")[1];
    expect(row).toBe(
      "'=HYPERLINK(1)x.jpg,Unknown date,'=cmd|' /C calc'!A0,'+SUM(A1:A2),'@SUM(1),,,,,-33.5,-70.25,'-Lisbon,'=1+1; sea,'\tTabbed,\"'\rReturned\",,,/p/=HYPERLINK(1)x.jpg",
    );
  });

  it("an empty library is the header line alone", () => {
    expect(csvContent([])).toBe(HEADER + "\r\n");
  });
});
