// Test-only: a small section of two pages and a subpage holding each kind of content the section
// reader converts, written with the store writer.
import { buildStore, type FixtureObject, type FixtureProperty, type FixtureStore, littleEndian, wideText } from './storeTesting';

export const SECTION_SPACE = '{11111111-0000-4000-8000-000000000001}';
export const PAGE_ONE = '{11111111-0000-4000-8000-000000000002}';
export const PAGE_TWO = '{11111111-0000-4000-8000-000000000003}';
export const PICTURE_GUID = '{11111111-0000-4000-8000-0000000000AA}';
export const PICTURE_BYTES = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

const text = (value: string): FixtureProperty => ({ id: 0x1c001c22, bytes: wideText(value) });
// What a node holds (a paragraph, picture or table in an outline element; the page in its manifest)...
const content = (...objects: number[]): FixtureProperty => ({ id: 0x24001c1f, objects });
// ...and the nodes under it in the page's structure (page series, outlines, elements, rows, cells).
const elements = (...objects: number[]): FixtureProperty => ({ id: 0x24001c20, objects });
const noteTag = (definition: number, status: number): FixtureProperty[] => [
  { id: 0x20003488, objects: [definition] },
  { id: 0x10003470, bytes: littleEndian(status, 2) },
];
const tagStates = (...states: FixtureProperty[][]): FixtureProperty => ({ id: 0x40003489, sets: states });
const tagDefinition = (n: number, label: string, actionItemType: number): FixtureObject => ({
  n,
  jcid: 0x00120043,
  properties: [
    { id: 0x1c003468, bytes: wideText(label) },
    { id: 0x10003463, bytes: littleEndian(actionItemType, 2) },
  ],
});
const time32 = (date: Date): Uint8Array => littleEndian(date.getTime() / 1000 - 315_532_800, 4);

export const PAGE_ONE_CREATED = new Date(Date.UTC(2023, 2, 4, 10, 0, 0));
export const PAGE_ONE_MODIFIED = new Date(Date.UTC(2023, 5, 6, 8, 30, 0));

function metadata(n: number, title: string, level: number, created?: Date, modified?: Date): FixtureObject {
  return {
    n,
    jcid: 0x00020030,
    properties: [
      { id: 0x1c001cf3, bytes: wideText(title) },
      { id: 0x14001dff, bytes: littleEndian(level, 4) },
      ...(created ? [{ id: 0x14001d09, bytes: time32(created) }] : []),
      ...(modified ? [{ id: 0x14001d7a, bytes: time32(modified) }] : []),
    ],
  };
}

