// A contact's round avatar in the list: its initials on one of eight colours chosen by its name.
import { contactColorSlot, contactInitials, type Contact } from './contactBody';

export function ContactAvatar({ contact, name }: { contact: Contact; name: string }) {
  return (
    <span className="zq-contact-avatar" data-slot={contactColorSlot(name)} aria-hidden="true">
      {contactInitials(contact, name)}
    </span>
  );
}
