import { describe, expect, it } from "vitest";
import { fieldPayload, groupPayload, keywordsPayload, parseDragPayload, readDragPayload, writeDragPayload } from "./fieldDragPayload";
import { FIELD_GROUPS } from "./fieldGroups";
import { photo } from "../test/photoFixture";

const group = (name: string) => FIELD_GROUPS.find((g) => g.name === name)!;

describe("FieldDragPayload", () => {
  it("a row without a value cannot be dragged, except rating and colour label", () => {
    const p = photo(1, { aperture: 2.8 });
    expect(fieldPayload(p, "lens", "Lens")).toBeNull();
    expect(fieldPayload(p, "rating", "Rating")).toEqual({ kind: "field", field: "rating", value: "", label: "Rating" });
    expect(fieldPayload(p, "colorLabel", "Label")).toEqual({ kind: "field", field: "colorLabel", value: "", label: "Label" });
    expect(fieldPayload(p, "aperture", "Aperture")).toEqual({ kind: "field", field: "aperture", value: "2.8", label: "Aperture" });
  });

  it("a group carries only the fields that have a value, in group order", () => {
    expect(groupPayload(photo(1, { iso: 200, aperture: 4 }), group("Exposure"))).toEqual({
      kind: "group",
      fields: [
        { field: "aperture", value: "4" },
        { field: "iso", value: "200" },
      ],
      label: "Exposure",
    });
    expect(groupPayload(photo(1), group("Copyright")).fields).toEqual([]);
  });

  it("round-trips through the drag data as copy", () => {
    const store = new Map<string, string>();
    const dt = {
      effectAllowed: "all",
      setData: (t: string, v: string) => store.set(t, v),
      getData: (t: string) => store.get(t) ?? "",
    } as unknown as DataTransfer;
    const payload = keywordsPayload(photo(1, { keywords: ["Beach", "Sea"] }));
    writeDragPayload(dt, payload);
    expect(dt.effectAllowed).toBe("copy");
    expect(JSON.parse(store.get("text/plain")!)).toEqual({ kind: "keywords", keywords: ["Beach", "Sea"], label: "Keywords" });
    expect(readDragPayload(dt)).toEqual(payload);
  });

  it.each(["not json", "", "42", "null", '{"kind":"other"}', '{"kind":"field","field":"iso"}', '{"kind":"keywords"}'])(
    "ignores %j",
    (text) => {
      expect(parseDragPayload(text)).toBeNull();
    },
  );
});
