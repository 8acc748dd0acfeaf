// The Bergamot glue, wrapped as a module at build time (tools/bergamot-glue.mjs).
declare module 'virtual:bergamot-glue' {
  export default function startGlue(module: Record<string, unknown>): Record<string, unknown>;
}
