import type { Editor } from '@tiptap/core';
import { translate } from './translate';
import { makeLocation, parseLocationInput, MAP_FENCE, type Location } from '../places/noteLocation';
import { mapFenceBodyWithTrack, type Track } from '../places/geoTrack';
import { chooseFiles, insertAttachmentFiles, insertPictureFiles } from './pictureInsert';
import { editorSlots } from './editorSlots';
import { editorMedia } from './mediaStore';
import { newDoodle, writeDoodle } from '../doodles/doodleDoc';
import { penState, setFullScreen } from '../doodles/penStore';
import { startScan } from '../scanner/scanStart';

// The slash entries that put pictures, files, places, drawings, music and icons into a note.

const text = (key: string) => translate(`media.${key}`);

const ICON_TOKEN = /^:(?:icon|logo)\[[A-Za-z0-9:_-]+\]$/;
const ICON_NAME = /^[A-Za-z0-9:_-]+$/;

/** A doodle block at the cursor, on the pen's paper and in its style; on touch-only devices it opens in full screen at once. */
function insertDoodle(editor: Editor): void {
  const pen = penState();
  const doc = newDoodle(pen.paper, pen.style);
  const touchOnly = matchMedia('(hover: none) and (pointer: coarse)').matches;
  // Focusing first would bring up the on-screen keyboard over the new drawing.
  const chain = touchOnly ? editor.chain() : editor.chain().focus();
  chain.insertContent({ type: 'doodle', attrs: { info: 'doodle', code: writeDoodle(doc) } }).run();
  if (touchOnly) setFullScreen(doc.id);
}

/** A short tune to start from, so the new block shows staff lines at once. */
export const STARTER_TUNE = 'X:1\nM:4/4\nL:1/4\nK:C\nC D E F | G A B c |';

async function insertIcon(editor: Editor): Promise<void> {
  const slots = editorSlots();
  let token: string | null;
  if (slots.pickIcon) token = await slots.pickIcon();
  else {
    const name = (await slots.askText(text('iconPrompt')))?.trim() ?? null;
    token = name && ICON_NAME.test(name) ? `:icon[${name}]` : null;
  }
  if (token === null || !ICON_TOKEN.test(token) || editor.isDestroyed) return;
  editor.chain().focus().insertContent({ type: 'inlineIcon', attrs: { spec: token } }).run();
}

async function insertPlace(editor: Editor): Promise<void> {
  const slots = editorSlots();
  let place: Location | null;
  let track: Track | null = null;
  if (slots.pickPlace) {
    // The note editor names its note on its element; the dialog may set that note's own place.
    const noteId = editor.view.dom.closest('[data-note-id]')?.getAttribute('data-note-id') ?? null;
    const picked = await slots.pickPlace({ id: noteId });
    place = picked?.place ?? null;
    track = picked?.track ?? null;
  } else {
    const answer = await slots.askText(text('placePrompt'));
    if (answer === null || answer.trim() === '') return;
    const point = parseLocationInput(answer);
    if (!point.ok) {
      slots.showError(translate(`places.${point.error}`));
      return;
    }
    place = makeLocation(point.lat, point.lng);
  }
  if (!place || editor.isDestroyed) return;
  editor.chain().focus().insertContent({ type: 'placeMap', attrs: { info: MAP_FENCE, code: mapFenceBodyWithTrack(place, track) } }).run();
}

const insertFence = (type: string, info: string, code: string) => (editor: Editor) =>
  editor.chain().focus().insertContent({ type, attrs: { info, code } }).run();

const choosePictures = (editor: Editor) => chooseFiles('image/*', (files) => void insertPictureFiles(editor, files));

/** Whether a media entry applies now: files and scans are not offered while the user hides encrypted media. */
export function mediaEntryApplies(key: string): boolean {
  return (key !== 'attach' && key !== 'scan') || !editorMedia().mediaHidden();
}



export const MEDIA_SLASH_RUNS: Record<string, (editor: Editor) => unknown> = {
  image: choosePictures,
  fromFiles: choosePictures,
  attach: (editor) => chooseFiles('', (files) => void insertAttachmentFiles(editor, files)),
  scan: startScan,
  icon: (editor) => void insertIcon(editor),
  location: (editor) => void insertPlace(editor),
  doodle: insertDoodle,
  music: insertFence('abcMusic', 'abc', STARTER_TUNE),
};
