import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    exclude: ['tests/service/**', 'node_modules/**', 'dist/**'],
    setupFiles: ['src/testSetup.ts'],
    pool: 'threads',
    maxWorkers: 3,
  },
});
