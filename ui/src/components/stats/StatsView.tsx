import { useMemo } from "react";
import { useAppStore } from "../../store/appStore";
import { selectVisiblePhotos } from "../../lib/visiblePhotos";
import { scopeName } from "../../lib/scopeName";
import { cardRows, computeStatistics, type StatCard } from "./statistics";
import "../../styles/views.css";
import "./stats.css";

export function StatsView() {
  const photos = useAppStore(selectVisiblePhotos);
  const folders = useAppStore((s) => s.folders);
  const selectedFolderIds = useAppStore((s) => s.selectedFolderIds);
  const stats = useMemo(() => computeStatistics(photos), [photos]);

  if (photos.length === 0) {
    return (
      <section className="main-view stats-view">
        <p className="view-empty">No photos match the current folder or filters.</p>
      </section>
    );
  }

  const figures: [string, string | number][] = [
    ["Photos", stats.photoCount],
    ["Total size", stats.totalSize],
    ["Average size", stats.averageSize],
    ["Cameras", stats.cameraCount],
    ["Lenses", stats.lensCount],
  ];

  return (
    <section className="main-view stats-view">
      <header className="view-header">
        <h1 className="view-title">Stats — {scopeName(folders, selectedFolderIds)}</h1>
        <span className="view-count mono">{photos.length} photos</span>
      </header>
      <div className="stats-figures">
        {figures.map(([caption, value]) => (
          <div key={caption} className="stats-figure">
            <div className="stats-figure-value mono">{value}</div>
            <div className="stats-figure-caption">{caption}</div>
          </div>
        ))}
      </div>
      <div className="stats-cards">
        {stats.cards.map((c) => (
          <BarCard key={c.title} card={c} />
        ))}
      </div>
    </section>
  );
}

export function BarCard({ card }: { card: StatCard }) {
  const { shown, more } = cardRows(card);
  return (
    <div className="bar-card">
      <div className="bar-card-title">{card.title}</div>
      {shown.length === 0 ? (
        <div className="bar-card-empty">No data</div>
      ) : (
        <>
          {shown.map((b) => (
            <div key={b.label} className="bar-row">
              <span className="bar-label" title={b.label}>
                {b.label}
              </span>
              <span className="bar-track">
                <span className="bar-fill" style={{ width: `${b.fraction * 100}%` }} />
              </span>
              <span className="bar-count mono">{b.count}</span>
            </div>
          ))}
          {more > 0 && <div className="bar-more">+{more} more</div>}
        </>
      )}
    </div>
  );
}
