import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Front-end client tests against a running local sync service (scripts/sync-service -- ...).
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/service/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30_000,
    fileParallelism: false,
  },
});
