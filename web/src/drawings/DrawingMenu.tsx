// The drawing's right-click menu: the library's own menu, read as it opens and shown as the
// application's menu with its icons. The library's menu stays mounted but unseen; a choice presses
// its entry, so every action runs exactly as the library would run it.
import {
  ArrowDown, ArrowLineDown, ArrowLineUp, ArrowUp, BoundingBox, ClipboardText, Copy, CopySimple, FileSvg, FlipHorizontal, FlipVertical,
  FrameCorners, GridFour, Image, LinkSimple, Lock, Magnet, PaintBrush, Palette, Scissors, Selection, SelectionAll, SelectionSlash, TextT, Trash,
} from '@phosphor-icons/react';
import type { ReactNode } from 'react';
import { ContextMenu, type MenuEntry } from '../ui/ContextMenu';
import type { LibraryMenuEntry } from './drawingMenu';

const ICONS: Record<string, ReactNode> = {
  cut: <Scissors />,
  copy: <Copy />,
  paste: <ClipboardText />,
  copyAsPng: <Image />,
  copyAsSvg: <FileSvg />,
  copyText: <TextT />,
  copyStyles: <PaintBrush />,
  pasteStyles: <Palette />,
  selectAllElements: <SelectionAll />,
  selectAllElementsInFrame: <SelectionAll />,
  deleteSelectedElements: <Trash />,
  duplicateSelection: <CopySimple />,
  group: <BoundingBox />,
  ungroup: <SelectionSlash />,
  sendBackward: <ArrowDown />,
  bringForward: <ArrowUp />,
  sendToBack: <ArrowLineDown />,
  bringToFront: <ArrowLineUp />,
  flipHorizontal: <FlipHorizontal />,
  flipVertical: <FlipVertical />,
  hyperlink: <LinkSimple />,
  toggleElementLock: <Lock />,
  gridMode: <GridFour />,
  objectsSnapMode: <Magnet />,
  wrapSelectionInFrame: <FrameCorners />,
  removeAllElementsFromFrame: <Selection />,
};

export function DrawingMenu({ point, entries, label, onPick, onClose }: { point: { x: number; y: number }; entries: LibraryMenuEntry[]; label: string; onPick: (index: number) => void; onClose: () => void }) {
  const shown: MenuEntry[] = entries.map((entry, position) =>
    entry.kind === 'separator'
      ? { kind: 'separator' }
      : {
          kind: 'item',
          id: `${entry.action || 'entry'}-${position}`,
          label: entry.label,
          icon: ICONS[entry.action],
          ...(entry.checked ? { checked: true } : {}),
          ...(entry.shortcut ? { shortcut: entry.shortcut } : {}),
          danger: entry.danger,
          onSelect: () => onPick(entry.index),
        },
  );
  return <ContextMenu point={point} entries={shown} label={label} onClose={onClose} />;
}
