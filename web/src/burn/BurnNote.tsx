// The page a burn link opens: a sealed card until the reader asks for the note, then the note for
// its reading time, after which the page drops the text. The service hands the sealed text out
// once and removes it in the same call; the key never leaves this page's address bar except to
// open it, and is taken out of the address before the service is asked.
import { Fire, Lock, MoonStars } from '@phosphor-icons/react';
import { useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { marketingBase } from '../about/aboutInfo';
import { homePath } from '../i18n/locales';
import { PALETTE } from '../itemStyles/itemStyles';
import { keepBlankLines, renderNoteBody } from '../markdown/bodyLayout';
import { prepareRender } from '../markdown/lazyModules';
import { renderMarkdownSafe } from '../markdown/render';
import { currentTheme, setThemeMode } from '../themes/theme';
import { InfoCard } from '../ui/Presentational';
import { RevealGate } from '../ui/RevealGate';
import { burnNoteExists, consumeBurnNote } from './burnService';
import { burnFontFamily, clockText, lineHeightOf, openBurnText, parseBurnFragment, sanitizeBurnPayload, type ShownNote } from './burnView';
import './burn.css';

type ViewState =
  | { kind: 'sealed' }
  | { kind: 'revealing' }
  | { kind: 'revealed'; note: ShownNote; secondsLeft: number }
  | { kind: 'destroyed' }
  | { kind: 'gone' }
  | { kind: 'error'; text: string };

/** The address without query and fragment, in place of the current history entry. */
function dropFragment(): void {
  history.replaceState(history.state, '', window.location.pathname);
}

function Brand() {
  return <strong className="zq-brand">Tessellarium</strong>;
}

function NoteBody({ note }: { note: ShownNote }) {
  const { i18n } = useTranslation();
  const text = note.fields.length > 0 ? keepBlankLines(note.body) : note.body;
  const locale = i18n.language;
  const build = () => renderNoteBody(renderMarkdownSafe(text, locale), note.spacing);
  const [html, setHtml] = useState(build);
  useEffect(() => {
    let live = true;
    const render = () => renderNoteBody(renderMarkdownSafe(text, locale), note.spacing);
    setHtml(render());
    // The modules a body needs (maths, highlighting, music) load on demand; the HTML is built again once they are in.
    void prepareRender(text).then(() => live && setHtml(render()));
    return () => {
      live = false;
    };
  }, [text, locale, note.spacing]);
  return (
    <div
      className="zq-burn-body zq-rendered"
      data-burn-body=""
      data-spacing={note.spacing}
      data-nested-numbers={note.nestedNumbers === 'outline' ? 'outline' : undefined}
      data-checked-task-style={note.checkedTaskStyle}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}

function RevealedNote({ note, secondsLeft, onClear }: { note: ShownNote; secondsLeft: number; onClear: () => void }) {
  const { t } = useTranslation('notesChrome');
  const family = burnFontFamily(note.font);
  const style: CSSProperties & Record<string, string | number> = {
    lineHeight: lineHeightOf(note.spacing),
    '--zq-burn-gap': note.spacing === 'normal' ? '0.65em' : '0',
    ...(family ? { fontFamily: family } : {}),
    ...(note.color ? { background: PALETTE[note.color], color: '#1f1f1f' } : {}),
  };
  const empty = note.body.trim() === '' && note.fields.length === 0;
  return (
    <>
      <div className="zq-burn-countdown" role="status" data-burn-countdown="">
        <span>
          <Trans t={t} i18nKey="burn.view.clearsIn" values={{ time: clockText(secondsLeft) }} components={{ time: <span className="zq-burn-clock" /> }} />
        </span>
        <button type="button" className="zq-button zq-button-danger" data-action="clear-now" onClick={onClear}>
          {t('burn.view.clearNow')}
        </button>
      </div>
      <article className="zq-burn-card" data-burn-card="" data-color={note.color ?? undefined} style={style}>
        {note.title !== '' ? (
          <h1 dir="auto" data-burn-title="">
            {note.title}
          </h1>
        ) : null}
        {note.fields.length > 0 ? (
          <table className="zq-burn-fields">
            <tbody>
              {note.fields.map((field, index) => (
                <tr key={index}>
                  <th scope="row" dir="auto">
                    {field.label}
                  </th>
                  <td dir="auto" className={field.mono ? 'zq-burn-mono' : undefined}>
                    {field.value}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : null}
        {empty ? <p className="zq-burn-empty">{t('burn.view.empty')}</p> : note.body !== '' ? <NoteBody note={note} /> : null}
      </article>
      <p className="zq-burn-deleted">{t('burn.view.deleted')}</p>
    </>
  );
}

function EndNotice({ title, text }: { title: ReactNode; text: ReactNode }) {
  const { t, i18n } = useTranslation('notesChrome');
  return (
    <section className="zq-burn-end" data-burn-end="">
      <h2>{title}</h2>
      <p>{text}</p>
      <a href={`${marketingBase()}${homePath(i18n.language)}`}>
        <Trans t={t} i18nKey="burn.view.goTo" components={{ brand: <Brand /> }} />
      </a>
    </section>
  );
}

export default function BurnNote() {
  const { t, i18n } = useTranslation(['notesChrome', 'security']);
  // Read once: the address loses its fragment at the reveal, and the page must not read it again.
  const link = useMemo(() => parseBurnFragment(window.location.hash), []);
  const complete = link.id !== null && link.key !== null;
  const [state, setState] = useState<ViewState>({ kind: 'sealed' });
  const [checking, setChecking] = useState(complete);
  const revealing = useRef(false);

  useEffect(() => {
    if (link.id === null) return;
    let live = true;
    burnNoteExists(link.id).then(
      (exists) => {
        if (!live || exists) return;
        dropFragment();
        setState((current) => (current.kind === 'sealed' ? { kind: 'gone' } : current));
      },
      // The check only spares a reader a sealed card for a note that is gone; the reveal finds out too.
      () => undefined,
    ).finally(() => live && setChecking(false));
    return () => {
      live = false;
    };
  }, [link.id]);

  const reveal = async () => {
    if (revealing.current || link.id === null || link.key === null) return;
    revealing.current = true;
    setState({ kind: 'revealing' });
    dropFragment();
    try {
      const answer = await consumeBurnNote(link.id);
      if ('failed' in answer) return setState({ kind: 'error', text: t('burn.view.serverError') });
      if (answer.text === null) return setState({ kind: 'gone' });
      const opened = openBurnText(answer.text, link.key);
      if (!opened) return setState({ kind: 'error', text: t('burn.view.decryptFailed') });
      const note = sanitizeBurnPayload(opened);
      setState({ kind: 'revealed', note, secondsLeft: note.seconds });
    } catch {
      setState({ kind: 'error', text: t('burn.view.unreachable') });
    }
  };

  const revealed = state.kind === 'revealed';
  useEffect(() => {
    if (!revealed) return;
    const timer = setInterval(() => {
      setState((current) => {
        if (current.kind !== 'revealed') return current;
        // At zero the text goes with the state that held it.
        return current.secondsLeft <= 1 ? { kind: 'destroyed' } : { ...current, secondsLeft: current.secondsLeft - 1 };
      });
    }, 1000);
    return () => clearInterval(timer);
  }, [revealed]);

  let content: ReactNode;
  if (state.kind === 'revealed') {
    content = <RevealedNote note={state.note} secondsLeft={state.secondsLeft} onClear={() => setState({ kind: 'destroyed' })} />;
  } else if (state.kind === 'revealing') {
    content = <p className="zq-burn-wait" role="status">{t('burn.view.revealing')}</p>;
  } else if (state.kind === 'destroyed') {
    content = <EndNotice title={t('burn.view.destroyedTitle')} text={t('burn.view.destroyedBody')} />;
  } else if (state.kind === 'gone') {
    content = <EndNotice title={t('burn.view.goneTitle')} text={t('burn.view.goneBody')} />;
  } else if (state.kind === 'error') {
    content = (
      <div data-burn-error="">
        <InfoCard tone="danger" title={t('burn.view.errorTitle')}>
          {state.text || t('burn.view.errorFallback')}
        </InfoCard>
      </div>
    );
  } else if (!complete) {
    content = checking ? null : <EndNotice title={t('burn.view.missingTitle')} text={t('burn.view.missingBody')} />;
  } else if (checking) {
    content = <p className="zq-burn-wait" role="status">{t('security:lockScreen.checking')}</p>;
  } else {
    content = (
      <RevealGate
        tone="danger"
        glyph={<Lock size={26} weight="bold" />}
        heading={t('burn.view.sealedHeading')}
        body={t('burn.view.sealedBody')}
        actionLabel={t('burn.view.reveal')}
        footnote={t('burn.view.sealedFootnote')}
        onReveal={() => void reveal()}
      />
    );
  }

  return (
    <div className="zq-burn-page" data-screen="burn" data-burn-state={checking && state.kind === 'sealed' ? 'checking' : state.kind}>
      <header className="zq-burn-header">
        <Fire size={22} weight="fill" aria-hidden="true" className="zq-burn-icon" />
        <div>
          <h1>{t('burn.view.title')}</h1>
          <p>{t('burn.view.tagline')}</p>
        </div>
        <button
          type="button"
          className="zq-icon-button"
          aria-label={t('burn.view.toggleTheme')}
          title={t('burn.view.toggleTheme')}
          data-action="toggle-theme"
          onClick={() => setThemeMode(currentTheme().shown === 'dark' ? 'light' : 'dark')}
        >
          <MoonStars size={18} aria-hidden="true" />
        </button>
      </header>
      <main className="zq-burn-main">{content}</main>
      <footer className="zq-burn-footer">
        <a href={`${marketingBase()}${homePath(i18n.language)}`}>
          <Brand />
        </a>{' '}
        {t('burn.view.footer')}
      </footer>
    </div>
  );
}
