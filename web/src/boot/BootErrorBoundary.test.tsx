import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { BootErrorBoundary, bootErrorDetails } from './BootErrorBoundary';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('boot error screen', () => {
  it('writes four detail lines', () => {
    const error = new TypeError('x is undefined');
    error.stack = 'at render (app.js:1:1)';
    expect(bootErrorDetails(error, 'UA/1').split('\n')).toEqual([
      'Tessellarium 0.974.1',
      'UA/1',
      'TypeError: x is undefined',
      'at render (app.js:1:1)',
    ]);
    const bare = new Error('no trace');
    bare.stack = '';
    expect(bootErrorDetails(bare, 'UA/1').endsWith('(no stack)')).toBe(true);
  });

  it('replaces the page and logs the failure', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Broken(): never {
      throw new Error('render exploded');
    }
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () =>
      createRoot(host).render(
        <BootErrorBoundary>
          <Broken />
        </BootErrorBoundary>,
      ),
    );
    expect(host.textContent).toContain('Tessellarium could not start');
    expect(host.textContent).toContain('Error: render exploded');
    expect(log.mock.calls.some((call) => call[0] === '[boot] render failed')).toBe(true);
    log.mockRestore();
  });
});
