// Texts of the discard confirmation and of a discard that failed for some files.
import type { DiscardResult, FileChange } from '../commands';

/** How many paths a "Discard all" confirmation lists before summing up the rest. */
export const DISCARD_LISTED_PATHS = 6;

export function discardAllTitle(count: number, group: string): string {
  return count === 1 ? `Discard 1 ${group} file?` : `Discard ${count} ${group} files?`;
}

export function discardAllListing(paths: readonly string[]): { shown: string[]; more: string | null } {
  const rest = paths.length - DISCARD_LISTED_PATHS;
  return {
    shown: paths.slice(0, DISCARD_LISTED_PATHS),
    more: rest > 0 ? `… and ${rest} more` : null,
  };
}

/** An untracked folder, listed as one entry: discarding it deletes everything untracked below it. */
export function isUntrackedFolder(file: Pick<FileChange, 'path' | 'status'>): boolean {
  return file.status === 'untracked' && file.path.endsWith('/');
}

/** The warning a discard confirmation adds for the untracked folders among its files, or null. */
export function folderWarning(files: readonly Pick<FileChange, 'path' | 'status'>[], single: boolean): string | null {
  const folders = files.filter(isUntrackedFolder);
  if (folders.length === 0) return null;
  if (single) return 'All untracked files in this folder will be deleted.';
  if (folders.length === 1) return `All untracked files in the folder ${folders[0].path} will be deleted.`;
  return `All untracked files in these ${folders.length} folders will be deleted.`;
}

export const DISCARD_ONE_TITLE = 'Discard changes?';
export const DISCARD_ONE_LABEL = 'Discard changes';
export const DISCARD_ALL_LABEL = 'Discard all';
export const DISCARD_BUSY_LABEL = 'Discarding…';

export function formatDiscardFailure(result: DiscardResult): string {
  const failed = result.failed.length;
  const total = failed + result.discarded.length;
  const lines = [`Failed to discard ${failed} of ${total} files:`];
  for (const [path, message] of result.failed) lines.push(`${path}: ${message}`);
  return lines.join('\n');
}
