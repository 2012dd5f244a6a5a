import { useState } from "react";

// A thumbnail that fades in once it has loaded; a new address starts hidden again.
export function FadeInImage({ url }: { url: string }) {
  const [loaded, setLoaded] = useState<string | null>(null);
  return (
    <img
      src={url}
      alt=""
      draggable={false}
      className={loaded === url ? "loaded" : undefined}
      onLoad={() => setLoaded(url)}
    />
  );
}
