// The template picker the slash menu's "Template" entry opens: the usable templates by title; a
// click inserts the chosen one, filled for the open note.
import { useEffect, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import type { NoteRecord } from '../notes/noteRecord';

export type TemplatePickerProps = {
  templates: readonly NoteRecord[];
  onPick: (template: NoteRecord) => void;
  onClose: () => void;
};

export function TemplatePicker({ templates, onPick, onClose }: TemplatePickerProps): ReactElement {
  const { t } = useTranslation('notes');
  useEffect(() => {
    const close = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    window.addEventListener('keydown', close);
    return () => window.removeEventListener('keydown', close);
  }, [onClose]);
  return (
    <div className="zq-task-reminder-popover zq-template-picker" role="dialog" aria-label={t('templates.pickerTitle')}>
      <strong>{t('templates.pickerTitle')}</strong>
      {templates.length === 0 ? <p>{t('templates.pickerEmpty')}</p> : null}
      {templates.map((template) => (
        <button key={template.id} type="button" className="zq-template-choice" onClick={() => onPick(template)}>
          {template.title || t('templates.namePlaceholder')}
        </button>
      ))}
      <button type="button" onClick={onClose}>
        {t('templates.pickerClose')}
      </button>
    </div>
  );
}
