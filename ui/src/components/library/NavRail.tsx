import type { ReactNode } from "react";
import { useAppStore } from "../../store/appStore";
import type { ViewName } from "../../store/types";

const svg = (children: ReactNode) => (
  <svg viewBox="0 0 20 20" width="20" height="20" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    {children}
  </svg>
);

const ICONS = {
  library: svg(
    <>
      <rect x="3" y="3" width="5.5" height="5.5" rx="1" />
      <rect x="11.5" y="3" width="5.5" height="5.5" rx="1" />
      <rect x="3" y="11.5" width="5.5" height="5.5" rx="1" />
      <rect x="11.5" y="11.5" width="5.5" height="5.5" rx="1" />
    </>,
  ),
  folders: svg(<path d="M2.5 5.5a1 1 0 0 1 1-1h4l1.5 2h7.5a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1h-13a1 1 0 0 1-1-1z" />),
  map: svg(
    <>
      <path d="M10 17.5s5.5-5 5.5-9.5a5.5 5.5 0 0 0-11 0c0 4.5 5.5 9.5 5.5 9.5z" />
      <circle cx="10" cy="8" r="2" />
    </>,
  ),
  compare: svg(<path d="M3 7h12l-3-3M17 13H5l3 3" />),
  stats: svg(<path d="M4.5 16.5v-5M10 16.5v-11M15.5 16.5v-8" />),
  checkup: svg(<path d="M2.5 10h3.5l2-5 4 10 2-5h3.5" />),
  settings: svg(
    <>
      <path d="M4 4v12M10 4v12M16 4v12" />
      <circle cx="4" cy="7" r="1.6" fill="currentColor" />
      <circle cx="10" cy="13" r="1.6" fill="currentColor" />
      <circle cx="16" cy="9" r="1.6" fill="currentColor" />
    </>,
  ),
};

const VIEW_BUTTONS: { view: ViewName; name: string; icon: ReactNode }[] = [
  { view: "map", name: "Map", icon: ICONS.map },
  { view: "compare", name: "Compare", icon: ICONS.compare },
  { view: "stats", name: "Stats", icon: ICONS.stats },
  { view: "checkup", name: "Checkup", icon: ICONS.checkup },
];

function RailButton(props: { name: string; active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={`rail-btn${props.active ? " active" : ""}`}
      title={props.name}
      aria-label={props.name}
      aria-pressed={props.active}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export function NavRail() {
  const view = useAppStore((s) => s.view);
  const panelShown = useAppStore((s) => !s.folderPanelCollapsed);
  const setView = useAppStore((s) => s.setView);
  const openSettings = useAppStore((s) => s.openSettings);
  const toggleFolderPanel = useAppStore((s) => s.toggleFolderPanel);
  return (
    <nav className="nav-rail" aria-label="Navigation">
      <RailButton name="Library" active={view === "library"} onClick={() => setView("library")}>
        {ICONS.library}
      </RailButton>
      <RailButton name="Folders" active={panelShown} onClick={toggleFolderPanel}>
        {ICONS.folders}
      </RailButton>
      {VIEW_BUTTONS.map((b) => (
        <RailButton key={b.view} name={b.name} active={view === b.view} onClick={() => setView(b.view)}>
          {b.icon}
        </RailButton>
      ))}
      <div className="rail-spacer" />
      <RailButton name="Settings" active={false} onClick={openSettings}>
        {ICONS.settings}
      </RailButton>
    </nav>
  );
}
