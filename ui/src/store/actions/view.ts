import * as api from "../../api/client";
import { validateLibrarySort } from "../../lib/photoSort";
import { INITIAL_FILTERS, THUMBNAIL_MAX, THUMBNAIL_MIN } from "../initialState";
import type { AppActions } from "../types";
import { type Get, type SetFn, toggled } from "./shared";

type View = Pick<
  AppActions,
  | "toggleSelect"
  | "selectAll"
  | "clearSelection"
  | "togglePin"
  | "openDetail"
  | "stepToPhoto"
  | "closeDetail"
  | "toggleAfShown"
  | "openLightbox"
  | "closeLightbox"
  | "openLightboxFor"
  | "setView"
  | "toggleShowOnlyDiff"
  | "openCmdk"
  | "closeCmdk"
  | "setThumbnailSize"
  | "toggleFolderPanel"
  | "setFilter"
  | "clearFilters"
  | "toggleFolderExpanded"
  | "selectFolder"
  | "setIncludeSubfolders"
  | "setSort"
  | "loadLibrarySort"
>;

export function viewActions(_get: Get, set: SetFn): View {
  return {
    toggleSelect: (id) => set((s) => ({ selectedIds: toggled(s.selectedIds, id) })),
    selectAll: (ids) => set({ selectedIds: new Set(ids) }),
    clearSelection: () => set({ selectedIds: new Set(), openPhotoId: null, lightboxOpen: false }),
    togglePin: (id) => set((s) => ({ pinnedIds: toggled(s.pinnedIds, id) })),
    openDetail: (id) => set({ openPhotoId: id, lightboxOpen: false }),
    stepToPhoto: (id) => set({ openPhotoId: id }),
    closeDetail: () => set({ openPhotoId: null, lightboxOpen: false }),
    toggleAfShown: () => set((s) => (s.afShown ? { afShown: false } : { afShown: true, lightboxOpen: true })),
    openLightbox: () => set({ lightboxOpen: true }),
    closeLightbox: () => set({ lightboxOpen: false }),
    openLightboxFor: (id) => set({ openPhotoId: id, lightboxOpen: true }),
    setView: (view) => set({ view, openPhotoId: null, lightboxOpen: false }),
    toggleShowOnlyDiff: () => set((s) => ({ showOnlyDiff: !s.showOnlyDiff })),
    openCmdk: () => set({ cmdkOpen: true }),
    closeCmdk: () => set({ cmdkOpen: false }),
    setThumbnailSize: (px) => {
      if (Number.isNaN(px)) return;
      set({ thumbnailSize: Math.min(THUMBNAIL_MAX, Math.max(THUMBNAIL_MIN, px)) });
    },
    toggleFolderPanel: () => set((s) => ({ folderPanelCollapsed: !s.folderPanelCollapsed })),

    setFilter: (key, value) => set((s) => ({ filters: { ...s.filters, [key]: value } })),
    clearFilters: () => set({ filters: { ...INITIAL_FILTERS } }),
    toggleFolderExpanded: (id) => set((s) => ({ expandedFolderIds: toggled(s.expandedFolderIds, id) })),
    selectFolder: (id, additive = false) =>
      set((s) => ({
        selectedFolderIds: id === null ? new Set() : additive ? toggled(s.selectedFolderIds, id) : new Set([id]),
      })),
    setIncludeSubfolders: (on) => set({ includeSubfolders: on }),
    setSort: (sort) => {
      set({ sort: { key: sort.key, direction: sort.direction } });
      api.setLibrarySort(sort.key, sort.direction).catch(() => {});
    },
    async loadLibrarySort() {
      try {
        const stored = await api.getLibrarySort();
        if (stored === null || stored === undefined) return;
        set({ sort: validateLibrarySort(stored) });
      } catch {
        // keeps the current sort
      }
    },
  };
}
