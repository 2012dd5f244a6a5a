import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { sizeElementsOfClass } from "../../test/elementSize";
import { MiniMap } from "./MiniMap";

const WIDTH = 400;
const HEIGHT = 110;

// Leaflet sizes the map from its container.
sizeElementsOfClass("mini-map", WIDTH, HEIGHT);
afterEach(cleanup);

function clickAt(x: number, y: number) {
  const box = document.querySelector(".mini-map")!;
  act(() => {
    fireEvent.mouseDown(box, { clientX: x, clientY: y, button: 0 });
    fireEvent.mouseUp(box, { clientX: x, clientY: y, button: 0 });
    fireEvent.click(box, { clientX: x, clientY: y, button: 0 });
  });
}

describe("mini map", () => {
  it.each([
    { what: "an ordinary click", lon: 2.35, x: WIDTH / 2 + 50, inRange: (l: number) => l > 2.35 && l < 3 },
    // east of the date line the map reads past 180; the photo must get a longitude the backend takes
    { what: "a click past the date line", lon: 179.99, x: WIDTH, inRange: (l: number) => l < -179.8 && l >= -180 },
  ])("$what reports a position inside ±180", ({ lon, x, inRange }) => {
    const onChange = vi.fn();
    render(<MiniMap lat={10} lon={lon} onChange={onChange} />);
    clickAt(x, HEIGHT / 2);
    expect(onChange).toHaveBeenCalledTimes(1);
    const [lat, lng] = onChange.mock.calls[0] as [number, number];
    expect(lat).toBeCloseTo(10, 3);
    expect(inRange(lng)).toBe(true);
  });
});
