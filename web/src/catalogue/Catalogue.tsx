// Developer tool (demo mode, "#ui-catalog"): the shared components with live previews at full
// width, in a 480 px pane or a 375 px phone, left-to-right or right-to-left, light or dark.
// Not part of the product's behaviour, so its own chrome is not translated.
import { Note, CheckSquare, Notebook } from '@phosphor-icons/react';
import { useRef, useState, type ReactNode } from 'react';
import { ChunkNotice } from '../app/ChunkNotice';
import { lazyModal } from '../boot/lazyWithRetry';
import { DATE_DEFAULTS, type DateSettings } from '../settings/dateSettings';
import { BottomSheet } from '../ui/BottomSheet';
import { ColorDots } from '../ui/ColorDots';
import { DeviceIcon } from '../ui/DeviceIcon';
import { KindChips } from '../ui/KindChips';
import { Modal, ModalFooter } from '../ui/Modal';
import { NotesText } from '../ui/NotesText';
import { NumberStepper } from '../ui/NumberStepper';
import { PhraseInput } from '../ui/PhraseInput';
import { Popover } from '../ui/Popover';
import { CodeBox, InfoCard, IconBadge, Kbd, SwitchRow } from '../ui/Presentational';
import { MoodScale } from '../ui/ScaleRow';
import { SearchField } from '../ui/SearchField';
import { SelectMenu } from '../ui/SelectMenu';
import { StorageBar, StorageRing } from '../ui/StorageMeter';
import { TruncatedText } from '../ui/TruncatedText';
import { ConfirmButton } from '../ui/twoStepConfirm';
import { DragGrip, DragPreview, DropIndicator, useDragReorder } from '../ui/useDragReorder';
import { dropSide, nearestReorderItem } from '../ui/dragReorder';

const DateSheet = lazyModal(() => import('../settings/DateSheet'));
const LanguageSheet = lazyModal(() => import('../settings/LanguageSheet'));

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="zq-catalogue-section" data-catalogue={title}>
      <h2>{title}</h2>
      <div className="zq-catalogue-preview">{children}</div>
    </section>
  );
}

function ModalDemo() {
  const [open, setOpen] = useState(false);
  const [fruit, setFruit] = useState<'apple' | 'pear' | 'plum'>('apple');
  return (
    <>
      <button type="button" className="zq-button" data-demo="open-modal" onClick={() => setOpen(true)}>
        Open dialog
      </button>
      {open && (
        <Modal title="Dialog" onClose={() => setOpen(false)}>
          <input aria-label="Name" data-demo="modal-first" />
          <SelectMenu
            value={fruit}
            ariaLabel="Fruit"
            onChange={setFruit}
            options={[
              { value: 'apple', label: 'Apple' },
              { value: 'pear', label: 'Pear' },
              { value: 'plum', label: 'Plum' },
            ]}
          />
          <ModalFooter>
            <button type="button" className="zq-button" data-demo="modal-last" onClick={() => setOpen(false)}>
              Done
            </button>
          </ModalFooter>
        </Modal>
      )}
    </>
  );
}

function PopoverDemo() {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <button ref={anchor} type="button" className="zq-button" data-demo="open-popover" onClick={() => setOpen(!open)}>
        Popover
      </button>
      <Popover open={open} anchorRef={anchor} onClose={() => setOpen(false)} title="Popover" label="Popover">
        <p data-demo="popover-body">Anchored to its button; closes on a press outside or Escape.</p>
      </Popover>
    </>
  );
}

function SheetDemo() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="zq-button" onClick={() => setOpen(true)}>
        Bottom sheet
      </button>
      {open && (
        <BottomSheet title="Sheet" label="Sheet" onClose={() => setOpen(false)}>
          <p>Swipe down to close.</p>
        </BottomSheet>
      )}
    </>
  );
}

function ReorderDemo() {
  const [items, setItems] = useState(['Alpha', 'Beta', 'Gamma', 'Delta']);
  const list = useRef<HTMLUListElement>(null);
  const drag = useDragReorder<{ id: string; side: 'before' | 'after' }>({
    resolve: (_id, x, y) => {
      const element = list.current ? nearestReorderItem(list.current, x, y) : null;
      if (!element) return null;
      return { id: element.dataset.reorderId ?? '', side: dropSide(element, x, y) };
    },
    targetKey: (target) => `${target.id}:${target.side}`,
    onDrop: (id, target) =>
      setItems((current) => {
        if (id === target.id) return current;
        const rest = current.filter((item) => item !== id);
        const index = rest.indexOf(target.id) + (target.side === 'after' ? 1 : 0);
        rest.splice(index, 0, id);
        return rest;
      }),
  });
  return (
    <>
      <ul ref={list} className="zq-reorder-list">
        {items.map((item) => (
          <li key={item} data-reorder-id={item} {...drag.pressProps(item)}>
            {drag.drag?.target?.id === item && <DropIndicator edge={drag.drag.target.side === 'before' ? 'top' : 'bottom'} />}
            <DragGrip /> {item}
          </li>
        ))}
      </ul>
      <DragPreview active={drag.drag !== null} preview={drag.preview} variant="row">
        {drag.drag?.id}
      </DragPreview>
    </>
  );
}

