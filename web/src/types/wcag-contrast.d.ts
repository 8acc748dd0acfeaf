// The contrast reference the colour tests measure the theme arithmetic against.
declare module 'wcag-contrast' {
  export function hex(a: string, b: string): number;
  export function rgb(a: [number, number, number], b: [number, number, number]): number;
}
