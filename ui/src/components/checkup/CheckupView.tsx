import { useMemo, useState } from "react";
import type { Photo } from "../../api/types";
import { appStore, useAppStore } from "../../store/appStore";
import { selectVisiblePhotos } from "../../lib/visiblePhotos";
import { NoPhotosInScope, ScopeHeader } from "../app/ScopeHeader";
import { PhotoThumb } from "../library/PinnedStrip";
import { checkupGroups, type CheckupGroupData } from "./checkupRules";
import "../../styles/views.css";
import "./checkup.css";

export function CheckupView() {
  const photos = useAppStore(selectVisiblePhotos);
  const groups = useMemo(() => checkupGroups(photos), [photos]);
  // Groups start closed each time the view is shown; this state goes with the view.
  const [openIds, setOpenIds] = useState<ReadonlySet<string>>(new Set());

  if (photos.length === 0) {
    return <NoPhotosInScope className="checkup-view" />;
  }

  const toggle = (id: string) =>
    setOpenIds((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <section className="main-view checkup-view">
      <ScopeHeader view="Checkup" count={photos.length} />
      {groups.length === 0 ? (
        <p className="view-empty">No issues found in {photos.length} photos.</p>
      ) : (
        <div className="checkup-groups">
          {groups.map((g) => (
            <CheckupGroup key={g.rule.id} group={g} open={openIds.has(g.rule.id)} onToggle={() => toggle(g.rule.id)} />
          ))}
        </div>
      )}
    </section>
  );
}

export function CheckupGroup(props: { group: CheckupGroupData; open: boolean; onToggle: () => void }) {
  const { rule, photos } = props.group;
  const fixDefault = useAppStore((s) => (rule.fixField ? s.defaultMetadata[rule.fixField] : null));
  const [applying, setApplying] = useState(false);

  const applyFix = async () => {
    if (!rule.fixField) return;
    setApplying(true);
    try {
      await appStore.getState().applyDefaultFieldToPhotos(
        photos.map((p) => p.id),
        rule.fixField,
      );
    } finally {
      setApplying(false);
    }
  };

  return (
    <div className={`checkup-group${props.open ? " open" : ""}`}>
      <div className="checkup-group-head" onClick={props.onToggle}>
        <span className="checkup-chevron" aria-hidden="true">
          {props.open ? "▾" : "▸"}
        </span>
        <span className="checkup-label">{rule.label}</span>
        <span className="checkup-count mono">{photos.length}</span>
        {rule.fixField && fixDefault && (
          <button
            type="button"
            className="btn checkup-fix"
            disabled={applying}
            onClick={(e) => {
              e.stopPropagation();
              void applyFix();
            }}
          >
            {applying ? "Applying…" : `Apply my ${rule.fixField} to all ${photos.length}`}
          </button>
        )}
      </div>
      {props.open && (
        <div className="checkup-thumbs">
          {photos.map((p) => (
            <CheckupThumb key={p.id} photo={p} />
          ))}
        </div>
      )}
    </div>
  );
}

export function CheckupThumb({ photo }: { photo: Photo }) {
  return <PhotoThumb photo={photo} className="checkup-thumb" nameClassName="checkup-thumb-name" />;
}
