import { useEffect, useRef, useState } from "react";
import type { Photo } from "../../api/types";
import { appStore, useAppStore } from "../../store/appStore";
import { quoted } from "../../store/actions/shared";
import { keywordsPayload } from "../../lib/fieldDragPayload";
import { isTextEntry } from "../../lib/modalGuards";
import { DragHandle } from "../inspector/GroupDragHandle";
import { KeywordSetSwitcher } from "./KeywordSetSwitcher";
import { hasKeyword, keywordSuggestions } from "./keywordHelpers";
import "./keywords.css";

const HIDE_SUGGESTIONS_MS = 120;
const QUICK_KEYS = 9;

export function KeywordsSection({ photo }: { photo: Photo }) {
  const vocabulary = useAppStore((s) => s.keywordVocabulary);
  const activeSet = useAppStore((s) => s.keywordSets.find((ks) => ks.id === s.activeKeywordSetId) ?? null);
  const [text, setText] = useState("");
  const [showList, setShowList] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const s = appStore.getState;

  useEffect(() => () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
  }, []);

  function addKeyword(raw: string) {
    const k = raw.trim();
    if (!k) return;
    if (hasKeyword(photo.keywords, k)) {
      setText("");
      return;
    }
    void s().setPhotoKeywords(photo.id, (current) => (hasKeyword(current, k) ? current : [...current, k]));
    setText("");
    setShowList(false);
  }

  // Digits 1-9 add the active set's items, unless the user is typing somewhere.
  const addRef = useRef(addKeyword);
  addRef.current = addKeyword;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!/^[1-9]$/.test(e.key) || !activeSet) return;
      if (isTextEntry(e.target instanceof Element ? e.target : null)) return;
      const item = activeSet.items[Number(e.key) - 1];
      if (!item) return;
      e.preventDefault();
      addRef.current(item.keyword);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [activeSet, photo.id, photo.keywords]);

  const inSet = (k: string) => !!activeSet && hasKeyword(activeSet.items.map((i) => i.keyword), k);
  const missingFromSet = !!activeSet && photo.keywords.some((k) => !inSet(k));
  const suggestions = keywordSuggestions(vocabulary, text, photo.keywords);
  const typed = text.trim();

  return (
    <section className="inspector-section keywords-section">
      <div className="inspector-section-head">
        <span className="section-title">KEYWORDS</span>
        {missingFromSet && activeSet && (
          <button
            type="button"
            className="btn-link kw-save-all"
            title={`Add every keyword on this photo to ${quoted(activeSet.name)} in one go`}
            onClick={() => void s().addKeywordsToActiveSet(photo.keywords)}
          >
            + Save all to set
          </button>
        )}
        {photo.keywords.length > 0 && <DragHandle payload={() => keywordsPayload(photo)} />}
      </div>

      <div className="kw-chips">
        {photo.keywords.map((k, i) => (
          <span key={`${i}-${k}`} className="kw-chip">
            <span className="kw-chip-text">{k}</span>
            {activeSet && !inSet(k) && (
              <button
                type="button"
                className="kw-chip-btn"
                title={`Add to ${quoted(activeSet.name)}`}
                onClick={() => void s().addKeywordToActiveSet(k)}
              >
                +
              </button>
            )}
            <button
              type="button"
              className="kw-chip-btn"
              aria-label={`Remove ${k}`}
              onClick={() => void s().setPhotoKeywords(photo.id, (current) => current.filter((x) => x !== k))}
            >
              ✕
            </button>
          </span>
        ))}
      </div>

      <div className="kw-input-wrap">
        <input
          ref={input}
          className="input kw-input"
          placeholder="Type to add or search vocabulary…"
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setShowList(true);
          }}
          onFocus={() => {
            if (hideTimer.current) clearTimeout(hideTimer.current);
            setShowList(true);
          }}
          onBlur={() => {
            hideTimer.current = setTimeout(() => setShowList(false), HIDE_SUGGESTIONS_MS);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              addKeyword(text);
            } else if (e.key === "Escape") setShowList(false);
          }}
        />
        {showList && suggestions.length > 0 && (
          <ul className="kw-suggestions" role="listbox">
            {suggestions.map((v) => (
              <li
                key={v}
                role="option"
                aria-selected={false}
                className="kw-suggestion"
                onMouseDown={(e) => {
                  // on press, before the input loses focus
                  e.preventDefault();
                  addKeyword(v);
                }}
              >
                {v}
              </li>
            ))}
          </ul>
        )}
      </div>

      <KeywordSetSwitcher activeSet={activeSet} />

      {activeSet && (
        <div className="kw-grid">
          {activeSet.items.map((item, i) => {
            const ids = activeSet.items.map((x) => x.id);
            const move = (to: number) => {
              [ids[i], ids[to]] = [ids[to], ids[i]];
              void s().reorderActiveSetItems(ids);
            };
            return (
              <div key={item.id} className="kw-item" role="button" tabIndex={-1} onClick={() => addKeyword(item.keyword)}>
                {i < QUICK_KEYS && <span className="kw-item-key">{i + 1}</span>}
                <span className="kw-item-text">{item.keyword}</span>
                <span className="kw-item-actions" onClick={(e) => e.stopPropagation()}>
                  {i > 0 && (
                    <button type="button" title="Move earlier" onClick={() => move(i - 1)}>
                      ◂
                    </button>
                  )}
                  {i < activeSet.items.length - 1 && (
                    <button type="button" title="Move later" onClick={() => move(i + 1)}>
                      ▸
                    </button>
                  )}
                  <button
                    type="button"
                    title={`Remove from ${quoted(activeSet.name)}`}
                    onClick={() => void s().removeKeywordSetItem(item.id)}
                  >
                    ✕
                  </button>
                </span>
              </div>
            );
          })}
          <AddTile
            typed={typed}
            setName={activeSet.name}
            already={typed !== "" && inSet(typed)}
            onAdd={() => void s().addKeywordToActiveSet(text)}
            onFocusInput={() => input.current?.focus()}
          />
        </div>
      )}
    </section>
  );
}

function AddTile(props: { typed: string; setName: string; already: boolean; onAdd: () => void; onFocusInput: () => void }) {
  const { typed, setName, already } = props;
  if (typed === "" || already) {
    return (
      <button
        type="button"
        className="kw-item kw-add dimmed"
        title={
          typed === ""
            ? "Type a keyword above, then click to add it here"
            : `${quoted(typed)} is already in ${quoted(setName)}`
        }
        onClick={props.onFocusInput}
      >
        + Add to set
      </button>
    );
  }
  return (
    <button type="button" className="kw-item kw-add" title={`Add ${quoted(typed)} to ${quoted(setName)}`} onClick={props.onAdd}>
      + Add {quoted(typed)}
    </button>
  );
}