export default function Catalogue() {
  const [width, setWidth] = useState<'full' | '480' | '375'>('full');
  const [rtl, setRtl] = useState(false);
  const [dark, setDark] = useState(() => document.documentElement.classList.contains('dark'));
  const [phrase, setPhrase] = useState('');
  const [search, setSearch] = useState('');
  const [amount, setAmount] = useState<number | null>(2.5);
  const [mood, setMood] = useState<number | null>(null);
  const [kind, setKind] = useState<string | null>(null);
  const [color, setColor] = useState('none');
  const [dateOpen, setDateOpen] = useState(false);
  const [languageOpen, setLanguageOpen] = useState(false);
  const [dates, setDates] = useState<DateSettings>(DATE_DEFAULTS);
  const [armedCount, setArmedCount] = useState(0);
  const [switchOn, setSwitchOn] = useState(true);

  const toggleDark = () => {
    document.documentElement.classList.toggle('dark', !dark);
    setDark(!dark);
  };

  return (
    <div className="zq-catalogue" data-screen="catalogue">
      <header className="zq-catalogue-bar">
        <h1>Component catalogue</h1>
        <select aria-label="Width" value={width} onChange={(event) => setWidth(event.target.value as typeof width)}>
          <option value="full">Full width</option>
          <option value="480">480 px pane</option>
          <option value="375">375 px phone</option>
        </select>
        <label>
          <input type="checkbox" checked={rtl} onChange={() => setRtl(!rtl)} /> Right-to-left
        </label>
        <label>
          <input type="checkbox" checked={dark} onChange={toggleDark} /> Dark
        </label>
      </header>
      <div className="zq-catalogue-frame" dir={rtl ? 'rtl' : 'ltr'} style={{ maxWidth: width === 'full' ? undefined : `${width}px` }}>
        <Section title="Modal">
          <ModalDemo />
        </Section>
        <Section title="Popover and sheet">
          <PopoverDemo />
          <SheetDemo />
        </Section>
        <Section title="Lazy dialogs">
          <button type="button" className="zq-button" data-demo="open-date-sheet" onClick={() => setDateOpen(true)}>
            Date sheet
          </button>
          <button type="button" className="zq-button" data-demo="open-language-sheet" onClick={() => setLanguageOpen(true)}>
            Language sheet
          </button>
          {dateOpen && <DateSheet value={dates} onChange={(patch) => setDates({ ...dates, ...patch })} onClose={() => setDateOpen(false)} />}
          {languageOpen && <LanguageSheet onClose={() => setLanguageOpen(false)} />}
        </Section>
        <Section title="Recovery phrase">
          <PhraseInput value={phrase} onChange={setPhrase} />
        </Section>
        <Section title="Search field">
          <SearchField value={search} onChange={setSearch} placeholder="Search" />
          <p>Value: {search}</p>
        </Section>
        <Section title="Number stepper">
          <NumberStepper label="Amount" value={amount} onChange={setAmount} onClear={() => setAmount(null)} min={0} max={10} step={0.5} unit="kg" quick={[1, 2, 5]} />
        </Section>
        <Section title="Scale">
          <MoodScale label="Mood" value={mood} onChange={setMood} onClear={() => setMood(null)} lowAnchor="Low" highAnchor="Great" />
        </Section>
        <Section title="Kinds and colours">
          <KindChips
            selected={kind}
            onSelect={setKind}
            kinds={[
              { key: 'note', label: 'Notes', Icon: Note, count: 12 },
              { key: 'task', label: 'Tasks', Icon: CheckSquare, count: 3 },
              { key: 'journal', label: 'Journal', Icon: Notebook, count: 0 },
            ]}
          />
          <ColorDots selected={color} noneLabel="None" colorLabel={(id) => id} onPick={setColor} />
        </Section>
        <Section title="Reorder">
          <ReorderDemo />
        </Section>
        <Section title="Two-step confirm">
          <ConfirmButton confirmLabel="Confirm delete" onConfirm={() => setArmedCount(armedCount + 1)}>
            Delete
          </ConfirmButton>
          <span data-demo="confirm-count">{armedCount}</span>
        </Section>
        <Section title="Rows and cards">
          <SwitchRow label="A switch" description="With a description." checked={switchOn} onChange={setSwitchOn} />
          <InfoCard title="Info card">Short explanation.</InfoCard>
          <CodeBox code="npm run build" />
          <p>
            <Kbd>Ctrl</Kbd> <Kbd>K</Kbd> <IconBadge tone="success" />
          </p>
          <div style={{ width: 160 }}>
            <TruncatedText text="A very long line of text that does not fit into its box" />
          </div>
          <NotesText text={'Plain text with a [[Projects/Plan]] link\nand a second line.'} onNoteLink={() => {}} />
        </Section>
        <Section title="Storage and devices">
          <StorageRing used={730_000_000} max={1_600_000_000} />
          <StorageBar used={1_400_000_000} max={1_600_000_000} />
          <DeviceIcon device={{ device_name: 'MacBook', platform: 'desktop' }} />
          <DeviceIcon device={{ device_name: '', platform: 'android' }} />
        </Section>
      </div>
      <ChunkNotice />
    </div>
  );
}
