import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// The map library's sheets come first; ours follow and may override them.
import "leaflet/dist/leaflet.css";
import "leaflet.markercluster/dist/MarkerCluster.Default.css";
import "./styles/theme.css";
import "./styles/app.css";
import "./styles/library.css";
import { WEB_FONTS_URL } from "./config";
import { applyWebFontsUrl } from "./styles/webFonts";
import { App } from "./App";

applyWebFontsUrl(document, WEB_FONTS_URL);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
