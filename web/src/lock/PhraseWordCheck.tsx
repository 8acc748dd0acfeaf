// Three words of the phrase typed back from the user's own copy: proof that a backup exists
// before something depends on it (giving up our copy of the phrase, a new phrase).
import { useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { randomBytes } from '../crypto/random';

const CHECKED_WORDS = 3;

/** A uniform whole number below `bound`, without modulo bias. */
function secureBelow(bound: number): number {
  const limit = Math.floor(0x1_0000_0000 / bound) * bound;
  for (;;) {
    const bytes = randomBytes(4);
    const value = ((bytes[0]! << 24) | (bytes[1]! << 16) | (bytes[2]! << 8) | bytes[3]!) >>> 0;
    if (value < limit) return value % bound;
  }
}

/** Three distinct positions, counted from 1, in ascending order. */
export function pickCheckPositions(wordCount: number, below: (bound: number) => number = secureBelow): number[] {
  const picked = new Set<number>();
  const wanted = Math.min(CHECKED_WORDS, wordCount);
  while (picked.size < wanted) picked.add(below(wordCount) + 1);
  return [...picked].sort((a, b) => a - b);
}

export function answerMatches(phrase: string, position: number, answer: string): boolean {
  const word = phrase.trim().split(/\s+/)[position - 1];
  return word !== undefined && answer.trim().toLowerCase() === word.toLowerCase();
}

export type PhraseWordCheckState = {
  positions: number[];
  answers: string[];
  correct: boolean;
  setAnswer: (index: number, value: string) => void;
  reset: () => void;
};

export function usePhraseWordCheck(phrase: string): PhraseWordCheckState {
  const count = phrase.trim().split(/\s+/).length;
  const [round, setRound] = useState(0);
  // A new round draws new positions.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const positions = useMemo(() => pickCheckPositions(count), [count, round]);
  const [answers, setAnswers] = useState<string[]>(() => positions.map(() => ''));
  const setAnswer = useCallback((index: number, value: string) => {
    setAnswers((current) => current.map((answer, at) => (at === index ? value : answer)));
  }, []);
  const reset = useCallback(() => {
    setRound((current) => current + 1);
    setAnswers(Array.from({ length: CHECKED_WORDS }, () => ''));
  }, []);
  const correct = positions.every((position, index) => answerMatches(phrase, position, answers[index] ?? ''));
  return { positions, answers, correct, setAnswer, reset };
}

export function PhraseWordCheck({ check, disabled }: { check: PhraseWordCheckState; disabled?: boolean }) {
  const { t } = useTranslation('security');
  return (
    <div className="zq-word-check" data-word-check="">
      {check.positions.map((position, index) => (
        <label key={position} className="zq-field">
          <span>{t('wordCheck.word', { position })}</span>
          <input
            type="text"
            value={check.answers[index] ?? ''}
            disabled={disabled}
            autoComplete="off"
            autoCapitalize="none"
            spellCheck={false}
            onChange={(event) => check.setAnswer(index, event.target.value)}
            data-check-position={position}
          />
        </label>
      ))}
    </div>
  );
}
