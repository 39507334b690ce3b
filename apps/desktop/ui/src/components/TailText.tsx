import type { JSX } from 'solid-js';
import './tail-text.css';

export interface TailTextProps {
  text: string;
  class?: string;
  /** False when an enclosing element holds the title. */
  titled?: boolean;
}

/**
 * A name on one line that, when it does not fit, is cut at its start, so that its end (what
 * tells two similar names apart) stays visible; the whole text is in the title.
 */
export function TailText(props: TailTextProps): JSX.Element {
  return (
    <span
      class={props.class ? `tail-text ${props.class}` : 'tail-text'}
      title={props.titled === false ? undefined : props.text}
    >
      {props.text}
    </span>
  );
}
