// The questions a template asks before it is inserted: one field per prompt, each holding its
// default answer. Cancelling inserts nothing and leaves the note as it was.
import { useEffect, useRef, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import type { TemplatePrompt } from '../templates/templateEngine';

export type TemplatePromptsProps = {
  title: string;
  prompts: readonly TemplatePrompt[];
  onAnswer: (answers: Record<string, string>) => void;
  onCancel: () => void;
};

const INPUT_TYPE = { text: 'text', date: 'date', time: 'time', number: 'number' } as const;

export function TemplatePrompts({ title, prompts, onAnswer, onCancel }: TemplatePromptsProps): ReactElement {
  const { t } = useTranslation('notes');
  const [answers, setAnswers] = useState(() => Object.fromEntries(prompts.map((prompt) => [prompt.key, prompt.defaultAnswer])));
  const first = useRef<HTMLInputElement & HTMLSelectElement>(null);
  useEffect(() => first.current?.focus(), []);
  useEffect(() => {
    const close = (event: KeyboardEvent) => event.key === 'Escape' && onCancel();
    window.addEventListener('keydown', close);
    return () => window.removeEventListener('keydown', close);
  }, [onCancel]);
  const set = (key: string) => (event: { target: { value: string } }) => setAnswers((current) => ({ ...current, [key]: event.target.value }));
  return (
    <form
      className="zq-task-reminder-popover zq-template-prompts"
      role="dialog"
      aria-label={t('templates.promptTitle')}
      onSubmit={(event) => {
        event.preventDefault();
        onAnswer(answers);
      }}
    >
      <strong>{t('templates.promptTitle')}</strong>
      <span className="zq-template-prompts-name">{title || t('templates.namePlaceholder')}</span>
      {prompts.map((prompt, index) => (
        <label key={prompt.key}>
          <span>{prompt.label}</span>
          {prompt.kind === 'pick' ? (
            <select ref={index === 0 ? first : undefined} value={answers[prompt.key]} onChange={set(prompt.key)}>
              {prompt.options?.map((option) => (
                <option key={option} value={option}>
                  {option}
                </option>
              ))}
            </select>
          ) : (
            <input ref={index === 0 ? first : undefined} type={INPUT_TYPE[prompt.kind]} step={prompt.kind === 'number' ? 'any' : undefined} value={answers[prompt.key]} onChange={set(prompt.key)} />
          )}
        </label>
      ))}
      <div className="zq-template-prompts-actions">
        <button type="button" onClick={onCancel}>
          {t('templates.promptCancel')}
        </button>
        <button type="submit">{t('templates.promptInsert')}</button>
      </div>
    </form>
  );
}
