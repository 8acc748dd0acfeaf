import { defineConfig, loadEnv, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// A preconnect hint to the sync service's origin when the deployment names one. Only an http(s)
// origin is written, so configuration can never inject markup into the page.
function syncPreconnect(origin: string): Plugin {
  return {
    name: 'tessellarium-sync-preconnect',
    transformIndexHtml() {
      let parsed: URL;
      try {
        parsed = new URL(origin);
      } catch {
        return [];
      }
      if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') return [];
      return [{ tag: 'link', attrs: { rel: 'preconnect', href: parsed.origin, crossorigin: '' }, injectTo: 'head' }];
    },
  };
}

// The same build is served over http by the web host and from the desktop program's own
// scheme, so every asset path is absolute from the root and nothing depends on the scheme.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react(), syncPreconnect(loadEnv(mode, process.cwd(), 'VITE_').VITE_SYNC_ORIGIN ?? '')],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 1200,
  },
}));
