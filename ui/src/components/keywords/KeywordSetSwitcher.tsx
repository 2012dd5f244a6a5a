import { useEffect, useRef, useState } from "react";
import type { KeywordSet } from "../../api/types";
import { appStore, useAppStore } from "../../store/appStore";
import { plural, quoted } from "../../store/actions/shared";
import { nextKeywordSetName } from "./keywordHelpers";

const NEW_SET = "__new__";

export function KeywordSetSwitcher({ activeSet }: { activeSet: KeywordSet | null }) {
  const sets = useAppStore((s) => s.keywordSets);
  const [editing, setEditing] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  // true once Enter, Escape or the blur has ended this edit, so it is not committed twice
  const ended = useRef(false);
  const s = appStore.getState;

  useEffect(() => {
    if (editing === null) return;
    const frame = requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.select();
    });
    return () => cancelAnimationFrame(frame);
    // only when editing starts
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editing === null]);

  const startEditing = (name: string) => {
    ended.current = false;
    setEditing(name);
  };

  async function createSet() {
    const created = await s().createKeywordSet(nextKeywordSetName(s().keywordSets));
    if (created) startEditing(created.name);
  }

  function endEditing(commit: boolean) {
    if (ended.current) return;
    ended.current = true;
    const name = (editing ?? "").trim();
    setEditing(null);
    const active = s().keywordSets.find((ks) => ks.id === s().activeKeywordSetId);
    if (commit && active && name && name !== active.name) void s().renameKeywordSet(active.id, name);
  }

  function askDelete() {
    if (!activeSet) return;
    const n = activeSet.items.length;
    const id = activeSet.id;
    s().openConfirmDialog({
      title: `Delete ${quoted(activeSet.name)}?`,
      message: `This removes ${quoted(activeSet.name)} (${n} keyword${plural(n)}) as a quick-add set. Photos that already have these keywords keep them — this only deletes the reusable preset.`,
      confirmLabel: "Delete set",
      danger: true,
      onConfirm: () => appStore.getState().deleteKeywordSet(id),
    });
  }

  if (editing !== null) {
    return (
      <div className="kw-switcher">
        <input
          ref={input}
          className="input kw-set-name-input"
          aria-label="Keyword set name"
          value={editing}
          onChange={(e) => setEditing(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              endEditing(true);
            } else if (e.key === "Escape") endEditing(false);
          }}
          onBlur={() => endEditing(true)}
        />
      </div>
    );
  }

  if (sets.length === 0) {
    return (
      <button type="button" className="kw-first-set" onClick={() => void createSet()}>
        + Create your first keyword set
      </button>
    );
  }

  return (
    <div className="kw-switcher">
      <select
        className="select kw-set-select"
        title="Switch keyword set"
        value={activeSet ? String(activeSet.id) : ""}
        onChange={(e) => {
          if (e.target.value === NEW_SET) void createSet();
          else if (e.target.value !== "") s().setActiveKeywordSet(Number(e.target.value));
        }}
      >
        {!activeSet && <option value="" />}
        {sets.map((ks) => (
          <option key={ks.id} value={String(ks.id)}>
            {ks.name} ({ks.items.length})
          </option>
        ))}
        <option value={NEW_SET}>+ New keyword set…</option>
      </select>
      <button
        type="button"
        className="icon-btn"
        title="Rename this set"
        disabled={!activeSet}
        onClick={() => activeSet && startEditing(activeSet.name)}
      >
        ✎
      </button>
      <button type="button" className="icon-btn" title="Delete this set" disabled={!activeSet} onClick={askDelete}>
        🗑
      </button>
    </div>
  );
}
