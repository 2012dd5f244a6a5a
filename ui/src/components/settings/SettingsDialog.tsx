import { useEffect, useState } from "react";
import type { WriteMode } from "../../api/types";
import { appStore, useAppStore } from "../../store/appStore";
import { plural, unsavedEditsLost } from "../../store/actions/shared";
import { DialogBox } from "../app/Dialog";
import "./settings.css";

export const SETTINGS_TABS = [
  { id: "metadata", label: "Metadata" },
  { id: "applications", label: "Applications" },
  { id: "library", label: "Library" },
] as const;
type TabId = (typeof SETTINGS_TABS)[number]["id"];

export function SettingsDialog() {
  const open = useAppStore((s) => s.settingsOpen);
  // mounted for the life of the window, so the tab and the inline confirmation outlive closing
  const [tab, setTab] = useState<TabId>("metadata");
  const [confirmingClear, setConfirmingClear] = useState(false);
  if (!open) return null;
  return (
    <DialogBox titleId="settings-title" className="settings-box" title="Settings">
      <div className="settings-tabs" role="tablist">
        {SETTINGS_TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            className={`settings-tab${tab === t.id ? " active" : ""}`}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="settings-content">
        {tab === "metadata" && <MetadataTab />}
        {tab === "applications" && <ApplicationsTab />}
        {tab === "library" && <LibraryTab confirming={confirmingClear} setConfirming={setConfirmingClear} />}
      </div>
      <div className="modal-actions">
        <button
          type="button"
          className="btn refbtn-cancel"
          onClick={() => {
            setConfirmingClear(false);
            appStore.getState().closeSettings();
          }}
        >
          Close
        </button>
      </div>
    </DialogBox>
  );
}

const WRITE_MODES: { mode: WriteMode; label: string; hint: string }[] = [
  {
    mode: "sidecar",
    label: "XMP sidecar files (default)",
    hint: "Originals are never touched. Safest for RAW files, but leaves a .xmp file next to each photo.",
  },
  {
    mode: "direct",
    label: "Write directly into the original file",
    hint: "No sidecar files. Only the metadata segment is rewritten — image data is never touched — but some camera-vendor software can be picky about a RAW file that's been edited by other tools.",
  },
];

function MetadataTab() {
  const writeMode = useAppStore((s) => s.writeMode);
  const defaults = useAppStore((s) => s.defaultMetadata);
  const [copyright, setCopyright] = useState(defaults.copyright ?? "");
  const [artist, setArtist] = useState(defaults.artist ?? "");
  useEffect(() => {
    setCopyright(defaults.copyright ?? "");
    setArtist(defaults.artist ?? "");
  }, [defaults]);

  const saveDefaults = () =>
    void appStore.getState().setDefaultMetadata(copyright === "" ? null : copyright, artist === "" ? null : artist);

  return (
    <>
      <h3 className="settings-heading">Metadata writing</h3>
      <p className="settings-text">Where edits land once you save. Applies to every photo — this isn't set per-photo.</p>
      {WRITE_MODES.map((m) => (
        <label key={m.mode} className="settings-radio">
          <input
            type="radio"
            name="write-mode"
            value={m.mode}
            checked={writeMode === m.mode}
            onChange={() => void appStore.getState().setWriteMode(m.mode)}
          />
          <span>
            <span className="settings-radio-label">{m.label}</span>
            <span className="settings-hint">{m.hint}</span>
          </span>
        </label>
      ))}
      <h3 className="settings-heading">Default copyright & artist</h3>
      <p className="settings-text">
        Set once here, then stamp both onto any open photo with one click in its detail panel — instead of retyping them each time.
      </p>
      <TextSetting label="Copyright" placeholder="© 2026 Your Name" value={copyright} onChange={setCopyright} onBlur={saveDefaults} />
      <TextSetting label="Artist / Creator" placeholder="Your Name" value={artist} onChange={setArtist} onBlur={saveDefaults} />
    </>
  );
}

function TextSetting(props: {
  label: string;
  placeholder: string;
  value: string;
  onChange: (text: string) => void;
  onBlur: () => void;
}) {
  return (
    <label className="settings-field">
      <span>{props.label}</span>
      <input
        className="input"
        placeholder={props.placeholder}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        onBlur={props.onBlur}
      />
    </label>
  );
}

function ApplicationsTab() {
  const apps = useAppStore((s) => s.openWithApps);
  return (
    <>
      <h3 className="settings-heading">Applications</h3>
      <p className="settings-text">
        Quick-access apps offered in a photo's right-click "Open With…" menu. Apps you pick there are remembered here
        automatically (most recently used first, up to 8) — add one ahead of time below, or remove one you don't want offered
        anymore.
      </p>
      <ul className="settings-apps">
        {apps.map((a) => (
          <li key={a.path} className="settings-app">
            <span>{a.name}</span>
            <button
              type="button"
              className="btn"
              title={`Remove ${a.name} from this list`}
              onClick={() => void appStore.getState().removeOpenWithApp(a.path)}
            >
              ✕ Remove
            </button>
          </li>
        ))}
      </ul>
      <button type="button" className="btn" onClick={() => void appStore.getState().addOpenWithApp()}>
        + Add application…
      </button>
    </>
  );
}

function LibraryTab({ confirming, setConfirming }: { confirming: boolean; setConfirming: (on: boolean) => void }) {
  const count = useAppStore((s) => s.photos.length);
  const dirty = useAppStore((s) => (confirming ? s.photos.filter((p) => p.dirty).length : 0));
  const clearing = useAppStore((s) => s.clearingLibrary);
  return (
    <>
      <h3 className="settings-heading">Library</h3>
      <p className="settings-text">
        {`${count} photo${plural(count)} currently indexed. Clearing the library removes it from this app's index only — original files and any XMP sidecars already written to disk are never touched. Re-import a folder any time to pick everything back up, including your prior edits.`}
      </p>
      {confirming ? (
        <div className="settings-clear-confirm">
          <p className="settings-text">{`Remove all ${count} photos and folders from the catalog index?${unsavedEditsLost(dirty)}`}</p>
          <div className="modal-actions">
            <button type="button" className="btn" disabled={clearing} onClick={() => setConfirming(false)}>
              Cancel
            </button>
            <button
              type="button"
              className="btn btn-danger"
              disabled={clearing}
              onClick={() => void appStore.getState().clearLibrary()}
            >
              {clearing ? "Clearing…" : "Yes, clear library"}
            </button>
          </div>
        </div>
      ) : (
        <button type="button" className="btn settings-clear" disabled={count === 0} onClick={() => setConfirming(true)}>
          Clear library…
        </button>
      )}
    </>
  );
}
