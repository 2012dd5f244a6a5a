import { useState } from "react";
import type { EditableFieldName, Photo } from "../../api/types";
import { useAppStore, appStore } from "../../store/appStore";
import type { AppStore } from "../../store/types";
import { displayFieldValue } from "../../lib/fieldValues";
import { NO_VALUE, formatDateText } from "../../lib/formatters";
import { useThumbnail } from "../library/thumbnailCache";
import { KeywordsSection } from "../keywords/KeywordsSection";
import { DateFieldRow } from "./DateFieldRow";
import { FieldRow, Section } from "./FieldRow";
import { GroupDragHandle } from "./GroupDragHandle";
import { MakerNotesPanel } from "./MakerNotesPanel";
import { MiniMap } from "./MiniMap";
import { ColorLabelPicker, RatingStars } from "./RatingLabel";
import { useAutoGeocode } from "./useAutoGeocode";
import "./inspector.css";

// The open photo, looked up once per change of the photo list or the open id rather than once
// per subscriber and store change.
let lastPhotos: Photo[] | null = null;
let lastId: number | null = null;
let lastPhoto: Photo | null = null;
export function selectOpenPhoto(s: Pick<AppStore, "photos" | "openPhotoId">): Photo | null {
  if (s.photos !== lastPhotos || s.openPhotoId !== lastId) {
    lastPhotos = s.photos;
    lastId = s.openPhotoId;
    lastPhoto = s.openPhotoId === null ? null : (s.photos.find((p) => p.id === s.openPhotoId) ?? null);
  }
  return lastPhoto;
}

export const cameraText = (p: Photo) => [p.make, p.model].filter(Boolean).join(" ") || NO_VALUE;

export function placeText(p: Photo, lookingUp: boolean): string {
  if (p.gpsLat === null || p.gpsLon === null) return "No GPS data";
  if (lookingUp) return "Looking up place…";
  if (p.place === null) return "Not geocoded yet";
  if (p.place === "") return "No place found for these coordinates";
  return p.place;
}

const hasPosition = (p: Photo) => p.gpsLat !== null && p.gpsLon !== null;

export function InspectorPanel() {
  const photo = useAppStore(selectOpenPhoto);
  return (
    <aside className={`detail-panel${photo ? "" : " closed"}`} aria-label="Inspector" aria-hidden={!photo}>
      {photo && <InspectorBody photo={photo} />}
    </aside>
  );
}

