import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { bergamotGlue } from './tools/bergamot-glue.mjs';

export default defineConfig({
  plugins: [react(), bergamotGlue()],
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    exclude: ['tests/service/**', 'node_modules/**', 'dist/**'],
    setupFiles: ['src/testSetup.ts'],
    pool: 'threads',
    maxWorkers: 3,
    // A loaded CI machine makes the first transform of a lazy chunk slow; these bounds catch hangs,
    // not slowness.
    testTimeout: 30_000,
    hookTimeout: 120_000,
  },
});
