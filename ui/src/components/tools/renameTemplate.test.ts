import { describe, expect, it } from "vitest";
import { photo } from "../../test/photoFixture";
import { applyRenameTemplate, insertToken, renamePreview, resolveRenameToken } from "./renameTemplate";

const full = photo(1, {
  filename: "IMG_0001.CR2",
  extension: "CR2",
  dateTaken: "2024:05:01 14:03:22",
  make: "Canon",
  lens: "RF24-70mm F2.8 L IS USM",
  gpsLat: 48.1,
  gpsLon: -3.2,
  keywords: ["Sea/Coast", "Beach"],
});
const bare = photo(2, { filename: "archive.tar.gz", extension: "gz" });

describe("resolveRenameToken", () => {
  it.each([
    ["{date}", full, "20240501"],
    ["{date}", bare, "unknown-date"],
    ["{time}", full, "140322"],
    ["{time}", bare, "000000"],
    ["{time}", photo(3, { dateTaken: "2024:05:01" }), "000000"],
    ["{make}", full, "Canon"],
    ["{make}", bare, "UnknownMake"],
    ["{lens}", full, "RF24-70mm"],
    ["{lens}", photo(3, { lens: "" }), ""],
    ["{lens}", bare, "UnknownLens"],
    ["{location}", full, "GeoTagged"],
    ["{location}", photo(3, { gpsLat: 1 }), "NoLocation"],
    ["{keyword}", full, "Sea-Coast"],
    ["{keyword}", bare, "untagged"],
    ["{orig}", full, "IMG_0001"],
    ["{orig}", bare, "archive.tar"],
    ["{orig}", photo(3, { filename: "README" }), "README"],
  ])("%s of photo %# is %s", (token, p, expected) => {
    expect(resolveRenameToken(token, p, 1)).toBe(expected);
  });

  it.each([
    [1, "001"],
    [42, "042"],
    [1000, "1000"],
  ])("{seq} %i is %s", (seq, expected) => {
    expect(resolveRenameToken("{seq}", full, seq)).toBe(expected);
  });
});

describe("applyRenameTemplate", () => {
  it("replaces known lower-case tokens only and appends the photo's extension", () => {
    expect(applyRenameTemplate("{date}-{Date}-{foo}", full, 1)).toBe("20240501-{Date}-{foo}.CR2");
    expect(applyRenameTemplate("{{seq}} {orig}_{", bare, 7)).toBe("{007} archive.tar_{.gz");
  });

  it("marks every row whose name occurs more than once, case-sensitively", () => {
    const a = photo(1, { make: "Canon", dateTaken: "2024:05:01 10:00:00", filename: "a.jpg" });
    const b = photo(2, { make: "Canon", dateTaken: "2024:05:01 10:00:00", filename: "b.jpg" });
    const c = photo(3, { make: "canon", dateTaken: "2024:05:01 10:00:00", filename: "c.jpg" });
    const rows = renamePreview("{date}{time}_{make}", [a, b, c]);
    expect(rows.map((r) => [r.newName, r.conflict])).toEqual([
      ["20240501100000_Canon.jpg", true],
      ["20240501100000_Canon.jpg", true],
      ["20240501100000_canon.jpg", false],
    ]);
    expect(renamePreview("{date}_{seq}", [a, b, c]).some((r) => r.conflict)).toBe(false);
  });
});

describe("insertToken", () => {
  it.each([
    ["ab", 1, "a{seq}b", 6],
    ["ab", 0, "{seq}ab", 5],
    ["ab", null, "ab{seq}", 7],
  ])("into %s at %s", (template, at, text, caret) => {
    expect(insertToken(template, "{seq}", at)).toEqual({ text, caret });
  });
});
