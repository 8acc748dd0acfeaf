// Every method the app's bridge answers, with the parameters it reads.
import { z } from 'zod';

const ids = z.array(z.string()).min(1).max(100).describe('Note ids (1 to 100).');
const folder = z.string().describe('A folder id or a folder path such as "Projects/Plans"; "/" is the root.');

export const METHODS = {
  status: {
    description: 'Whether local access is on, the shared folders and what agents may do.',
    params: {},
  },
  'folders.list': { description: 'The folders shared with agents.', params: {} },
  'tags.list': { description: 'Tags of the shared notes with their counts.', params: {} },
  'notes.read': {
    description: 'One note with its Markdown body.',
    params: { id: z.string().describe('The note id.') },
  },
  'notes.list': {
    description: 'Notes, most recently edited first, a page at a time.',
    params: {
      trashed: z.boolean().optional().describe('List trashed notes instead of live ones.'),
      archived: z.boolean().optional().describe('Include archived notes.'),
      limit: z.number().int().min(1).max(200).optional().describe('Page size, 1 to 200 (50 by default).'),
      cursor: z.string().optional().describe('nextCursor of the previous page.'),
      folder: folder.optional(),
      tag: z.string().optional(),
      type: z.string().optional().describe('"note", "task" or "journal".'),
    },
  },
  'notes.search': {
    description: 'Search the shared notes.',
    params: {
      query: z.string(),
      archived: z.boolean().optional(),
      limit: z.number().int().min(1).max(200).optional(),
    },
  },
  'notes.create': {
    description: 'Add a note from Markdown (it goes to the Agent folder unless a folder is given).',
    params: {
      markdown: z.string(),
      title: z.string().optional(),
      tags: z.array(z.string()).max(20).optional(),
      folder: folder.optional(),
    },
  },
  'notes.move': { description: 'Move notes to a folder.', params: { ids, to: folder } },
  'notes.tag': {
    description: 'Add and remove tags on notes.',
    params: { ids, add: z.array(z.string()).optional(), remove: z.array(z.string()).optional() },
  },
  'notes.edit': {
    description:
      'Replace a note body (needs base, the rev you read) or append Markdown to it. Pictures, raw HTML and new relative links cannot be added.',
    params: {
      id: z.string(),
      markdown: z.string(),
      mode: z.enum(['replace', 'append']).optional(),
      base: z.string().optional().describe('The rev of the body being replaced.'),
    },
  },
  'notes.trash': { description: 'Move notes to the trash.', params: { ids } },
  'notes.restore': { description: 'Bring notes back from the trash.', params: { ids } },
  'folders.create': {
    description: 'Create a folder (inside the Agent folder unless a parent is given).',
    params: { name: z.string(), parent: folder.optional() },
  },
  'folders.rename': { description: 'Rename a folder.', params: { folder, name: z.string() } },
  'folders.delete': { description: 'Delete an empty folder.', params: { folder } },
  'notes.readImage': {
    description: 'A picture of a note, as base64.',
    params: { noteId: z.string(), imageId: z.string() },
  },
  'notes.attachImage': {
    description: 'Append a PNG, JPEG, GIF or WebP picture (base64) to a note.',
    params: {
      noteId: z.string(),
      data: z.string().describe('The picture bytes in base64.'),
      alt: z.string().optional(),
      filename: z.string().optional(),
    },
  },
};

export function toolName(method) {
  return method.replaceAll('.', '_');
}
