import { describe, expect, it } from 'vitest';
import { restorePictures, showPictures } from './pictureLinks';

describe('pictures of a file', () => {
  it('shows granted relative pictures by address and writes their own paths back', async () => {
    const body = '![a](img/a.png) ![b](../secret.png) ![c](https://x.example/c.png) [not a picture](img/a.png) `![d](img/a.png)`';
    const asked: string[] = [];
    const shown = await showPictures(body, async (path) => {
      asked.push(path);
      return path === 'img/a.png' ? 'asset://localhost/%2Fn%2Fimg%2Fa.png' : null;
    });
    expect(asked.sort()).toEqual(['../secret.png', 'img/a.png']);
    expect(shown.body).toBe('![a](asset://localhost/%2Fn%2Fimg%2Fa.png) ![b](../secret.png) ![c](https://x.example/c.png) [not a picture](img/a.png) `![d](img/a.png)`');
    const edited = `${shown.body}\n\nmore text`;
    expect(restorePictures(edited, shown.shown)).toBe(`${body}\n\nmore text`);
  });

  it('leaves the body alone when the host refuses every picture', async () => {
    const body = '![x](pic.png)';
    const shown = await showPictures(body, async () => Promise.reject(new Error('forbidden path')));
    expect(shown.body).toBe(body);
    expect(restorePictures(shown.body, shown.shown)).toBe(body);
  });
});
