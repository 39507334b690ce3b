import { createRoot } from 'solid-js';
import { describe, expect, it } from 'vitest';
import { applyNote, createRepoNotes, emptyNotes, filesFree, messageLocked, type NoteEvent, type RepoNotes } from './repoNotes';

const result = { oid: '0123456789abcdef', summary: 'fix' };
const commitRun = { type: 'action-started', run: { kind: 'commit', source: 'commit' } } as const;
const pushRun = { type: 'action-started', run: { kind: 'push', source: 'bar' } } as const;

/** Events, each for one repository path, applied in order to one store. */
type Step = [path: string, event: NoteEvent];

/** The part of a repository's notes that shows on screen. */
function shown(notes: RepoNotes) {
  return {
    message: notes.message,
    error: notes.error ?? null,
    result: notes.commitResult?.summary ?? null,
    summary: notes.summary ?? null,
    running: notes.running ? `${notes.running.kind}/${notes.running.phase}` : null,
    fileError: notes.fileError ?? null,
    fileRuns: notes.fileRuns,
  };
}
const blank = shown(emptyNotes);

describe('per-repository notes', () => {
  it.each<{ name: string; steps: Step[]; a: Partial<ReturnType<typeof shown>>; b?: Partial<ReturnType<typeof shown>> }>([
    {
      name: 'a message typed in A stays with A',
      steps: [['A', { type: 'typed', text: 'for A' }]],
      a: { message: 'for A' },
    },
    {
      name: 'each repository keeps its own message',
      steps: [
        ['A', { type: 'typed', text: 'for A' }],
        ['B', { type: 'typed', text: 'for B' }],
      ],
      a: { message: 'for A' },
      b: { message: 'for B' },
    },
    {
      name: "a failure lands in its own repository, whichever is shown, and keeps that repository's message",
      steps: [
        ['A', { type: 'typed', text: 'msg' }],
        ['A', commitRun],
        ['B', { type: 'typed', text: 'typed in B meanwhile' }],
        ['A', { type: 'action-failed', error: 'no staged changes to commit' }],
      ],
      a: { message: 'msg', error: 'no staged changes to commit' },
      b: { message: 'typed in B meanwhile' },
    },
    {
      name: "a commit's success empties its own message only",
      steps: [
        ['A', { type: 'typed', text: 'msg' }],
        ['B', { type: 'typed', text: 'other' }],
        ['A', commitRun],
        ['A', { type: 'committed', result }],
        ['A', { type: 'action-ended' }],
      ],
      a: { result: 'fix' },
      b: { message: 'other' },
    },
    {
      name: 'typing is refused while the commit command runs, so its success empties nothing new',
      steps: [
        ['A', { type: 'typed', text: 'msg' }],
        ['A', commitRun],
        ['A', { type: 'typed', text: 'msg and more' }],
      ],
      a: { message: 'msg', running: 'commit/command' },
    },
    {
      name: 'typing is taken again once the commit has its reply',
      steps: [
        ['A', commitRun],
        ['A', { type: 'committed', result }],
        ['A', { type: 'typed', text: 'next' }],
      ],
      a: { message: 'next', result: 'fix', running: 'commit/reload' },
    },
    {
      name: 'a push does not lock the message box',
      steps: [
        ['A', pushRun],
        ['A', { type: 'typed', text: 'while pushing' }],
      ],
      a: { message: 'while pushing', running: 'push/command' },
    },
    {
      name: 'a new action clears the last outcome of its repository only',
      steps: [
        ['A', pushRun],
        ['A', { type: 'action-failed', error: 'fatal: x' }],
        ['B', pushRun],
        ['B', { type: 'synced', summary: 'Pushed main' }],
        ['B', { type: 'action-ended' }],
        ['A', commitRun],
      ],
      a: { running: 'commit/command' },
      b: { summary: 'Pushed main' },
    },
    {
      name: 'a second action while one runs changes nothing',
      steps: [
        ['A', pushRun],
        ['A', commitRun],
      ],
      a: { running: 'push/command' },
    },
    {
      name: 'an outcome without a running action is not taken',
      steps: [['A', { type: 'committed', result }]],
      a: {},
    },
    {
      name: 'a stage failure stays with its repository until its next file action',
      steps: [
        ['A', { type: 'files-started', files: ['a.txt'], kind: 'stage' }],
        ['A', { type: 'files-ended', files: ['a.txt'], error: 'index is locked' }],
        ['B', { type: 'files-started', files: ['b.txt'], kind: 'stage' }],
      ],
      a: { fileError: 'index is locked' },
      b: { fileRuns: { 'b.txt': 'stage' } },
    },
    {
      name: 'a file action clears the stage failure',
      steps: [
        ['A', { type: 'files-ended', files: ['a.txt'], error: 'index is locked' }],
        ['A', { type: 'files-started', files: ['c.txt'], kind: 'unstage' }],
      ],
      a: { fileRuns: { 'c.txt': 'unstage' } },
    },
    {
      name: 'a file with a command running takes no second one',
      steps: [
        ['A', { type: 'files-started', files: ['a.txt'], kind: 'stage' }],
        ['A', { type: 'files-started', files: ['a.txt', 'b.txt'], kind: 'discard-all' }],
      ],
      a: { fileRuns: { 'a.txt': 'stage' } },
    },
    {
      name: 'commands on different files run side by side, and each ends on its own',
      steps: [
        ['A', { type: 'files-started', files: ['a.txt'], kind: 'stage' }],
        ['A', { type: 'files-started', files: ['b.txt', 'c.txt'], kind: 'discard-all' }],
        ['A', { type: 'files-ended', files: ['a.txt'] }],
      ],
      a: { fileRuns: { 'b.txt': 'discard-all', 'c.txt': 'discard-all' } },
    },
  ])('$name', ({ steps, a, b }) => {
    createRoot((dispose) => {
      const store = createRepoNotes();
      for (const [path, event] of steps) store.apply(path, event);
      expect(shown(store.of('A'))).toEqual({ ...blank, ...a });
      expect(shown(store.of('B'))).toEqual({ ...blank, ...b });
      dispose();
    });
  });

  it.each([
    { name: 'nothing runs', notes: emptyNotes, locked: false },
    { name: 'a commit command', notes: applyNote(emptyNotes, commitRun), locked: true },
    {
      name: 'a stage-all command',
      notes: applyNote(emptyNotes, { type: 'action-started', run: { kind: 'stage-all', source: 'bar' } }),
      locked: true,
    },
    { name: "a commit's reload", notes: applyNote(applyNote(emptyNotes, commitRun), { type: 'committed', result }), locked: false },
    { name: 'a sync', notes: applyNote(emptyNotes, pushRun), locked: false },
  ])('the message box is locked: $name → $locked', ({ notes, locked }) => {
    expect(messageLocked(notes)).toBe(locked);
  });

  it('filesFree asks about every file of a command', () => {
    const notes = applyNote(emptyNotes, { type: 'files-started', files: ['a.txt'], kind: 'stage' });
    expect(filesFree(notes, ['b.txt'])).toBe(true);
    expect(filesFree(notes, ['b.txt', 'a.txt'])).toBe(false);
  });
});
