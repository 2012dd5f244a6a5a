import { describe, expect, it } from "vitest";
import { dotIcon, photoPinIcon } from "./mapMarkerIcons";

describe("MapMarkerIcons", () => {
  it.each([
    [true, false, 18, "#F0B463", ["inset:-5px"]],
    [false, false, 12, "#D99A45", []],
    [true, true, 18, "#F0B463", ["inset:-5px", "inset:-9px"]],
    [false, true, 12, "#D99A45", ["inset:-4px"]],
  ])("dot active=%s selected=%s", (active, selected, size, color, rings) => {
    const o = dotIcon(active, selected).options;
    expect(o.iconSize).toEqual([size, size]);
    expect(o.iconAnchor).toEqual([size / 2, size / 2]);
    const html = String(o.html);
    expect(html).toContain(`background:${color}`);
    expect(html).toContain("border:2px solid #1B1917");
    for (const r of rings) expect(html).toContain(r);
    expect((html.match(/inset:/g) ?? []).length).toBe(rings.length);
  });

  it.each([
    [true, 52, "#F0B463"],
    [false, 44, "#D99A45"],
  ])("pin active=%s", (active, d, color) => {
    const o = photoPinIcon("asset://localhost/x.jpg", active, false).options;
    expect(o.iconSize).toEqual([d, d + 9]);
    expect(o.iconAnchor).toEqual([d / 2, d + 9]);
    expect(String(o.html)).toContain(`border:2.5px solid ${color}`);
    expect(String(o.html)).toContain(`top:${d - 3}px`);
    expect(String(o.html)).not.toContain("#EDE7DD");
    expect(String(photoPinIcon(null, active, true).options.html)).toContain("2px solid #EDE7DD");
  });

  it("keeps an image URL inside its attribute", () => {
    const html = String(photoPinIcon('asset://x/"><script>', false, false).options.html);
    expect(html).not.toContain("<script>");
    expect(html).toContain("&quot;&gt;&lt;script&gt;");
  });
});
