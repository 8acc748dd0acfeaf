// The renderer alone on a page, for the tests that need a real DOM under the raw-HTML cleaning.
import { prepareRender, renderMarkdown, renderMarkdownSafe } from '../../../src/markdown/render';

(window as unknown as { zqRender: unknown }).zqRender = { prepareRender, renderMarkdown, renderMarkdownSafe };
