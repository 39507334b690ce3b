import { render } from '@solidjs/testing-library';
import { createSignal } from 'solid-js';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flush } from '../testing/fakeBridge';
import { clickLikeUser, drag } from '../testing/pointer';
import { ConfirmDialog } from './ConfirmDialog';
import type { ConfirmRequest } from './confirm';

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup() {
  const [request, setRequest] = createSignal<ConfirmRequest | undefined>(undefined);
  const onClose = vi.fn(() => setRequest(undefined));
  const result = render(() => <ConfirmDialog request={request()} onClose={onClose} />);
  const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
  const button = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('.confirm-dialog__actions button')].find((b) => b.textContent === text);
  const open = (over: Partial<ConfirmRequest> = {}) => {
    const r: ConfirmRequest = {
      title: 'Discard changes?',
      body: <code class="confirm-dialog__path">a.txt</code>,
      confirmLabel: 'Discard changes',
      confirmTone: 'danger',
      onConfirm: () => {},
      ...over,
    };
    setRequest(r);
    return r;
  };
  const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  const overlay = () => clickLikeUser($('.confirm-dialog__overlay')!);
  return { ...result, request, open, onClose, $, button, escape, overlay };
}

// The three ways out of the dialog: its `button`, Escape and a click on the overlay.
const closers = (button: string) => [
  { name: button, close: (t: ReturnType<typeof setup>) => t.button(button)!.click() },
  { name: 'Escape', close: (t: ReturnType<typeof setup>) => t.escape() },
  { name: 'the overlay', close: (t: ReturnType<typeof setup>) => t.overlay() },
];

afterEach(() => {
  document.body.innerHTML = '';
});

