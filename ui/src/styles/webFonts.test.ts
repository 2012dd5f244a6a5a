import { describe, expect, it } from "vitest";
import { WEB_FONTS_URL } from "../config";
import { applyWebFontsUrl } from "./webFonts";
import html from "../../index.html?raw";

describe("web fonts", () => {
  it("index.html links the configured font service without blocking the first frame", () => {
    const doc = new DOMParser().parseFromString(html, "text/html");
    const sheet = doc.getElementById("web-fonts")!;
    expect(sheet.getAttribute("href")).toBe(WEB_FONTS_URL);
    expect(sheet.getAttribute("media")).toBe("print");
    expect(sheet.getAttribute("onload")).toBe("this.media='all'");
  });

  it("points the links at another service when the build says so", () => {
    const doc = new DOMParser().parseFromString(html, "text/html");
    applyWebFontsUrl(doc, "https://fonts.example.org/css?family=Manrope");
    expect(doc.getElementById("web-fonts")!.getAttribute("href")).toBe("https://fonts.example.org/css?family=Manrope");
    expect(doc.getElementById("font-service")!.getAttribute("href")).toBe("https://fonts.example.org");
  });
});
