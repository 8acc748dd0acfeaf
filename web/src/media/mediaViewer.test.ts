import { describe, expect, it } from 'vitest';
import { mediaKind, readEmail, stepIndex, swipeStep } from './mediaViewer';

describe('what the viewer shows', () => {
  it.each([
    ['image/jpeg', 'photo.jpg', 'picture'],
    ['application/pdf', 'a', 'pdf'],
    ['application/octet-stream', 'Scan.PDF', 'pdf'],
    ['message/rfc822', 'x', 'email'],
    ['', 'mail.EML', 'email'],
    ['text/plain; charset=utf-8', 'a.txt', 'text'],
    ['application/octet-stream', 'notes.md', 'text'],
    ['application/zip', 'a.zip', null],
    ['application/octet-stream', 'tool.exe', null],
  ])('%j named %j is %j', (mime, name, expected) => {
    expect(mediaKind(mime, name)).toBe(expected);
  });
});

describe('stepping through the items', () => {
  it.each([
    [0, -1, 3, 0],
    [0, 1, 3, 1],
    [2, 1, 3, 2],
    [5, 0, 3, 2],
  ])('from %d by %d of %d gives %d', (index, by, count, expected) => {
    expect(stepIndex(index, by, count)).toBe(expected);
  });

  it.each([
    [80, 5, -1],
    [-80, 5, 1],
    [30, 0, 0],
    [80, 70, 0],
  ])('a swipe of %d × %d steps %d', (dx, dy, expected) => {
    expect(swipeStep(dx, dy)).toBe(expected);
  });
});

describe('reading an e-mail', () => {
  it('unfolds and decodes the headers and prefers the plain part', () => {
    const raw = [
      'From: Ana <ana@example.org>',
      'To: bo@example.org',
      'Subject: =?utf-8?B?R3LDvMOfZQ==?=',
      ' again',
      'Content-Type: multipart/alternative; boundary="b1"',
      '',
      '--b1',
      'Content-Type: text/html; charset=utf-8',
      '',
      '<p>HTML body</p>',
      '--b1',
      'Content-Type: text/plain; charset=utf-8',
      'Content-Transfer-Encoding: quoted-printable',
      '',
      'Caf=C3=A9 at ten=',
      ' o\'clock',
      '--b1--',
    ].join('\r\n');
    const mail = readEmail(raw);
    expect(mail.headers).toEqual({ from: 'Ana <ana@example.org>', to: 'bo@example.org', date: '', subject: 'Grüße again' });
    expect(mail.text).toBe("Café at ten o'clock");
  });

  it('falls back to the text of an HTML body and to nothing for a body it cannot read', () => {
    expect(readEmail('Subject: a\nContent-Type: text/html\n\n<p>Hi <b>there</b></p>').text).toBe('Hi there');
    expect(readEmail('Subject: a\nContent-Type: application/zip\n\nPK').text).toBe('');
    expect(readEmail('Content-Type: multipart/mixed\n\nno boundary').text).toBe('');
  });
});
