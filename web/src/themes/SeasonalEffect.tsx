// The seasonal effect over the page while a seasonal theme is in force and effects are on: falling
// snow for the Christmas themes, fireworks for New Year's Eve. Drawn by the style sheet only; it
// never takes a click and is left out when the system asks for reduced motion.
import { useSyncExternalStore } from 'react';
import { currentLooks, subscribeLooks } from './looks';
import { seasonalEffectOf, useTheme } from './theme';
import './seasonalEffect.css';

const FLAKES = 36;
const BURSTS = 6;

export function SeasonalEffect() {
  const theme = useTheme();
  const enabled = useSyncExternalStore(subscribeLooks, () => currentLooks().seasonalEffect);
  const choice = theme.shown === 'dark' ? theme.darkChoice.choice : theme.lightChoice.choice;
  const effect = seasonalEffectOf(choice, enabled);
  if (!effect) return null;
  const [kind, tone] = effect.split(':');
  const count = kind === 'snow' ? FLAKES : BURSTS;
  return (
    <div className={`zq-season zq-season-${kind} zq-season-${tone}`} data-seasonal-effect={effect} aria-hidden="true">
      {Array.from({ length: count }, (_, index) => (
        // Positions and delays spread by the index alone, so every render draws the same scene.
        <span key={index} style={{ insetInlineStart: `${(index * 37) % 100}%`, animationDelay: `${((index * 53) % 100) / 10}s`, animationDuration: `${8 + ((index * 29) % 7)}s` }} />
      ))}
    </div>
  );
}
