import type { SaveFailure } from "../api/types";

// The suffix of the save toasts; only the first failure is named.
export function failureSummary(failures: readonly SaveFailure[]): string {
  if (failures.length === 0) return "";
  const [first] = failures;
  if (failures.length === 1) return ` · 1 failed — ${first.filename}: ${first.error}`;
  return ` · ${failures.length} failed — ${first.filename}: ${first.error} (+${failures.length - 1} more)`;
}
