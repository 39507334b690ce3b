import type { JSX } from 'solid-js';
import { splitPath } from './filePath';
import './file-path.css';

/** A path on one line: when it does not fit, the folders are cut first and the name stays. */
export function FilePath(props: { path: string }): JSX.Element {
  const parts = () => splitPath(props.path);
  return (
    <code class="file-path" title={props.path}>
      <span class="file-path__dir">{parts().dir}</span>
      <span class="file-path__name">{parts().name}</span>
    </code>
  );
}
