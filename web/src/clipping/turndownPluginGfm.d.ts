// The GFM plugins of Turndown ship without types; each is a plugin in Turndown's own sense.
declare module 'turndown-plugin-gfm' {
  import type TurndownService from 'turndown';

  export const gfm: TurndownService.Plugin;
  export const tables: TurndownService.Plugin;
  export const taskListItems: TurndownService.Plugin;
  export const strikethrough: TurndownService.Plugin;
}
