import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { canAddCustomTheme } from './customThemes';
import { currentTheme } from './theme';
import { ThemeBuilder, type BuilderTarget } from './ThemeBuilder';

const AT = '2026-12-01T00:00:00.000Z';
const CODE = 'zq1:Aurora:1B1F27,15181F,2D323C,E6E9EF,9AA1AD,7AA2F7';
const full = Object.fromEntries(Array.from({ length: 50 }, (_, i) => [`theme${String(i).padStart(7, '0')}`, { v: CODE, at: AT }]));

function mount(target: BuilderTarget) {
  const onSave = vi.fn();
  const onClose = vi.fn();
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<ThemeBuilder target={target} canSave hasRoom={(id) => canAddCustomTheme(id, full)} onSave={onSave} onClose={onClose} />));
  const click = (selector: string) => act(() => (host.querySelector(selector) as HTMLButtonElement).click());
  return { host, onSave, onClose, click, unmount: () => act(() => root.unmount()) };
}

describe('theme builder', () => {
  beforeEach(() => localStorage.clear());

  it('with 50 themes refuses a new one with the limit message and saves an edit of one of them', () => {
    const fresh = mount({ code: CODE });
    fresh.click('[data-theme-save]');
    expect(fresh.onSave).not.toHaveBeenCalled();
    expect(fresh.host.textContent).toContain('You have 50 themes. Delete one to save another.');
    fresh.unmount();

    const edit = mount({ id: 'theme0000007', code: CODE });
    edit.click('[data-theme-save]');
    expect(edit.onSave).toHaveBeenCalledWith('theme0000007', CODE);
    expect(localStorage.getItem('tessellarium.colorTheme.dark')).toBe('custom:theme0000007');
    edit.unmount();
  });

  it('previews while open in the theme\'s mode and ends the preview when closed', () => {
    const open = mount({ code: 'zq1:Paper:FFFFFF,F5F5F5,E5E5E5,0A0A0A,6A6A6A,1E40AF' });
    expect(currentTheme()).toMatchObject({ shown: 'light', lightChoice: { choice: expect.stringMatching(/^custom:/) } });
    open.click('[data-suggest="dark"]');
    expect(currentTheme().shown).toBe('dark');
    open.unmount();
    expect(currentTheme().lightChoice.choice).toBe('default');
    expect(localStorage.length).toBe(0);
  });

  it('failing checks keep Save closed until Fix all repairs them', () => {
    const faint = mount({ code: 'zq1:Faint:FFFFFF,F5F5F5,E5E5E5,0A0A0A,C8C8C8,1E40AF' });
    const save = () => faint.host.querySelector('[data-theme-save]') as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    expect(faint.host.querySelector('[data-contrast]')?.getAttribute('data-contrast')).toBe('many');
    faint.click('[data-contrast] button');
    expect(faint.host.querySelector('[data-contrast]')?.getAttribute('data-contrast')).toBe('pass');
    expect(save().disabled).toBe(false);
    faint.unmount();
  });
});
