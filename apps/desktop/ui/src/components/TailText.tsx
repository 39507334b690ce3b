import { createEffect, on, onCleanup, type JSX } from 'solid-js';
import { tailIndent } from './tailIndent';
import './tail-text.css';

export interface TailTextProps {
  text: string;
  class?: string;
  /** False when an enclosing element holds the title. */
  titled?: boolean;
}

let sizes: ResizeObserver | undefined;
const placeAll = (entries: ResizeObserverEntry[]) => entries.forEach((e) => place(e.target as HTMLElement));

let context: CanvasRenderingContext2D | null | undefined;
function place(el: HTMLElement) {
  context ??= document.createElement('canvas').getContext?.('2d') ?? null;
  if (!context || !el.isConnected || el.clientWidth === 0) return;
  const s = getComputedStyle(el);
  context.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
  const ctx = context;
  const indent = tailIndent(el.textContent ?? '', el.clientWidth, (t) => ctx.measureText(t).width);
  el.style.textIndent = indent > 0 ? `${indent}px` : '';
}

/**
 * A name on one line that, when it does not fit, is cut at its start, so that its end (what
 * tells two similar names apart) stays visible; the whole text is in the title. The box cuts
 * whole glyphs and puts its ellipsis before them, leaving the room of the cut glyph at the
 * row's edge: the text is moved by that room, so that the ellipsis starts where other names do.
 */
export function TailText(props: TailTextProps): JSX.Element {
  let el: HTMLSpanElement | undefined;
  // Resizes cover the box and the font size; a new text is measured once it is in place.
  createEffect(on(() => props.text, () => el && place(el), { defer: true }));
  const observe = (span: HTMLSpanElement) => {
    el = span;
    if (typeof ResizeObserver !== 'function') return;
    sizes ??= new ResizeObserver(placeAll);
    sizes.observe(span);
    onCleanup(() => sizes?.unobserve(span));
  };
  return (
    <span
      ref={observe}
      class={props.class ? `tail-text ${props.class}` : 'tail-text'}
      title={props.titled === false ? undefined : props.text}
    >
      {props.text}
    </span>
  );
}
