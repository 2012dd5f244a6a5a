import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore, resetAppStore } from "../../store/appStore";
import { photo } from "../../test/photoFixture";
import { StatsView } from "./StatsView";

beforeEach(resetAppStore);
afterEach(cleanup);

const card = (title: string) => screen.getByText(title).closest(".bar-card")!;

describe("stats view", () => {
  it("shows the scope, the five figures and the cards", () => {
    const photos = [
      ...Array.from({ length: 10 }, (_, i) => photo(i + 1, { lens: `Lens ${i}`, make: "Canon", model: "R5", fileSize: 2_000_000 })),
      photo(11, { fileSize: null }),
    ];
    appStore.setState({ photos, folders: [{ id: 1, path: "/coast", name: "coast", parentId: null }], selectedFolderIds: new Set([1]) });
    render(<StatsView />);
    expect(screen.getByRole("heading").textContent).toBe("Stats — coast");
    const figures = [...document.querySelectorAll(".stats-figure")].map((f) => f.textContent);
    expect(figures).toEqual(["11Photos", "20.0 MBTotal size", "2.0 MBAverage size", "2Cameras", "11Lenses"]);
    expect(card("LENS").querySelectorAll(".bar-row")).toHaveLength(8);
    expect(card("LENS").textContent).toContain("+3 more");
    expect([...card("FILE SIZE").querySelectorAll(".bar-label")].map((l) => l.textContent)).toEqual(["1–5 MB", "Unknown"]);
    const fills = [...card("CAMERA").querySelectorAll<HTMLElement>(".bar-fill")].map((f) => f.style.width);
    expect(fills).toEqual(["100%", "10%"]);
  });

  it("says when no photo is in scope", () => {
    render(<StatsView />);
    expect(screen.getByText("No photos match the current folder or filters.")).toBeTruthy();
  });
});
