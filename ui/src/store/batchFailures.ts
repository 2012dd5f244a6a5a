// The photos a batch could not do, as the failure list shows them: a file name and a reason of
// one line each.

export interface BatchFailure {
  filename: string;
  reason: string;
}

export interface FailureList {
  title: string;
  items: BatchFailure[];
}

// The folders of absolute paths inside a message; the file name stays. Folder names may hold
// spaces, so a folder runs to the next "/".
const FOLDERS = /(^|[\s"'(=])\/(?:[^"'/\n]+\/)+/g;

// The first line that says something, without the folders of any path in it.
export function oneLineReason(text: string | null | undefined): string {
  const line = (text ?? "")
    .split(/\r?\n/)
    .map((l) => l.trim())
    .find((l) => l !== "");
  if (line === undefined) return "no reason given";
  return line.replace(FOLDERS, "$1");
}

export function failureList(title: string, items: readonly { filename: string; reason: string | null }[]): FailureList | null {
  if (items.length === 0) return null;
  return { title, items: items.map((i) => ({ filename: i.filename, reason: oneLineReason(i.reason) })) };
}
