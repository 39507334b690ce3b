/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import solid from 'vite-plugin-solid';

export default defineConfig(({ mode }) => ({
  plugins: [solid()],
  // The host serves the page from its own scheme root; absolute /assets/ paths match its table.
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    // The asset table holds exactly the page, one script and one stylesheet.
    modulePreload: false,
  },
  publicDir: false,
  resolve: mode === 'test' ? { conditions: ['development', 'browser'] } : undefined,
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
}));
