import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { cleanAddress } from '../markdown/linkSafety';
import { clickWasRouted, isOpenableLink, openExternalQuietly } from '../platform/links';

// Clicking links in a note: web, mail and phone links open outside the program, note links open their
// note. While editing, a plain click places the caret; the platform's modifier key opens.

export const isApple = (): boolean => /Mac|iPhone|iPad/i.test(globalThis.navigator?.platform ?? '');

/** Opens a link through the program's one way out (a note link opens its note); false when it is refused. */
export function openExternalLink(href: string): boolean {
  const address = cleanAddress(href);
  if (!isOpenableLink(address)) return false;
  void openExternalQuietly(address, { browser: true });
  return true;
}

export type LinkClickOptions = { openNote: ((target: string) => void) | null };

export const LinkModifierOpen = Extension.create<LinkClickOptions>({
  name: 'linkModifierOpen',
  addOptions() {
    return { openNote: null };
  },
  addProseMirrorPlugins() {
    const options = this.options;
    return [
      new Plugin({
        key: new PluginKey('linkModifierOpen'),
        props: {
          handleDOMEvents: {
            click: (view, event) => {
              if (event.button !== 0) return false;
              const modified = isApple() ? event.metaKey : event.ctrlKey;
              if (view.editable && !modified) return false;
              const target = event.target instanceof Element ? event.target : null;
              const noteLink = target?.closest('[data-type="wikiLink"]');
              if (noteLink && view.dom.contains(noteLink)) {
                event.preventDefault();
                options.openNote?.(noteLink.getAttribute('data-target') ?? '');
                return true;
              }
              const link = target?.closest('a[href]');
              if (!link || !view.dom.contains(link)) return false;
              // The link opens outside or not at all; the web view never follows it itself.
              event.preventDefault();
              // The document's link router already opened it (or held it back for the modifier setting).
              if (!clickWasRouted(event)) openExternalLink(link.getAttribute('href') ?? '');
              return true;
            },
          },
        },
      }),
    ];
  },
});
