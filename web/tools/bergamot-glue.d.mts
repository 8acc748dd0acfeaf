import type { Plugin } from 'vite';
export function bergamotGlue(): Plugin;
