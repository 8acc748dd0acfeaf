import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseXmlSafely, XML_DAMAGED, XML_DECLARATION_REFUSAL } from './safeXml';

const LAUGHS = `<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
]>
<lolz>&lol2;</lolz>`;

describe('parseXmlSafely', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['a doctype', '<?xml version="1.0"?><!DOCTYPE note SYSTEM "file:///etc/passwd"><note/>'],
    ['a spaced lower-case doctype', '<note>< !doctype x></note>'],
    ['a bare entity', '<!ENTITY x "y"><note/>'],
    ['an entity after white space and line breaks', '<note/><!\n\tEnTiTy x "y">'],
    ['a billion laughs', LAUGHS],
  ])('refuses %s before any parse', (_case, text) => {
    const parse = vi.spyOn(DOMParser.prototype, 'parseFromString');
    expect(() => parseXmlSafely(text)).toThrow(XML_DECLARATION_REFUSAL);
    expect(parse).not.toHaveBeenCalled();
  });

  it('parses plain XML and names damaged text', () => {
    const document = parseXmlSafely('<?xml version="1.0"?><a><b>x</b><!-- a comment --></a>');
    expect(document.documentElement.nodeName).toBe('a');
    expect(document.getElementsByTagName('b')[0]?.textContent).toBe('x');
    expect(() => parseXmlSafely('<a><b></a>')).toThrow(XML_DAMAGED);
  });
});