/** Objects of the first page: numbered from 1; the page node is 2, its manifest 1, its metadata 3. */
function firstPage(otherPageLink: string): FixtureObject[] {
  return [
    { n: 1, jcid: 0x00060037, properties: [content(2)] },
    { n: 2, jcid: 0x0006000b, properties: [elements(4, 10)] },
    metadata(3, 'Trip plans', 1, PAGE_ONE_CREATED, PAGE_ONE_MODIFIED),
    // The title node is left out of the body.
    { n: 4, jcid: 0x0006002c, properties: [elements(5)] },
    { n: 5, jcid: 0x0006000d, properties: [content(6)] },
    { n: 6, jcid: 0x0006000e, properties: [text('Trip plans')] },
    // The outline and its elements.
    { n: 10, jcid: 0x0006000c, properties: [elements(11, 13, 16, 18, 20, 25, 30, 40, 45, 50, 55, 56)] },
    // A paragraph of three runs: plain, bold, a link to the second page.
    { n: 11, jcid: 0x0006000d, properties: [content(12)] },
    {
      n: 12,
      jcid: 0x0006000e,
      properties: [
        text('Pack the bold bag and see Packing list'),
        { id: 0x1c001e12, bytes: new Uint8Array([...littleEndian(9, 4), ...littleEndian(13, 4), ...littleEndian(26, 4)]) },
        { id: 0x24001e13, objects: [60, 61, 60, 62] },
      ],
    },
    { n: 60, jcid: 0x0012004d, properties: [{ id: 0x1c001c0a, bytes: wideText('Calibri') }] },
    { n: 61, jcid: 0x0012004d, properties: [{ id: 0x08001c04, bool: true }] },
    { n: 62, jcid: 0x0012004d, properties: [{ id: 0x08001e14, bool: true }, { id: 0x1c001e20, bytes: wideText(otherPageLink) }] },
    // A ticked to-do and an open one: each tag's state has a status, its definition says it can be ticked.
    { n: 13, jcid: 0x0006000d, properties: [content(14), tagStates(noteTag(65, 1))] },
    { n: 14, jcid: 0x0006000e, properties: [text('Book the train')] },
    { n: 16, jcid: 0x0006000d, properties: [content(17), tagStates(noteTag(65, 0))] },
    { n: 17, jcid: 0x0006000e, properties: [text('Renew passport')] },
    tagDefinition(65, 'To Do', 0),
    // A bulleted item tagged "Important", whose state has a status too, with a nested item under it.
    { n: 18, jcid: 0x0006000d, properties: [content(19), elements(22), { id: 0x24001c26, objects: [21] }, tagStates(noteTag(63, 0))] },
    { n: 19, jcid: 0x0006000e, properties: [text('Snacks')] },
    { n: 21, jcid: 0x00060012, properties: [{ id: 0x1c001c1a, bytes: wideText('\u2022') }] },
    { n: 22, jcid: 0x0006000d, properties: [content(23), { id: 0x24001c26, objects: [21] }] },
    { n: 23, jcid: 0x0006000e, properties: [text('Apples')] },
    tagDefinition(63, 'Important', 100),
    // Code in a monospaced font.
    { n: 20, jcid: 0x0006000d, properties: [content(24)] },
    { n: 24, jcid: 0x0006000e, properties: [text('let seats = 2'), { id: 0x24001e13, objects: [64] }] },
    { n: 25, jcid: 0x0006000d, properties: [content(26)] },
    { n: 26, jcid: 0x0006000e, properties: [text('book(seats)'), { id: 0x24001e13, objects: [64] }] },
    { n: 64, jcid: 0x0012004d, properties: [{ id: 0x1c001c0a, bytes: wideText('Consolas') }] },
    // A table of one row and two cells.
    { n: 30, jcid: 0x0006000d, properties: [content(31)] },
    { n: 31, jcid: 0x00060022, properties: [elements(32)] },
    { n: 32, jcid: 0x00060023, properties: [elements(33, 35)] },
    { n: 33, jcid: 0x00060024, properties: [elements(37)] },
    { n: 37, jcid: 0x0006000d, properties: [content(34)] },
    { n: 34, jcid: 0x0006000e, properties: [text('Day')] },
    { n: 35, jcid: 0x00060024, properties: [elements(38)] },
    { n: 38, jcid: 0x0006000d, properties: [content(36)] },
    { n: 36, jcid: 0x0006000e, properties: [text('Place')] },
    // A picture in the file data store, and an attached file kept outside the section.
    { n: 40, jcid: 0x0006000d, properties: [content(41)] },
    { n: 41, jcid: 0x00060011, properties: [{ id: 0x20001c3f, objects: [42] }, { id: 0x1c001dd7, bytes: wideText('map.png') }, { id: 0x1c001e58, bytes: wideText('Route') }] },
    { n: 42, jcid: 0x00080039, fileReference: `<ifndf>${PICTURE_GUID}` },
    { n: 45, jcid: 0x0006000d, properties: [content(46)] },
    { n: 46, jcid: 0x00060035, properties: [{ id: 0x20001d9b, objects: [47] }, { id: 0x1c001d9c, bytes: wideText('tickets.pdf') }] },
    { n: 47, jcid: 0x00080039, fileReference: '<file>tickets.pdf' },
    // Ink, an equation between words (its two runs one equation) and a recorded clip: no form here.
    { n: 50, jcid: 0x0006000d, properties: [content(51)] },
    { n: 51, jcid: 0x00060047, properties: [] },
    { n: 55, jcid: 0x0006000d, properties: [content(57)] },
    {
      n: 57,
      jcid: 0x0006000e,
      properties: [
        text('Cost: x=2y per seat'),
        { id: 0x1c001e12, bytes: new Uint8Array([...littleEndian(6, 4), ...littleEndian(8, 4), ...littleEndian(10, 4)]) },
        { id: 0x24001e13, objects: [60, 66, 66, 60] },
      ],
    },
    { n: 66, jcid: 0x0012004d, properties: [{ id: 0x08003401, bool: true }] },
    { n: 56, jcid: 0x0006000d, properties: [content(58)] },
    { n: 58, jcid: 0x00060035, properties: [{ id: 0x20001d9b, objects: [59] }, { id: 0x1c001d9c, bytes: wideText('Recording 1') }, { id: 0x14001d24, bytes: littleEndian(1, 4) }] },
    { n: 59, jcid: 0x00080039, fileReference: '<file>recording.wma' },
  ];
}

