// The bench page times markdown-it beside the editor. The editor's Markdown parser is the copy of
// markdown-it that tiptap-markdown brings with it, and the app's build bundles that copy; the page's
// own `markdown-it` import is resolved to the same one here. An alias would also swap the parser
// inside tiptap-markdown for the web project's newer markdown-it, which the app never runs, and the
// open would be timed with a parser other than the one users get.
import { createRequire } from 'node:module';
import { join, sep } from 'node:path';

/** A Vite plugin: `markdown-it` imported from the bench's own files is the editor's copy. */
export function editorMarkdownIt(benchDir, webDir) {
  const fromTiptapMarkdown = createRequire(join(webDir, 'package.json')).resolve('tiptap-markdown');
  return {
    name: 'bench-editor-markdown-it',
    enforce: 'pre',
    resolveId(source, importer) {
      if (source !== 'markdown-it' || !importer?.startsWith(benchDir + sep)) return null;
      return this.resolve(source, fromTiptapMarkdown, { skipSelf: true });
    },
  };
}