describe('ConfirmDialog', () => {
  it('renders nothing without a request', () => {
    const t = setup();
    expect(t.$('.confirm-dialog__overlay')).toBeNull();
  });

  it('asks with Cancel focused and the tone of the request', async () => {
    const t = setup();
    t.open();
    await flush();
    const panel = t.$('.confirm-dialog__panel')!;
    expect(panel.getAttribute('role')).toBe('dialog');
    expect(panel.getAttribute('aria-modal')).toBe('true');
    expect(panel.getAttribute('aria-labelledby')).toBe('confirm-dialog-title');
    expect(t.$('#confirm-dialog-title')!.textContent).toBe('Discard changes?');
    expect(t.$('.confirm-dialog__body')!.textContent).toBe('a.txt');
    expect(document.activeElement).toBe(t.button('Cancel'));
    expect(t.button('Discard changes')!.className).toBe('btn btn--danger');

    t.open({ confirmTone: undefined, confirmLabel: 'Go' });
    await flush();
    expect(t.button('Go')!.className).toBe('btn btn--primary');
  });

  it.each(closers('Cancel'))('asking: $name closes', async ({ close }) => {
    const t = setup();
    t.open();
    await flush();
    close(t);
    expect(t.onClose).toHaveBeenCalledTimes(1);
    expect(t.$('.confirm-dialog__overlay')).toBeNull();
  });

  it('a click inside the panel does not close', async () => {
    const t = setup();
    t.open();
    await flush();
    t.$('.confirm-dialog__body')!.click();
    expect(t.onClose).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'pressed and released on the backdrop', closes: true, gesture: (o: HTMLElement) => clickLikeUser(o) },
    {
      name: 'pressed in the panel, released on the backdrop',
      closes: false,
      gesture: (o: HTMLElement) => drag(o.querySelector('.confirm-dialog__body')!, o),
    },
    {
      name: 'pressed on the backdrop, released in the panel',
      closes: false,
      gesture: (o: HTMLElement) => drag(o, o.querySelector('.confirm-dialog__title')!),
    },
    { name: 'a click without a press', closes: false, gesture: (o: HTMLElement) => o.click() },
  ])('backdrop: $name closes: $closes', async ({ closes, gesture }) => {
    const t = setup();
    t.open();
    await flush();
    gesture(t.$('.confirm-dialog__overlay')!);
    expect(t.onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it.each([
    { name: 'Tab from the last button wraps to the first', from: 'Discard changes', shift: false, to: 'Cancel' },
    { name: 'Shift+Tab from the first button wraps to the last', from: 'Cancel', shift: true, to: 'Discard changes' },
    { name: 'Tab from outside the dialog comes back into it', from: 'outside', shift: false, to: 'Cancel' },
  ])('focus: $name', async ({ from, shift, to }) => {
    const outside = document.createElement('button');
    outside.textContent = 'behind';
    document.body.append(outside);
    const t = setup();
    t.open();
    await flush();
    (from === 'outside' ? outside : t.button(from)!).focus();
    const tab = new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, cancelable: true });
    window.dispatchEvent(tab);
    expect(tab.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(t.button(to));
  });

  it('gives the focus back to the element that opened it', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const t = setup();
    t.open();
    await flush();
    expect(document.activeElement).toBe(t.button('Cancel'));
    t.open({ title: 'Another' }); // a replacing request keeps the first opener
    await flush();
    t.escape();
    await flush();
    expect(document.activeElement).toBe(opener);
  });

  it('a confirm that its request disables cannot run', async () => {
    const t = setup();
    const [blocked, setBlocked] = createSignal(true);
    const onConfirm = vi.fn();
    t.open({ onConfirm, confirmDisabled: blocked });
    await flush();
    expect(t.button('Discard changes')!.disabled).toBe(true);
    t.button('Discard changes')!.click();
    expect(onConfirm).not.toHaveBeenCalled();
    setBlocked(false);
    expect(t.button('Discard changes')!.disabled).toBe(false);
    t.button('Discard changes')!.click();
    await flush();
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('busy: both buttons disabled, Escape and the overlay do nothing; success closes', async () => {
    const t = setup();
    const run = deferred();
    const onConfirm = vi.fn(() => run.promise);
    t.open({ onConfirm });
    await flush();
    t.button('Discard changes')!.click();
    await flush();
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(t.button('Cancel')!.disabled).toBe(true);
    expect(t.button('Discard changes')!.disabled).toBe(true);
    t.escape();
    t.overlay();
    t.button('Discard changes')!.click();
    expect(t.onClose).not.toHaveBeenCalled();
    expect(onConfirm).toHaveBeenCalledTimes(1);

    run.resolve();
    await flush();
    expect(t.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'an error object shows its message', error: new Error('Failed to discard 1 of 2 files:\nb.txt: denied'), text: 'Failed to discard 1 of 2 files:\nb.txt: denied' },
    { name: 'a rejected text shows exactly', error: 'could not find repository at /w/x', text: 'could not find repository at /w/x' },
  ])('failed: $name, with a single Close', async ({ error, text }) => {
    const t = setup();
    t.open({ onConfirm: () => Promise.reject(error) });
    await flush();
    t.button('Discard changes')!.click();
    await flush();
    const alert = t.$('.confirm-dialog__panel [role="alert"]')!;
    expect(alert.className).toBe('banner banner--error');
    expect(alert.textContent).toBe(text);
    const buttons = [...document.querySelectorAll('.confirm-dialog__actions button')].map((b) => b.textContent);
    expect(buttons).toEqual(['Close']);
    // "Close" takes the focus of the button it replaced.
    expect(document.activeElement).toBe(t.button('Close'));
    expect(t.onClose).not.toHaveBeenCalled();
  });

  it('says it runs with the busy label while the confirmation runs', async () => {
    const t = setup();
    const run = deferred();
    t.open({ onConfirm: () => run.promise, busyLabel: 'Discarding…' });
    await flush();
    const confirm = t.button('Discard changes')!;
    confirm.click();
    await flush();
    expect([confirm.textContent, confirm.disabled]).toEqual(['Discarding…', true]);
    run.reject('no');
    await flush();
    expect(t.button('Close')).toBeDefined();
  });

  describe('where the focus goes once the dialog has closed', () => {
    type Outcome = 'success' | 'cancel' | 'failed-close';
    it.each<{ name: string; outcome: Outcome; openerStays: boolean; to: 'opener' | 'after' | 'body' }>([
      { name: 'after a success: the place the request names', outcome: 'success', openerStays: true, to: 'after' },
      { name: 'after a cancel: the opener', outcome: 'cancel', openerStays: true, to: 'opener' },
      { name: 'after a cancel, the opener gone: the place the request names', outcome: 'cancel', openerStays: false, to: 'after' },
      { name: 'after a failure, the opener gone: the place the request names', outcome: 'failed-close', openerStays: false, to: 'after' },
      { name: 'after a failure, the opener still there: the opener', outcome: 'failed-close', openerStays: true, to: 'opener' },
    ])('$name', async ({ outcome, openerStays, to }) => {
      const opener = document.createElement('button');
      const after = document.createElement('section');
      after.tabIndex = -1;
      document.body.append(opener, after);
      opener.focus();
      const t = setup();
      t.open({
        onConfirm: () => (outcome === 'success' ? undefined : Promise.reject('no')),
        focusAfter: () => after,
      });
      await flush();
      if (!openerStays) opener.remove();
      if (outcome === 'cancel') t.button('Cancel')!.click();
      else {
        t.button('Discard changes')!.click();
        await flush();
        if (outcome === 'failed-close') t.button('Close')!.click();
      }
      await flush();
      expect(t.onClose).toHaveBeenCalledTimes(1);
      expect(document.activeElement).toBe(to === 'opener' ? opener : to === 'after' ? after : document.body);
    });
  });

  it.each(closers('Close'))('failed: $name closes, and the next request starts afresh', async ({ close }) => {
    const t = setup();
    t.open({ onConfirm: () => Promise.reject('no') });
    await flush();
    t.button('Discard changes')!.click();
    await flush();
    close(t);
    expect(t.onClose).toHaveBeenCalledTimes(1);

    t.open({ title: 'Second' });
    await flush();
    expect(t.$('[role="alert"]')).toBeNull();
    expect(document.activeElement).toBe(t.button('Cancel'));
    expect(t.button('Discard changes')!.disabled).toBe(false);
  });

  it('a new request replacing a busy one builds a new panel that is not busy', async () => {
    const t = setup();
    const run = deferred();
    t.open({ onConfirm: () => run.promise });
    await flush();
    const first = t.$('.confirm-dialog__panel');
    t.button('Discard changes')!.click();
    await flush();
    t.open({ title: 'Other' });
    await flush();
    expect(t.$('.confirm-dialog__panel')).not.toBe(first);
    expect(t.button('Cancel')!.disabled).toBe(false);
    run.reject('late failure');
    await flush();
    // The old request's outcome does not reach the new one.
    expect(t.$('[role="alert"]')).toBeNull();
    expect(t.onClose).not.toHaveBeenCalled();
  });
});