function simplePage(title: string, level: number, body: string): FixtureObject[] {
  return [
    { n: 1, jcid: 0x00060037, properties: [content(2)] },
    { n: 2, jcid: 0x0006000b, properties: [elements(10)] },
    metadata(3, title, level),
    { n: 10, jcid: 0x0006000c, properties: [elements(11)] },
    { n: 11, jcid: 0x0006000d, properties: [content(12)] },
    { n: 12, jcid: 0x0006000e, properties: [text(body)] },
  ];
}

export interface SectionOptions {
  encrypted?: boolean;
  online?: boolean;
  /** The address of the first page's link. */
  link?: string;
  /** How the store's revisions are written. */
  layout?: Pick<FixtureStore, 'revisionStart' | 'idTableStart' | 'laterRevision'>;
}

/** A section: "Trip plans" (with everything), then its subpage "Packing list". */
export function sectionFixture(options: SectionOptions = {}): Uint8Array {
  return buildStore({
    ...options.layout,
    rootSpace: SECTION_SPACE,
    online: options.online,
    spaces: [
      // Stored in the opposite order to the page series, which decides.
      { guid: PAGE_TWO, roots: { 1: 1, 2: 3 }, objects: simplePage('Packing list', 2, 'Socks'), encrypted: options.encrypted },
      { guid: PAGE_ONE, roots: { 1: 1, 2: 3 }, objects: firstPage(options.link ?? `onenote:#Packing%20list&section-id={0}&page-id=${PAGE_TWO}&end`) },
      {
        guid: SECTION_SPACE,
        roots: { 1: 1 },
        objects: [
          { n: 1, jcid: 0x00060007, properties: [elements(2)] },
          { n: 2, jcid: 0x00060008, properties: [{ id: 0x2c001d63, spaces: [PAGE_ONE, PAGE_TWO] }] },
        ],
        encrypted: options.encrypted,
      },
    ],
    files: { [PICTURE_GUID]: PICTURE_BYTES },
  });
}

/** A section of plain pages, each of one paragraph, its page spaces numbered from `seed`. */
export function plainSection(pages: { title: string; body: string }[], seed = 0x50, encrypted = false): Uint8Array {
  const guid = (n: number): string => `{22222222-0000-4000-8000-${n.toString(16).padStart(12, '0')}}`;
  const spaces = pages.map((page, index) => ({ guid: guid(seed + index + 1), roots: { 1: 1, 2: 3 }, objects: simplePage(page.title, 1, page.body), encrypted }));
  return buildStore({
    rootSpace: guid(seed),
    spaces: [
      ...spaces,
      {
        guid: guid(seed),
        roots: { 1: 1 },
        objects: [
          { n: 1, jcid: 0x00060007, properties: [elements(2)] },
          { n: 2, jcid: 0x00060008, properties: [{ id: 0x2c001d63, spaces: spaces.map((space) => space.guid) }] },
        ],
        encrypted,
      },
    ],
  });
}

/**
 * A table of contents listing `names` in that stored order, each with its ordering number from
 * `orders` (by default their positions), which is the order OneNote shows them in.
 */
export function tableOfContents(names: string[], orders: number[] = names.map((_, index) => index)): Uint8Array {
  const guid = '{33333333-0000-4000-8000-000000000001}';
  return buildStore({
    kind: 'toc',
    rootSpace: guid,
    spaces: [
      {
        guid,
        roots: { 1: 1 },
        objects: [
          { n: 1, jcid: 0x00020001, properties: [{ id: 0x24001cf6, objects: names.map((_, index) => index + 2) }] },
          ...names.map((name, index) => ({
            n: index + 2,
            jcid: 0x00020001,
            properties: [
              { id: 0x1c001d6b, bytes: wideText(name) },
              { id: 0x14001cb9, bytes: littleEndian(orders[index]!, 4) },
            ],
          })),
        ],
      },
    ],
  });
}
