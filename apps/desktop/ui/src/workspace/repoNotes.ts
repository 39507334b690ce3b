// What the page keeps for each repository besides its loaded values: the typed message, the
// outcome of the last action, and the actions that run. Kept per path for as long as the page
// lives, so a visit elsewhere neither loses them nor shows them under another repository.
import { createStore, unwrap } from 'solid-js/store';
import type { CommitResult } from '../commands';
import type { PrimaryActionKind } from '../repository/primaryAction';

/** Which control started a commit or remote action. */
export type ActionSource = 'bar' | 'commit' | 'commit-all';

export interface RunningAction {
  kind: PrimaryActionKind;
  source: ActionSource;
  /** The command itself, then the reload that follows its success. */
  phase: 'command' | 'reload';
}

/** A file command that runs; "discard-all" is a discard started from a group's "Discard all". */
export type FileRunKind = 'stage' | 'unstage' | 'discard' | 'discard-all';

export interface RepoNotes {
  message: string;
  error?: string;
  commitResult?: CommitResult;
  summary?: string;
  /** The commit or remote action that runs; at most one per repository. */
  running?: RunningAction;
  /** A stage or unstage that failed, shown in the changes panel until its next action. */
  fileError?: string;
  /** The files whose command runs, by path. */
  fileRuns: Readonly<Record<string, FileRunKind>>;
}

export type NoteEvent =
  | { type: 'typed'; text: string }
  | { type: 'action-started'; run: Omit<RunningAction, 'phase'> }
  | { type: 'committed'; result: CommitResult }
  | { type: 'synced'; summary: string }
  | { type: 'action-failed'; error: string }
  | { type: 'action-ended' }
  | { type: 'files-started'; files: readonly string[]; kind: FileRunKind }
  | { type: 'files-ended'; files: readonly string[]; error?: string };

// Never mutated: every rule returns a new record.
export const emptyNotes: RepoNotes = { message: '', fileRuns: {} };

/** While a commit's own command runs, its message box takes no typing: success empties it. */
export function messageLocked(notes: RepoNotes): boolean {
  const run = notes.running;
  return run !== undefined && run.phase === 'command' && (run.kind === 'commit' || run.kind === 'stage-all');
}

/** Whether a file command may start: none of the files has one running. */
export function filesFree(notes: RepoNotes, files: readonly string[]): boolean {
  return files.every((f) => notes.fileRuns[f] === undefined);
}

function withoutFiles(runs: RepoNotes['fileRuns'], files: readonly string[]) {
  const next = { ...runs };
  for (const f of files) delete next[f];
  return next;
}

/** The rules for one repository's notes. An event that its state does not allow changes nothing. */
export function applyNote(notes: RepoNotes, event: NoteEvent): RepoNotes {
  switch (event.type) {
    case 'typed':
      return messageLocked(notes) ? notes : { ...notes, message: event.text };
    case 'action-started':
      if (notes.running) return notes;
      return {
        ...notes,
        error: undefined,
        commitResult: undefined,
        summary: undefined,
        running: { ...event.run, phase: 'command' },
      };
    case 'committed':
      if (!notes.running) return notes;
      return { ...notes, commitResult: event.result, message: '', running: { ...notes.running, phase: 'reload' } };
    case 'synced':
      if (!notes.running) return notes;
      return { ...notes, summary: event.summary, running: { ...notes.running, phase: 'reload' } };
    case 'action-failed':
      return { ...notes, error: event.error, running: undefined };
    case 'action-ended':
      return { ...notes, running: undefined };
    case 'files-started': {
      if (!filesFree(notes, event.files)) return notes;
      const fileRuns = { ...notes.fileRuns };
      for (const f of event.files) fileRuns[f] = event.kind;
      return { ...notes, fileError: undefined, fileRuns };
    }
    case 'files-ended':
      return {
        ...notes,
        fileRuns: withoutFiles(notes.fileRuns, event.files),
        fileError: event.error ?? notes.fileError,
      };
  }
}

export interface RepoNotesStore {
  /** The notes of one repository path; reactive. */
  of(path: string): RepoNotes;
  /** Applies an event to the notes of one path; the others stay as they are. */
  apply(path: string, event: NoteEvent): void;
}

export function createRepoNotes(): RepoNotesStore {
  const [all, setAll] = createStore<Record<string, RepoNotes>>({});
  return {
    of: (path) => all[path] ?? emptyNotes,
    apply(path, event) {
      const before = unwrap(all[path]) ?? emptyNotes;
      const after = applyNote(before, event);
      if (after !== before) setAll(path, after);
    },
  };
}

/** What a file's button says while its command runs. */
export function fileRunLabel(kind: FileRunKind): string {
  switch (kind) {
    case 'stage':
      return 'Staging…';
    case 'unstage':
      return 'Unstaging…';
    case 'discard':
    case 'discard-all':
      return 'Discarding…';
  }
}
