import { describe, expect, it } from "vitest";
import { EXPORT_OPTIONS } from "./exportPrivacy";

describe("the image-only option's hint", () => {
  it("says what a raw copy keeps", () => {
    const hint = EXPORT_OPTIONS.find((o) => o.key === "stripEverything")?.hint;
    expect(hint).toContain("raw copies keep the camera make and model, which raw decoders need");
  });
});
