// The three panel variants built on the dialog.
import type { ReactNode } from 'react';
import { Modal, ModalFooter } from './Modal';

/** A list with title, search row, sub-header and footer; at most 75% of the dynamic viewport tall. */
export function ListPanel({ title, onClose, search, subHeader, footer, children }: { title: ReactNode; onClose: () => void; search?: ReactNode; subHeader?: ReactNode; footer?: ReactNode; children: ReactNode }) {
  return (
    <Modal title={title} onClose={onClose} className="zq-list-panel">
      {search && <div className="zq-list-panel-search">{search}</div>}
      {subHeader && <div className="zq-list-panel-subheader">{subHeader}</div>}
      <div className="zq-list-panel-list">{children}</div>
      {footer && <ModalFooter bar>{footer}</ModalFooter>}
    </Modal>
  );
}

/** A small confirm panel above any other dialog; it closes only when `canClose`. */
export function ConfirmPanel({ title, onClose, canClose = true, children, actions }: { title: ReactNode; onClose: () => void; canClose?: boolean; children?: ReactNode; actions: ReactNode }) {
  return (
    <Modal title={title} onClose={canClose ? onClose : undefined} layer={10} closeOnBackdrop={canClose} escape={canClose} className="zq-confirm-panel">
      {children}
      <ModalFooter>{actions}</ModalFooter>
    </Modal>
  );
}

/** A form with a bar header. */
export function FormPanel({ title, icon, onClose, children, footer }: { title: ReactNode; icon?: ReactNode; onClose: () => void; children: ReactNode; footer?: ReactNode }) {
  return (
    <Modal title={title} icon={icon} header="bar" onClose={onClose} className="zq-form-panel">
      {children}
      {footer && <ModalFooter bar>{footer}</ModalFooter>}
    </Modal>
  );
}
