import { describe, expect, it } from "vitest";
import { photo } from "../../test/photoFixture";
import { cardRows, cameraLabel, computeStatistics, countByLabel, fileSizeBars, fileSizeBucket, formatBytes } from "./statistics";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1.0 KB"],
    [1500, "1.5 KB"],
    [999_999, "1000.0 KB"],
    [1_000_000, "1.0 MB"],
    [24_560_000, "24.6 MB"],
    [1_000_000_000, "1.00 GB"],
    [2_345_000_000, "2.35 GB"],
    [683.3333, "683 B"],
  ])("%d bytes reads %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("file size buckets", () => {
  it.each([
    [999_999, "< 1 MB"],
    [1_000_000, "1–5 MB"],
    [4_999_999, "1–5 MB"],
    [5_000_000, "5–10 MB"],
    [19_999_999, "10–20 MB"],
    [20_000_000, "20–50 MB"],
    [50_000_000, "50+ MB"],
    [3_000_000_000, "50+ MB"],
  ])("%d bytes falls into %s", (bytes, label) => {
    expect(fileSizeBucket(bytes)).toBe(label);
  });

  it("keeps bucket order, skips empty buckets and ends with Unknown", () => {
    const sizes = [60_000_000, 500, 2_000_000, 3_000_000, 4_000_000, null];
    expect(fileSizeBars(sizes.map((s, i) => photo(i, { fileSize: s })))).toEqual([
      { label: "< 1 MB", count: 1 },
      { label: "1–5 MB", count: 3 },
      { label: "50+ MB", count: 1 },
      { label: "Unknown", count: 1 },
    ]);
  });
});

describe("countByLabel", () => {
  it("orders by count, larger first, ties by label", () => {
    const lenses = ["b", "a", "c", "c", "B", "a"];
    const bars = countByLabel(
      lenses.map((l, i) => photo(i, { lens: l })),
      (p) => p.lens!,
    );
    expect(bars.map((b) => `${b.label}=${b.count}`)).toEqual(["a=2", "c=2", "b=1", "B=1"]);
  });

  it.each([
    [{ make: "Canon", model: "EOS R5" }, "Canon EOS R5"],
    [{ make: "Canon", model: null }, "Canon"],
    [{ make: null, model: "X100V" }, "X100V"],
    [{ make: null, model: null }, "Unknown"],
  ])("camera label of %o is %s", (over, label) => {
    expect(cameraLabel(photo(1, over))).toBe(label);
  });
});

describe("computeStatistics", () => {
  it("twelve lenses give eight bars and +4 more; Unknown counts as a lens bar", () => {
    const photos = Array.from({ length: 12 }, (_, i) => photo(i, { lens: `Lens ${i}` }));
    const lens = computeStatistics(photos).cards.find((c) => c.title === "LENS")!;
    const { shown, more } = cardRows(lens);
    expect(shown).toHaveLength(8);
    expect(more).toBe(4);
    expect(computeStatistics([...photos, photo(99)]).lensCount).toBe(13);
  });

  it("sums known sizes; the average is over photos with a size, or — without any", () => {
    const stats = computeStatistics([photo(1, { fileSize: 1000 }), photo(2, { fileSize: 500 }), photo(3)]);
    expect([stats.photoCount, stats.totalSize, stats.averageSize]).toEqual([3, "1.5 KB", "750 B"]);
    expect(computeStatistics([photo(1)]).averageSize).toBe("—");
  });

  it("labels every card's values in their written forms, Unknown for missing ones", () => {
    const stats = computeStatistics([
      photo(1, { aperture: 2.8, shutterSpeed: 0.004, iso: 400, focalLength: 35, width: 6000, height: 4000, fileSize: 12_000_000 }),
      photo(2),
    ]);
    const labels = Object.fromEntries(stats.cards.map((c) => [c.title, c.bars.map((b) => b.label)]));
    expect(labels).toEqual({
      CAMERA: ["Unknown"],
      LENS: ["Unknown"],
      APERTURE: ["f/2.8", "Unknown"],
      "SHUTTER SPEED": ["1/250s", "Unknown"],
      ISO: ["ISO 400", "Unknown"],
      "FOCAL LENGTH": ["35mm", "Unknown"],
      RESOLUTION: ["6000 × 4000", "Unknown"],
      "FILE SIZE": ["10–20 MB", "Unknown"],
    });
  });

  it("scales bars against the largest shown count", () => {
    const rows = cardRows({ title: "ISO", limit: 2, bars: [{ label: "a", count: 4 }, { label: "b", count: 1 }, { label: "c", count: 1 }] });
    expect(rows.shown.map((b) => b.fraction)).toEqual([1, 0.25]);
    expect(rows.more).toBe(1);
    expect(cardRows({ title: "ISO", limit: 8, bars: [] })).toEqual({ shown: [], more: 0 });
  });
});
