import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createThumbnailCache, useThumbnailFrom, type ThumbnailCache } from "./thumbnailCache";

// A fetcher whose replies the test settles by hand, recording every request.
function manualFetcher() {
  const calls: { id: number; resolve: (u: string) => void; reject: (e: unknown) => void }[] = [];
  const fetch = (id: number) =>
    new Promise<string>((resolve, reject) => {
      calls.push({ id, resolve, reject });
    });
  return { calls, fetch };
}

describe("thumbnail cache", () => {
  it("shares one request per id and keeps the URL once ready", async () => {
    const f = manualFetcher();
    const cache = createThumbnailCache(f.fetch);
    const a = cache.load(7);
    const b = cache.load(7);
    expect(f.calls).toHaveLength(1);
    f.calls[0].resolve("asset://t/7.jpg");
    await expect(a).resolves.toBe("asset://t/7.jpg");
    await expect(b).resolves.toBe("asset://t/7.jpg");
    await expect(cache.load(7)).resolves.toBe("asset://t/7.jpg");
    expect(f.calls).toHaveLength(1);
    expect(cache.peek(7)).toEqual({ url: "asset://t/7.jpg", failed: false });
  });

  it.each([
    ["no preview: unsupported format", true],
    ["decode failed: no preview: truncated", true],
    ["render busy", false],
  ])("a failure %j is permanent: %s", async (message, permanent) => {
    const f = manualFetcher();
    const cache = createThumbnailCache(f.fetch);
    const first = cache.load(3);
    f.calls[0].reject(message);
    await expect(first).rejects.toBe(message);
    expect(cache.isFailed(3)).toBe(permanent);
    const again = cache.load(3);
    if (permanent) {
      await expect(again).rejects.toBe("thumbnail generation previously failed");
      expect(f.calls).toHaveLength(1);
    } else {
      expect(f.calls).toHaveLength(2);
    }
  });

  it("a dropped id forgets its failure, and a late reply for it fills nothing", async () => {
    const f = manualFetcher();
    const cache = createThumbnailCache(f.fetch);
    const failing = cache.load(1);
    f.calls[0].reject("no preview: x");
    await failing.catch(() => {});
    const pending = cache.load(2);
    cache.drop([1, 2]);
    expect(cache.isFailed(1)).toBe(false);
    f.calls[1].resolve("asset://late");
    await expect(pending).resolves.toBe("asset://late"); // the asker still sees it
    expect(cache.peek(2).url).toBeNull();
    cache.load(2);
    expect(f.calls).toHaveLength(3);
  });
});

describe("useThumbnail retries", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  function Probe({ cache, id }: { cache: ThumbnailCache; id: number | null }) {
    const t = useThumbnailFrom(cache, id);
    return <span data-testid="t">{t.failed ? "failed" : (t.url ?? "loading")}</span>;
  }

  async function flush() {
    await act(async () => {
      await Promise.resolve();
      await Promise.resolve();
    });
  }

  it("retries a passing error three times (1.5 s, 3 s, 4.5 s) then reports failed", async () => {
    const fetch = vi.fn((_id: number) => Promise.reject("busy"));
    const cache = createThumbnailCache(fetch);
    const { getByTestId } = render(<Probe cache={cache} id={5} />);
    await flush();
    expect(fetch).toHaveBeenCalledTimes(1);
    for (const [delay, calls] of [[1499, 1], [1, 2], [3000, 3], [4499, 3], [1, 4]] as const) {
      await act(async () => {
        vi.advanceTimersByTime(delay);
      });
      await flush();
      expect(fetch).toHaveBeenCalledTimes(calls);
    }
    expect(getByTestId("t").textContent).toBe("failed");
    await act(async () => {
      vi.advanceTimersByTime(60_000);
    });
    expect(fetch).toHaveBeenCalledTimes(4);
  });

  it("stops at once on a no-preview error, and a later tile does not ask again", async () => {
    const fetch = vi.fn((_id: number) => Promise.reject("no preview: raw without preview"));
    const cache = createThumbnailCache(fetch);
    const first = render(<Probe cache={cache} id={9} />);
    await flush();
    expect(first.getByTestId("t").textContent).toBe("failed");
    first.unmount();
    const second = render(<Probe cache={cache} id={9} />);
    expect(second.getByTestId("t").textContent).toBe("failed");
    await act(async () => {
      vi.advanceTimersByTime(20_000);
    });
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("cancels the pending retry when the tile goes away", async () => {
    const fetch = vi.fn((_id: number) => Promise.reject("busy"));
    const cache = createThumbnailCache(fetch);
    const view = render(<Probe cache={cache} id={4} />);
    await flush();
    view.unmount();
    await act(async () => {
      vi.advanceTimersByTime(20_000);
    });
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
