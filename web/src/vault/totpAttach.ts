// Which login a scanned one-time-code key most likely belongs to: the candidates, their scores and
// their order in the attach dialog, apart from the dialog so the rules can be checked as a table.
import type { NoteRecord } from '../notes/noteRecord';
import { normalizeWebAddress, parseLoginBody } from './bodies';
import type { TotpScan } from './totp';

export interface AttachCandidate {
  item: NoteRecord;
  /** Behind a PIN that is not open: listed, never read, never scored. */
  gated: boolean;
  score: number;
  /** The login already holds a key (its stored `totp`). */
  hasKey: boolean;
  /** The login's stored key; empty when gated or when it has none. */
  key: string;
  username: string;
}

export interface AttachPlan {
  suggested: AttachCandidate[];
  others: AttachCandidate[];
  /** The login chosen when the dialog opens: an id, "new" to create one, or null for no choice. */
  preselected: string | 'new' | null;
}

/** The host of a login's site address in lower case; empty when it has none. */
export function siteDomain(url: string): string {
  const normal = normalizeWebAddress(url);
  if (normal === null) return '';
  try {
    return new URL(normal).hostname.toLowerCase();
  } catch {
    // An address the normaliser let through but URL cannot read has no domain.
    return '';
  }
}

/**
 * The name part of a domain: "www." dropped, then the second-level label, or the third-level one
 * under a two-letter top-level domain whose second level has at most three letters ("bbc.co.uk").
 */
export function domainNameLabel(domain: string): string {
  const labels = domain.toLowerCase().replace(/^www\./, '').split('.').filter((label) => label !== '');
  if (labels.length === 0) return '';
  if (labels.length === 1) return labels[0]!;
  const top = labels[labels.length - 1]!;
  const second = labels[labels.length - 2]!;
  if (labels.length >= 3 && /^[a-z]{2}$/.test(top) && second.length <= 3) return labels[labels.length - 3]!;
  return second;
}

const alnum = (text: string): string => text.replace(/[^\p{L}\p{N}]/gu, '');

/** Whether the scanned issuer names this login, by its title or its site's domain. */
export function issuerMatches(issuer: string, title: string, domain: string): boolean {
  const wanted = issuer.trim().toLowerCase();
  if (wanted.length < 2) return false;
  const name = title.trim().toLowerCase();
  if (name !== '' && (name === wanted || name.includes(wanted) || wanted.includes(name))) return true;
  if (domain === '') return false;
  if (domain === wanted) return true;
  const label = domainNameLabel(domain);
  if (label !== '' && (label === wanted || (label.length >= 3 && wanted.includes(label)))) return true;
  const [wantedLetters, labelLetters] = [alnum(wanted), alnum(label)];
  return wantedLetters.length >= 3 && labelLetters.length >= 3 && wantedLetters.includes(labelLetters);
}

/** The score of a readable login for a scanned key: +4 username, +3 issuer, +2 e-mail domain. */
export function scoreLogin(scan: Pick<TotpScan, 'issuer' | 'account'>, login: { title: string; username: string; url: string }): number {
  const account = scan.account.trim().toLowerCase();
  const domain = siteDomain(login.url);
  let score = 0;
  if (account !== '' && login.username.trim().toLowerCase() === account) score += 4;
  if (issuerMatches(scan.issuer, login.title, domain)) score += 3;
  const at = account.lastIndexOf('@');
  const mailDomain = at > 0 ? account.slice(at + 1) : '';
  if (mailDomain !== '' && domain !== '' && (domain === mailDomain || domain.endsWith(`.${mailDomain}`))) score += 2;
  return score;
}

const newer = (left: AttachCandidate, right: AttachCandidate): number => (right.item.updatedAt ?? '').localeCompare(left.item.updatedAt ?? '');

/**
 * The logins a scanned key can go to, split into suggested (scored) and the rest, with the one to
 * preselect. Deleted, trashed and locked items are left out; gated ones are listed unread.
 */
export function planAttach(scan: Pick<TotpScan, 'issuer' | 'account'>, notes: readonly NoteRecord[], isNoteLocked: (item: NoteRecord) => boolean): AttachPlan {
  const candidates: AttachCandidate[] = notes
    .filter((item) => item.type === 'login' && item.deleted !== 1 && item.trashed !== 1 && item.locked !== 1)
    .map((item) => {
      if (isNoteLocked(item)) return { item, gated: true, score: 0, hasKey: false, key: '', username: '' };
      const body = parseLoginBody(item.body);
      const key = body.totp.trim();
      return { item, gated: false, score: scoreLogin(scan, { title: item.title, username: body.username, url: body.url }), hasKey: key !== '', key, username: body.username };
    });
  const suggested = candidates
    .filter((candidate) => candidate.score > 0)
    .sort((left, right) => right.score - left.score || Number(left.hasKey) - Number(right.hasKey) || newer(left, right));
  const others = candidates.filter((candidate) => candidate.score === 0).sort(newer);
  const top = suggested[0];
  let preselected: AttachPlan['preselected'] = null;
  if (candidates.length === 0) preselected = 'new';
  else if (top && top.score >= 4 && !top.hasKey && top.item.pinProtected !== 1 && !top.gated) preselected = top.item.id;
  return { suggested, others, preselected };
}

/** The title of a login made from a scanned key: the issuer, else the account, else the fallback. */
export const newLoginTitle = (scan: Pick<TotpScan, 'issuer' | 'account'>, fallback: string): string => scan.issuer || scan.account || fallback;
