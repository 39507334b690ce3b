// A repository-relative path split so that a cut keeps the file name.

export interface PathParts {
  /** Everything up to and including the last separator before the name; may be empty. */
  dir: string;
  /** The last component; an untracked folder keeps its trailing "/". */
  name: string;
}

export function splitPath(path: string): PathParts {
  const end = path.endsWith('/') ? path.length - 1 : path.length;
  const cut = path.lastIndexOf('/', end - 1) + 1;
  return { dir: path.slice(0, cut), name: path.slice(cut) };
}
