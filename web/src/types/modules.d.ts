// Modules without types of their own: the contrast reference the colour tests measure against, and
// the generated style rules of the built-in themes.
declare module 'wcag-contrast' {
  export function hex(a: string, b: string): number;
  export function rgb(a: [number, number, number], b: [number, number, number]): number;
}

declare module 'virtual:builtin-themes.css';
