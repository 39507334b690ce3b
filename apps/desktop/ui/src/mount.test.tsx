import { afterEach, describe, expect, it } from 'vitest';
import { mount } from './mount';
import { flush, installFakeBridge, type FakeBridge } from './testing/fakeBridge';

let bridge: FakeBridge | undefined;
let dispose: (() => void) | undefined;

afterEach(() => {
  dispose?.();
  dispose = undefined;
  bridge?.uninstall();
  document.body.innerHTML = '';
});

describe('mount', () => {
  it('throws without #root, renders nothing and sends no command', () => {
    bridge = installFakeBridge();
    expect(() => mount()).toThrow('#root element missing');
    expect(document.body.innerHTML).toBe('');
    expect(bridge.names()).toEqual([]);
  });

  it('sends the start-up loads in order and shows the placeholder', async () => {
    bridge = installFakeBridge();
    document.body.innerHTML = '<div id="root"></div>';
    dispose = mount();
    await flush();
    expect(bridge.names()).toEqual(['list_repos', 'list_agents', 'get_preferences', 'list_custom_themes']);
    const placeholder = document.querySelector('.layout > main.main > .placeholder');
    expect(placeholder?.querySelector('h1')?.textContent).toBe('Brisenvolt');
    expect(placeholder?.querySelector('.placeholder__hint')?.textContent).toBe(
      'Select a repository on the left, or add a new one with the + button.',
    );
  });
});
