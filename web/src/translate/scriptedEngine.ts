// Test builds only: the translation engine over the real pins, the real unpacking and the real
// Bergamot start, translating with the scripted stand-in.
import { PIN_TABLE } from '../plugins/catalogue';
import { startScripted } from './scriptedBergamot';
import { createTranslateEngine } from './translateEngine';

export const { load } = createTranslateEngine({ pins: PIN_TABLE, start: startScripted });
