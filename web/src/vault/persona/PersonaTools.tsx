// The persona form's picture, country, "Roll new persona" and the dice beside each field.
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { regionName } from '../VaultExtras';
import { useWordList } from '../../passwordGenerator/GeneratorDialog';
import { normalizePasswordOptions } from '../../passwordGenerator/options';
import { loadLocalSettings, updateSettings } from '../../settings/settingsStore';
import { AVATAR_STYLES, PERSONA_KEYS, readAvatar, type PersonaBody } from '../bodies';
import type { FormValues } from '../formAdapters';
import { PersonaAvatar } from './PersonaAvatar';
import { PERSONA_COUNTRIES, PERSONA_FIELD_DIE, loadPersonaData, personaCountryOf, rollNewPersona, rollPersonaField, type PersonaDie } from './persona';

const localToday = (): string => {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
};

function personaOf(values: FormValues): PersonaBody {
  const texts = Object.fromEntries(PERSONA_KEYS.map((key) => [key, typeof values[key] === 'string' ? values[key] : ''])) as Record<(typeof PERSONA_KEYS)[number], string>;
  return { ...texts, avatar: readAvatar({ style: values.avatarStyle, n: Number(values.avatarN) }) };
}

function valuesOf(change: Partial<PersonaBody>): FormValues {
  const { avatar, ...texts } = change;
  const values: FormValues = { ...texts } as FormValues;
  if (avatar) Object.assign(values, { avatarStyle: avatar.style, avatarN: String(avatar.n) });
  return values;
}

function usePersonaContext() {
  const pwGen = useMemo(() => normalizePasswordOptions(loadLocalSettings().pwGen), []);
  const words = useWordList(pwGen);
  return { pwGen, words };
}

export function usePersonaDice(values: FormValues, readOnly: boolean, apply: (change: FormValues) => void) {
  const { pwGen, words } = usePersonaContext();
  const roll = async (die: PersonaDie) => {
    const persona = personaOf(values);
    const data = await loadPersonaData(personaCountryOf(persona.country));
    apply(valuesOf(rollPersonaField(die, persona, { data, pwGen, words, today: localToday() }, false)));
  };
  return {
    dieFor: (key: string): (() => void) | undefined => {
      const die = PERSONA_FIELD_DIE[key as keyof typeof PERSONA_FIELD_DIE];
      return die && !readOnly ? () => void roll(die) : undefined;
    },
  };
}

export function PersonaTools({ values, readOnly, onRolled }: { values: FormValues; readOnly: boolean; onRolled(change: FormValues): void }) {
  const { t, i18n } = useTranslation('vault');
  const { pwGen, words } = usePersonaContext();
  const [country, setCountry] = useState(() => personaCountryOf(loadLocalSettings().personaCountry));
  const [busy, setBusy] = useState(false);
  const persona = personaOf(values);
  const name = [persona.firstName, persona.lastName].join(' ').trim();

  const rollAll = async () => {
    setBusy(true);
    try {
      const data = await loadPersonaData(country);
      const { notes: _notes, ...rolled } = rollNewPersona(pwGen, words, localToday(), data);
      onRolled(valuesOf(rolled));
    } finally {
      setBusy(false);
    }
  };
  const newPicture = async () => {
    const data = await loadPersonaData(personaCountryOf(persona.country));
    onRolled(valuesOf(rollPersonaField('avatar', persona, { data, pwGen, words, today: localToday() }, false)));
  };

  return (
    <section className="zq-persona-tools">
      <PersonaAvatar style={persona.avatar.style} n={persona.avatar.n} name={name} className="zq-persona-avatar" />
      {!readOnly && (
        <div className="zq-persona-actions">
          <label>
            <span>{t('persona.country')}</span>
            <select value={country} onChange={(event) => {
              setCountry(event.target.value);
              updateSettings((current) => ({ ...current, personaCountry: event.target.value }));
            }}>
              {PERSONA_COUNTRIES.map((code) => <option key={code} value={code}>{regionName(code, i18n.language)}</option>)}
            </select>
          </label>
          <button type="button" className="zq-primary" disabled={busy} onClick={() => void rollAll()}>{t('persona.rollNew')}</button>
          <label>
            <span>{t('persona.avatarStyle')}</span>
            <select value={persona.avatar.style} onChange={(event) => onRolled({ avatarStyle: event.target.value, avatarN: String(persona.avatar.n) })}>
              {AVATAR_STYLES.map((style) => <option key={style} value={style}>{t(`persona.style.${style}`)}</option>)}
            </select>
          </label>
          <button type="button" onClick={() => void newPicture()}>{t('persona.newPicture')}</button>
        </div>
      )}
    </section>
  );
}
