import type { JSX } from 'solid-js';
import './status-card.css';

export interface StatusCardProps {
  label: string;
  value: string;
  tone?: 'warn' | 'ok';
  mono?: boolean;
}

/** A labelled value; the repository and group views show a grid of these. */
export function StatusCard(props: StatusCardProps): JSX.Element {
  return (
    <div class="card" classList={{ 'card--warn': props.tone === 'warn', 'card--ok': props.tone === 'ok' }}>
      <div class="card__label">{props.label}</div>
      <div class="card__value" classList={{ 'card__value--mono': props.mono === true }}>
        {props.value}
      </div>
    </div>
  );
}
