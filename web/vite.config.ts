import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The same build is served over http by the web host and from the desktop program's own
// scheme, so every asset path is absolute from the root and nothing depends on the scheme.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 1200,
  },
});
