import { describe, expect, it } from 'vitest';
import { attachmentLink, cleanAttachmentName, cleanMime, pictureFileName, scanAttachmentLinks } from './media';

const ID = '0a1b2c3d-0000-4000-8000-00000000abcd';

describe('attachments', () => {
  it.each([
    ['\u202Eevil\u202C|name\t.txt', 'evil name .txt'],
    ['   ', 'Attachment'],
    ['x'.repeat(250), 'x'.repeat(200)],
  ])('cleans %j', (value, cleaned) => {
    expect(cleanAttachmentName(value)).toBe(cleaned);
  });

  it.each([
    ['image/png', 'image/png'],
    ['Image/PNG', 'application/octet-stream'],
    ['text/plain; charset=utf-8', 'application/octet-stream'],
  ])('checks MIME %s', (value, mime) => {
    expect(cleanMime(value)).toBe(mime);
  });

  it('writes and reads back a reference with escaped characters', () => {
    const text = `before ${attachmentLink('my_[file]*.md', '2 KB', 'text/markdown', ID)} after ![pic](zq:img/${ID})`;
    expect(text).toContain('[my\\_\\[file\\]\\*.md|2 KB|text/markdown]');
    expect(scanAttachmentLinks(text)).toEqual([
      expect.objectContaining({ name: 'my_[file]*.md', size: '2 KB', mime: 'text/markdown', uuid: ID }),
    ]);
    expect(scanAttachmentLinks('[a|1|x/y](zq:file/not-a-uuid)')).toEqual([]);
    expect(scanAttachmentLinks('[a|1|x/y](zq:file/not-a-uuid)', { anyId: true })).toHaveLength(1);
  });

  it('numbers pasted pictures after the highest used', () => {
    expect(pictureFileName('My photo!', '.PNG', ['My_photo_2.png', 'My_photo_7.jpg', 'other_9.png'])).toBe('My_photo_8.png');
    expect(pictureFileName('***', 'jpg', [])).toBe('image_1.jpg');
  });
});
