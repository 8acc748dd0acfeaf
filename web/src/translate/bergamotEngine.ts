// The translation engine of the shipped program: the Bergamot module over the published pins.
import { PIN_TABLE } from '../plugins/catalogue';
import { startBergamot } from './bergamot';
import { createTranslateEngine } from './translateEngine';

export const { load } = createTranslateEngine({ pins: PIN_TABLE, start: startBergamot });