function InspectorBody({ photo }: { photo: Photo }) {
  const view = useAppStore((s) => s.view);
  const saving = useAppStore((s) => s.saving);
  const hasDefaults = useAppStore((s) => !!(s.defaultMetadata.copyright || s.defaultMetadata.artist));
  const { url: thumb } = useThumbnail(photo.id);
  const { loading: lookingUp } = useAutoGeocode(photo);

  // open when the photo has a position, set back to that rule for every other photo opened
  const [gps, setGps] = useState({ id: photo.id, open: hasPosition(photo) });
  const gpsOpen = gps.id === photo.id ? gps.open : hasPosition(photo);
  if (gps.id !== photo.id) setGps({ id: photo.id, open: hasPosition(photo) });

  const s = appStore.getState;
  const commit = (field: EditableFieldName) => (text: string) => s().editField(photo.id, field, text);
  const row = (label: string, field: EditableFieldName, wide = false) => (
    <FieldRow
      label={label}
      text={displayFieldValue(photo, field)}
      photo={photo}
      field={field}
      onCommit={commit(field)}
      wide={wide}
    />
  );

  const moveTo = (lat: number, lon: number) => {
    // sent back to back; each reply replaces the photo as it arrives
    void s().editField(photo.id, "gpsLat", String(lat));
    void s().editField(photo.id, "gpsLon", String(lon));
  };

  const askDiscard = () =>
    s().openConfirmDialog({
      title: "Discard unsaved changes?",
      message:
        "This photo's pending edits will be thrown away and replaced with what's already on disk (the last save, or the original file if it was never saved). This can't be undone.",
      confirmLabel: "Discard changes",
      danger: true,
      onConfirm: () => appStore.getState().discardPhoto(photo.id),
    });

  return (
    <div className="inspector">
      {(view === "map" || view === "checkup") && thumb && (
        <img
          className="inspector-thumb"
          src={thumb}
          alt=""
          title="Open the full, uncropped photo"
          onClick={() => s().openLightbox()}
        />
      )}
      <div className="inspector-title-row">
        <span className="inspector-filename">{photo.filename}</span>
        {photo.dirty && (
          <span className="unsaved-badge" title="Unsaved edits">
            <span className="dirty-dot" />
            Unsaved
          </span>
        )}
        <button type="button" className="inspector-close" title="Close" onClick={() => s().closeDetail()}>
          ✕
        </button>
      </div>
      <div className="inspector-subtitle">
        <span>
          {photo.make || "Unknown camera"} · {formatDateText(photo.dateTaken)}
        </span>
        {thumb && (
          <button type="button" className="btn-link" title="Open the full, uncropped photo" onClick={() => s().openLightbox()}>
            ⤢ View full image
          </button>
        )}
      </div>
      {photo.dirty && (
        <div className="inspector-save-row">
          <button type="button" className="btn btn-save" disabled={saving} onClick={() => void s().savePhotos([photo.id])}>
            {saving ? "Saving…" : "Save changes"}
          </button>
          <button type="button" className="btn" disabled={saving} onClick={askDiscard}>
            Discard
          </button>
        </div>
      )}
      <p className="inspector-hint">⠿ Drag any value onto a photo to copy just that field</p>

      <Section title="DATE & TIME" handle={<GroupDragHandle group="Date & Time" photo={photo} />}>
        <DateFieldRow label="Date taken" photo={photo} onCommit={commit("dateTaken")} />
      </Section>
      <Section title="CAMERA & LENS" handle={<GroupDragHandle group="Camera & Lens" photo={photo} />}>
        <FieldRow label="Camera" text={cameraText(photo)} photo={photo} draggable={false} />
        {row("Lens", "lens")}
        {row("Focal length", "focalLength")}
      </Section>
      <Section title="EXPOSURE" handle={<GroupDragHandle group="Exposure" photo={photo} />}>
        {row("Aperture", "aperture")}
        {row("Shutter", "shutterSpeed")}
        {row("ISO", "iso")}
      </Section>
      <Section
        className="gps-section"
        title={
          <button type="button" className="section-toggle" onClick={() => setGps({ id: photo.id, open: !gpsOpen })}>
            <span className="section-chevron">{gpsOpen ? "▾" : "▸"}</span> GPS & LOCATION
          </button>
        }
        handle={<GroupDragHandle group="GPS & Location" photo={photo} />}
      >
        {gpsOpen && (
          <>
            {hasPosition(photo) ? (
              <MiniMap lat={photo.gpsLat!} lon={photo.gpsLon!} onChange={moveTo} />
            ) : (
              <div className="no-geo">No Geolocation data</div>
            )}
            {row("Latitude", "gpsLat")}
            {row("Longitude", "gpsLon")}
            <FieldRow label="Place" text={placeText(photo, lookingUp)} photo={photo} draggable={false} />
          </>
        )}
      </Section>
      <Section title="TITLE & CAPTION" handle={<GroupDragHandle group="Title & Caption" photo={photo} />}>
        {row("Title", "title")}
        {row("Caption", "caption", true)}
      </Section>
      <Section title="RATING & LABEL" handle={<GroupDragHandle group="Rating & Label" photo={photo} />}>
        <RatingStars photo={photo} onCommit={commit("rating")} />
        <ColorLabelPicker photo={photo} onCommit={commit("colorLabel")} />
      </Section>
      <Section title="COPYRIGHT & IPTC" handle={<GroupDragHandle group="Copyright" photo={photo} />}>
        {hasDefaults && (
          <button type="button" className="btn use-defaults" onClick={() => void s().applyDefaultMetadataToPhoto(photo.id)}>
            Use my copyright & artist
          </button>
        )}
        {row("Copyright", "copyright")}
        {row("Artist / Creator", "artist")}
      </Section>
      <KeywordsSection photo={photo} />
      <MakerNotesPanel photo={photo} />
    </div>
  );
}
