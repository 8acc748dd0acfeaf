// A link to a web page: it keeps its address for copying and hovering, but a click opens the page
// through the one opener (system browser on the desktop, a new tab on the web).
import type { AnchorHTMLAttributes } from 'react';
import { openWebPage } from './openPage';
import { clickWasRouted } from '../platform/links';

type Props = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'target' | 'rel' | 'onClick'> & { href: string };

export function ExternalLink({ href, children, ...attributes }: Props) {
  return (
    <a
      {...attributes}
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(event) => {
        event.preventDefault();
        // In the program the document's link router opens it (or hands it to the quick-note guide).
        if (!clickWasRouted(event.nativeEvent)) openWebPage(href);
      }}
    >
      {children}
    </a>
  );
}
