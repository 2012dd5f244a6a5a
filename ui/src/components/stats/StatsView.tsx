import { useMemo } from "react";
import { useAppStore } from "../../store/appStore";
import { selectVisiblePhotos } from "../../lib/visiblePhotos";
import { NoPhotosInScope, ScopeHeader } from "../app/ScopeHeader";
import { cardRows, computeStatistics, type StatCard } from "./statistics";
import "../../styles/views.css";
import "./stats.css";

export function StatsView() {
  const photos = useAppStore(selectVisiblePhotos);
  const stats = useMemo(() => computeStatistics(photos), [photos]);

  if (photos.length === 0) {
    return <NoPhotosInScope className="stats-view" />;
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
      <ScopeHeader view="Stats" count={photos.length} />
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
