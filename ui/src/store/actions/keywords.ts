import * as api from "../../api/client";
import { errorText } from "../../api/ipc";
import type { KeywordSetItem } from "../../api/types";
import type { AppActions, KeywordChange } from "../types";
import { type Get, type SetFn, plural, quoted, replacePhoto } from "./shared";

type Keywords = Pick<
  AppActions,
  | "loadKeywordData"
  | "setPhotoKeywords"
  | "setActiveKeywordSet"
  | "createKeywordSet"
  | "renameKeywordSet"
  | "deleteKeywordSet"
  | "addKeywordToActiveSet"
  | "addKeywordsToActiveSet"
  | "removeKeywordSetItem"
  | "reorderActiveSetItems"
>;

export function keywordActions(get: Get, set: SetFn): Keywords {
  function appendItem(setId: number, item: KeywordSetItem): void {
    set((s) => ({
      keywordSets: s.keywordSets.map((ks) =>
        ks.id === setId && !ks.items.some((i) => i.id === item.id) ? { ...ks, items: [...ks.items, item] } : ks,
      ),
    }));
  }

  const queues = new Map<number, Promise<void>>();

  async function saveKeywords(photoId: number, change: readonly string[] | KeywordChange): Promise<void> {
    let keywords = change as readonly string[];
    if (typeof change === "function") {
      const current = get().photos.find((p) => p.id === photoId)?.keywords;
      if (!current) return;
      keywords = change(current);
      if (keywords === current) return;
    }
    try {
      replacePhoto(set, await api.setPhotoKeywords(photoId, [...keywords]));
    } catch (e) {
      get().showToast(`Couldn't save keywords: ${errorText(e)}`);
      return;
    }
    try {
      set({ keywordVocabulary: await api.getKeywordVocabulary() });
    } catch (e) {
      get().showToast(`Couldn't refresh the keyword vocabulary: ${errorText(e)}`);
    }
  }

  const setName = (setId: number) => get().keywordSets.find((ks) => ks.id === setId)?.name ?? "this set";

  return {
    async loadKeywordData() {
      try {
        const [vocabulary, sets] = await Promise.all([api.getKeywordVocabulary(), api.getKeywordSets()]);
        set((s) => ({
          keywordVocabulary: vocabulary,
          keywordSets: sets,
          activeKeywordSetId: sets.some((ks) => ks.id === s.activeKeywordSetId)
            ? s.activeKeywordSetId
            : (sets[0]?.id ?? null),
        }));
      } catch (e) {
        get().showToast(`Couldn't load keywords: ${errorText(e)}`);
      }
    },

    // One photo's changes go one after another, each from the list the one before left, so
    // that two quick additions both stay.
    async setPhotoKeywords(photoId, keywords) {
      const run = (queues.get(photoId) ?? Promise.resolve()).then(() => saveKeywords(photoId, keywords));
      queues.set(photoId, run);
      await run;
      if (queues.get(photoId) === run) queues.delete(photoId);
    },

    setActiveKeywordSet(setId) {
      set({ activeKeywordSetId: setId });
    },

    async createKeywordSet(name) {
      const trimmed = name.trim();
      if (!trimmed) return null;
      try {
        const created = await api.createKeywordSet(trimmed);
        set((s) => ({ keywordSets: [...s.keywordSets, created], activeKeywordSetId: created.id }));
        return created;
      } catch (e) {
        get().showToast(`Couldn't create keyword set: ${errorText(e)}`);
        return null;
      }
    },

    async renameKeywordSet(setId, name) {
      const trimmed = name.trim();
      if (!trimmed) return;
      try {
        await api.renameKeywordSet(setId, trimmed);
        set((s) => ({ keywordSets: s.keywordSets.map((ks) => (ks.id === setId ? { ...ks, name: trimmed } : ks)) }));
      } catch (e) {
        get().showToast(`Couldn't rename keyword set: ${errorText(e)}`);
      }
    },

    async deleteKeywordSet(setId) {
      try {
        await api.deleteKeywordSet(setId);
        set((s) => {
          const keywordSets = s.keywordSets.filter((ks) => ks.id !== setId);
          return {
            keywordSets,
            activeKeywordSetId: s.activeKeywordSetId === setId ? (keywordSets[0]?.id ?? null) : s.activeKeywordSetId,
          };
        });
      } catch (e) {
        get().showToast(`Couldn't delete keyword set: ${errorText(e)}`);
      }
    },

    async addKeywordToActiveSet(keyword) {
      const trimmed = keyword.trim();
      const active = get().activeKeywordSetId;
      if (!trimmed || active === null) return;
      try {
        appendItem(active, await api.addKeywordSetItem(active, trimmed));
      } catch (e) {
        get().showToast(`Couldn't add to keyword set: ${errorText(e)}`);
      }
    },

    async addKeywordsToActiveSet(keywords) {
      const active = get().activeKeywordSetId;
      if (active === null) return;
      const present = new Set(
        (get().keywordSets.find((ks) => ks.id === active)?.items ?? []).map((i) => i.keyword.toLowerCase()),
      );
      const fresh: string[] = [];
      for (const raw of keywords) {
        const k = raw.trim();
        const lower = k.toLowerCase();
        if (!k || present.has(lower)) continue;
        present.add(lower);
        fresh.push(k);
      }
      if (fresh.length === 0) {
        get().showToast(`Every keyword on this photo is already in ${quoted(setName(active))}`);
        return;
      }
      let added = 0;
      for (const k of fresh) {
        try {
          appendItem(active, await api.addKeywordSetItem(active, k));
          added++;
        } catch (e) {
          get().showToast(`Couldn't add ${quoted(k)} to keyword set: ${errorText(e)}`);
        }
      }
      if (added > 0) get().showToast(`Added ${added} keyword${plural(added)} to ${quoted(setName(active))}`);
    },

    async removeKeywordSetItem(itemId) {
      try {
        await api.removeKeywordSetItem(itemId);
        set((s) => ({
          keywordSets: s.keywordSets.map((ks) =>
            ks.items.some((i) => i.id === itemId) ? { ...ks, items: ks.items.filter((i) => i.id !== itemId) } : ks,
          ),
        }));
      } catch (e) {
        get().showToast(`Couldn't remove from keyword set: ${errorText(e)}`);
      }
    },

    async reorderActiveSetItems(itemIds) {
      const active = get().activeKeywordSetId;
      if (active === null) return;
      set((s) => ({
        keywordSets: s.keywordSets.map((ks) => {
          if (ks.id !== active) return ks;
          const byId = new Map(ks.items.map((i) => [i.id, i]));
          const items = itemIds.map((id) => byId.get(id)).filter((i): i is KeywordSetItem => i !== undefined);
          return { ...ks, items };
        }),
      }));
      try {
        await api.reorderKeywordSetItems(active, [...itemIds]);
      } catch (e) {
        get().showToast(`Couldn't save the new order: ${errorText(e)}`);
      }
    },
  };
}
