import type { JSX } from 'solid-js';
import type { RepoRef } from '../commands';
import './entry-header.css';

/** The shown entry's name and path, read whole: both wrap rather than run out of the view. */
export function EntryHeader(props: { entry: RepoRef }): JSX.Element {
  return (
    <header class="repo-view__header">
      <h1>{props.entry.display_name}</h1>
      <code class="repo-view__path">{props.entry.path}</code>
    </header>
  );
}
