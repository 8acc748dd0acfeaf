// The template items the editor can insert, and the Markdown one inserts into an open note with its
// tokens filled for that note.
import type { NoteRecord } from '../notes/noteRecord';
import { extractTemplatePrompts, resolveTemplate, type TemplateContext, type TemplatePrompt } from './templateEngine';

/** The templates that can be used: "template" items neither trashed nor deleted, by title. */
export function usableTemplates(items: readonly NoteRecord[]): NoteRecord[] {
  return items.filter((item) => item.type === 'template' && item.trashed !== 1 && item.deleted !== 1).sort((left, right) => left.title.localeCompare(right.title));
}

/** The questions inserting `template` into a note asks first (those of its body). */
export const templatePromptsOf = (template: Pick<NoteRecord, 'body'>, now: Date = new Date()): TemplatePrompt[] => extractTemplatePrompts('', template.body, now);

/**
 * The body of `template` filled for the note it goes into. Prompts take the given answers, else
 * their defaults; the "{{title}}" of the body is the note's title.
 */
export function templateBodyFor(
  template: Pick<NoteRecord, 'body'>,
  note: Pick<NoteRecord, 'id' | 'title' | 'tags'>,
  context: Pick<TemplateContext, 'locale' | 'referenceDate' | 'weekStart' | 'answers'>,
): string {
  return resolveTemplate(null, template.body, { ...context, title: note.title, tags: note.tags, noteId: note.id }).body;
}
