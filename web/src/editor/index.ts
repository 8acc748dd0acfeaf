// The note editor's public surface, for the notes view and the other areas that edit or read bodies.
export { NoteEditor, SAVE_DELAY_MS, type NoteEditorHandle, type NoteEditorProps } from './NoteEditor';
export { createNoteEditor, editorMarkdown, isLargeBody, normalizeMediaGaps, roundTrip, type NoteEditorOptions } from './noteEditor';
export { noteEditorExtensions, type NoteExtensionOptions } from './extensions';
export { createNoteEditing, contentHash, type BodyChangeResult, type EditingDeps, type NoteEditing, type NoteVersion, type VersionStore } from './noteEditing';
export { createEditGuard, editorMergeGuard, EDITOR_TABS_CHANNEL, type EditGuard } from './editGuard';
export {
  applyStashes, clearStashFor, clearStashUpTo, hasPendingSaves, resealStashes, setBaseLookup, setDeviceWiping, simulateUnload,
  stashIsFromThisTab, stashedBodies, stashedNoteIds, trackPendingSave, writeStash, type ConflictCopy,
} from './flushStash';
export { applyStashesNow, onStashesApplied } from './stashBoot';
export { findMatches, matchCounter, outlineOf, queryFromSelection, replaceAll, replaceMatch, searchHighlightKey, type FindMatch, type OutlineEntry } from './findReplace';
export { splitDocumentAt, splitNote, splitTitle, undoNoteSplit, type SplitUndo } from './noteSplit';
export { restoreVersion, type RestoreOutcome } from './versionRestore';
export { sizeMeter, type SizeMeter } from './sizeMeter';
export { addTagsFromInput, tagSuggestions, TAG_SEPARATORS } from './tagRow';
export { SLASH_ACTIONS, slashEntries, slashMenuClosed, slashTrigger, type SlashAction, type SlashEntry, type SlashState } from './slashMenu';
export { slashKey } from './slashTrigger';
export { noteLinkSuggestions, suggestionTarget, type LinkSuggestion, type LinkableNote } from './typing';
export { foldKey, storeFolds, storedFolds } from './folds';
export type { TaskOptions } from './tasks';
export { insertEditorFootnoteNoteLink, type FootnoteNoteLinkOptions } from './footnoteNoteLink';
export type { SuggestionSources, KnownTag } from './SuggestionMenu';
export {
  DRAWING_TOOLBAR,
  SLASH_TOOLBAR_KEYS,
  TYPING_TOOLBAR,
  VEDUD_TOOLBAR_KEYS,
  editorPaletteCommands,
  isSeparatorKey,
  makeToolbarModel,
  placeCustomizeButton,
  readToolbarLayout,
  toolbarPartOf,
  toolbarView,
  writeToolbarLayout,
  type ToolbarItem,
  type ToolbarLayout,
  type ToolbarModel,
  type ToolbarView,
} from './toolbarLayout';
export { useToolbarLayout, type ToolbarController } from './useToolbarLayout';
