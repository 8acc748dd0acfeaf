// Opens one of the maker's pages outside the program: the system browser from the desktop shell, a
// new tab on the web. Anything but http and https is refused; a failed open shows nothing.
import { openExternalQuietly } from '../platform/links';
import { isWebAddress } from './aboutInfo';

/** Answers whether the address was handed on. */
export function openWebPage(address: string): boolean {
  if (!isWebAddress(address)) return false;
  void openExternalQuietly(address, { browser: true });
  return true;
}
