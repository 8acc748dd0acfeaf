// The one way importers parse XML. Document type declarations and entities are refused on the
// raw text before any parser sees it, so neither entity expansion (a "billion laughs" file) nor
// an external entity can run, whatever the parser underneath would do with them.

export const XML_DECLARATION_REFUSAL = 'This file declares its own document type or entities, which an import does not read.';
export const XML_DAMAGED = 'This file is not well-formed XML.';

// "<!" then DOCTYPE or ENTITY, with white space allowed on either side of the "!", in any case.
const DECLARATION = /<\s*!\s*(?:doctype|entity)/i;

/**
 * Parses XML text ("application/xml" unless told otherwise) into an inert document. Fails with
 * `XML_DECLARATION_REFUSAL` when the text holds a document type or entity declaration (checked
 * before parsing), and with `XML_DAMAGED` plus the parser's report when the text is not well-formed.
 */
export function parseXmlSafely(text: string, type: DOMParserSupportedType = 'application/xml'): Document {
  if (DECLARATION.test(text)) throw new Error(XML_DECLARATION_REFUSAL);
  const document = new DOMParser().parseFromString(text, type);
  const error = document.getElementsByTagName('parsererror')[0];
  if (error) throw new Error(`${XML_DAMAGED} ${(error.textContent ?? '').trim()}`.trim());
  return document;
}
