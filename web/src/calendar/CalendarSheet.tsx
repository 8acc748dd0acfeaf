// A sheet over the event window (custom repeat, alerts): its own layer and form, whose submit
// stays inside the sheet.
import type { ReactNode } from 'react';
import { Modal } from '../ui/Modal';

type Props = { title: string; sheet: string; onSubmit: () => void; onClose: () => void; children: ReactNode };

export function CalendarSheet({ title, sheet, onSubmit, onClose, children }: Props) {
  return (
    <Modal title={title} onClose={onClose} layer={1} className="zq-cal-event zq-cal-sheet">
      <form
        className="zq-cal-event-form"
        data-sheet={sheet}
        onSubmit={(event) => {
          event.preventDefault();
          // The sheet sits inside the event window's tree; its submit must not save the window.
          event.stopPropagation();
          onSubmit();
        }}
      >
        {children}
      </form>
    </Modal>
  );
}
