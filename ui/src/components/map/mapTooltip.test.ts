import { describe, expect, it, vi } from "vitest";
import { flush } from "../../test/fakeBridge";
import { lazyTooltipContent } from "./mapTooltip";

describe("map tooltip", () => {
  it("asks for the thumbnail only when first shown, then shows it", async () => {
    const load = vi.fn(() => Promise.resolve("asset://t/1.jpg"));
    const content = lazyTooltipContent({ load }, 1);
    expect(load).not.toHaveBeenCalled();
    const box = content();
    expect(box.childNodes).toHaveLength(0); // the loading box
    await flush();
    expect(box.querySelector("img")!.getAttribute("src")).toBe("asset://t/1.jpg");
    expect(content()).toBe(box);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("reads No preview when the thumbnail fails, and does not ask again", async () => {
    const load = vi.fn(() => Promise.reject("no preview: unsupported"));
    const content = lazyTooltipContent({ load }, 2);
    const box = content();
    await flush();
    expect(box.textContent).toBe("No preview");
    content();
    expect(load).toHaveBeenCalledTimes(1);
  });
});
