// What a drag from the inspector carries to photo tiles: one JSON object as text/plain.
import type { EditableFieldName, Photo } from "../api/types";
import { rawFieldValue } from "./fieldValues";
import type { FieldGroup } from "./fieldGroups";

export interface FieldPayload {
  kind: "field";
  field: EditableFieldName;
  value: string;
  label: string;
}
export interface GroupPayload {
  kind: "group";
  fields: { field: EditableFieldName; value: string }[];
  label: string;
}
export interface KeywordsPayload {
  kind: "keywords";
  keywords: string[];
  label: "Keywords";
}
export type FieldDragPayload = FieldPayload | GroupPayload | KeywordsPayload;

const EMPTY_ALLOWED: readonly EditableFieldName[] = ["rating", "colorLabel"];

// null when the row cannot be dragged: a field without a value, except rating and colour
// label, which carry an empty text.
export function fieldPayload(photo: Photo, field: EditableFieldName, label: string): FieldPayload | null {
  const raw = rawFieldValue(photo, field);
  if (raw === null && !EMPTY_ALLOWED.includes(field)) return null;
  return { kind: "field", field, value: raw ?? "", label };
}

export function groupPayload(photo: Photo, group: FieldGroup): GroupPayload {
  const fields: GroupPayload["fields"] = [];
  for (const field of group.fields) {
    const value = rawFieldValue(photo, field);
    if (value !== null) fields.push({ field, value });
  }
  return { kind: "group", fields, label: group.name };
}

export function keywordsPayload(photo: Photo): KeywordsPayload {
  return { kind: "keywords", keywords: [...photo.keywords], label: "Keywords" };
}

export function writeDragPayload(dt: DataTransfer, payload: FieldDragPayload): void {
  dt.setData("text/plain", JSON.stringify(payload));
  dt.effectAllowed = "copy";
}

// null for text that is not JSON or not one of the payload kinds (a drag from elsewhere).
export function parseDragPayload(text: string): FieldDragPayload | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object") return null;
  const p = v as Record<string, unknown>;
  const label = typeof p.label === "string" ? p.label : "";
  switch (p.kind) {
    case "field":
      if (typeof p.field !== "string" || typeof p.value !== "string") return null;
      return { kind: "field", field: p.field as EditableFieldName, value: p.value, label };
    case "group":
      if (!Array.isArray(p.fields)) return null;
      return {
        kind: "group",
        fields: p.fields.filter(
          (f): f is { field: EditableFieldName; value: string } =>
            !!f && typeof f.field === "string" && typeof f.value === "string",
        ),
        label,
      };
    case "keywords":
      if (!Array.isArray(p.keywords)) return null;
      return { kind: "keywords", keywords: p.keywords.filter((k): k is string => typeof k === "string"), label: "Keywords" };
    default:
      return null;
  }
}

export function readDragPayload(dt: DataTransfer): FieldDragPayload | null {
  return parseDragPayload(dt.getData("text/plain"));
}
