import type { Photo } from "../../api/types";
import { FIELD_GROUPS } from "../../lib/fieldGroups";
import { groupPayload, writeDragPayload, type FieldDragPayload } from "../../lib/fieldDragPayload";

export function DragHandle({ payload }: { payload: () => FieldDragPayload }) {
  return (
    <span
      className="group-drag-handle"
      draggable
      onDragStart={(e) => {
        e.stopPropagation();
        writeDragPayload(e.dataTransfer, payload());
      }}
    >
      ⠿ drag group
    </span>
  );
}

export function GroupDragHandle({ group, photo }: { group: string; photo: Photo }) {
  const g = FIELD_GROUPS.find((x) => x.name === group);
  if (!g) return null;
  return <DragHandle payload={() => groupPayload(photo, g)} />;
}
