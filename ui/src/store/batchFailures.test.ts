import { describe, expect, it } from "vitest";
import { oneLineReason } from "./batchFailures";

describe("oneLineReason", () => {
  it.each([
    ["boom", "boom"],
    ["\n  exiftool failed: Error: Not a valid JPEG - /home/ann/Pictures/a.jpg\n0 image files updated", "exiftool failed: Error: Not a valid JPEG - a.jpg"],
    ["couldn't copy file: '/out/dir/IMG_2.jpg' (Permission denied)", "couldn't copy file: 'IMG_2.jpg' (Permission denied)"],
    [
      "couldn't strip metadata: exiftool failed: Error: Not a valid JPG (looks more like a TXT) - /tmp/e2e/picked folder/copy.jpg",
      "couldn't strip metadata: exiftool failed: Error: Not a valid JPG (looks more like a TXT) - copy.jpg",
    ],
    ['a file named "x_002.jpg" already exists', 'a file named "x_002.jpg" already exists'],
    ["invalid file name: 2024/05.jpg", "invalid file name: 2024/05.jpg"],
    ["", "no reason given"],
    [null, "no reason given"],
  ])("%j", (text, line) => {
    expect(oneLineReason(text)).toBe(line);
  });
});
