import type { Photo } from "../api/types";

// A catalog photo with every optional value empty; tests fill in what they look at.
export function photo(id: number, over: Partial<Photo> = {}): Photo {
  return {
    id,
    folderId: 1,
    path: `/photos/IMG_${id}.jpg`,
    filename: `IMG_${id}.jpg`,
    extension: "jpg",
    make: null,
    model: null,
    lens: null,
    dateTaken: null,
    gpsLat: null,
    gpsLon: null,
    aperture: null,
    shutterSpeed: null,
    iso: null,
    focalLength: null,
    width: null,
    height: null,
    orientation: 1,
    copyright: null,
    artist: null,
    keywords: [],
    dirty: false,
    fileSize: null,
    place: null,
    hasSerialNumbers: false,
    title: null,
    caption: null,
    rating: null,
    colorLabel: null,
    ...over,
  };
}
